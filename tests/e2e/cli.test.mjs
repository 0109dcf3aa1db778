// tolvane-cmd as a user scripts it: JSON on stdout with exit 0, the command's
// error text on stderr with exit 1, usage errors with exit 2.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runProgram, buildDir } from './lib/display.mjs';

const cmd = `${buildDir}/tools/tolvane-cmd`;

test('commands answer through the dispatch path', async () => {
  const cases = [
    { args: ['ping'], code: 0, stdout: '"pong"\n', stderr: '' },
    { args: ['Ping'], code: 1, stdout: '', stderr: 'Command Ping not found\n' },
    { args: ['ping '], code: 1, stdout: '', stderr: 'Command ping  not found\n' },
    { args: ['show_overlay'], code: 1, stdout: '', stderr: 'overlay window not found\n' },
    { args: ['is_overlay_visible'], code: 1, stdout: '', stderr: 'overlay window not found\n' },
    { args: ['show_main_window'], code: 1, stdout: '', stderr: 'main window not found\n' },
    {
      args: ['set_overlay_size', '{"width":300}'], code: 1, stdout: '',
      stderr: 'invalid args `height` for command `set_overlay_size`: command set_overlay_size missing required key height\n',
    },
    {
      args: ['set_overlay_size', '{"width":1.5,"height":2}'], code: 1, stdout: '',
      stderr: 'invalid args `width` for command `set_overlay_size`: invalid type: floating point `1.5`, expected u32\n',
    },
    { args: ['set_overlay_size', '{"width":0,"height":4294967295}'], code: 1, stdout: '', stderr: 'overlay window not found\n' },
  ];
  for (const c of cases) {
    const result = await runProgram(cmd, c.args);
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr },
      { code: c.code, stdout: c.stdout, stderr: c.stderr }, c.args.join(' '));
  }
});

test('usage errors exit 2', async () => {
  for (const args of [[], ['ping', '{', 'extra'], ['ping', '{not json']]) {
    const result = await runProgram(cmd, args);
    assert.equal(result.code, 2, args.join(' '));
    assert.notEqual(result.stderr, '');
  }
});

// Input files that are not regular files, or cannot be read, are refused
// with a clear text and exit 1: never an abort, never a wait for a writer.
test('input files that cannot be read are refused', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tolvane-cli-'));
  try {
    const fifo = join(folder, 'fifo');
    execFileSync('mkfifo', [fifo]);
    const inputs = [
      { path: folder, reason: 'it is a directory' },
      { path: fifo, reason: 'not a regular file' },
      // A regular file whose read fails, whoever runs the test.
      { path: '/proc/self/mem', reason: 'Input/output error' },
    ];
    for (const input of inputs) {
      const cases = [
        { args: ['--encode-image', input.path], prefix: '' },
        { args: ['--decode-data-url', input.path], prefix: '' },
        { args: ['ocr_image', JSON.stringify({ dataUrl: `@${input.path}` })], prefix: 'dataUrl: ' },
      ];
      for (const c of cases) {
        const result = await runProgram(cmd, c.args);
        assert.deepEqual({ code: result.code, signal: result.signal, stdout: result.stdout, stderr: result.stderr },
          { code: 1, signal: null, stdout: '', stderr: `${c.prefix}cannot read ${input.path}: ${input.reason}\n` },
          c.args.join(' '));
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
