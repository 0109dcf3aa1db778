// A private X display for one test file: Xvfb on a free display number,
// optionally with the openbox window manager (needed for minimise, keep-above
// and the EWMH client list).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const run = promisify(execFile);

// Private XDG folders (runtime, config, data, cache) for the programs a test
// starts, so no test takes the user's single-instance lock or rewrites the
// user's desktop entries, MIME defaults or webview data.
export function privateXdg() {
  const home = mkdtempSync(path.join(tmpdir(), 'tolvane-xdg-'));
  const dirs = {
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { ...dirs, XDG_DATA_DIRS: '/usr/share' };
}

export async function startDisplay({ width = 1920, height = 1080, windowManager = true } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp',
    '+extension', 'Composite', '+extension', 'RANDR'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let number = '';
  xvfb.stdio[3].on('data', (chunk) => { number += chunk.toString(); });
  const deadline = Date.now() + 60000;
  while (!number.includes('\n')) {
    if (xvfb.exitCode !== null) throw new Error(`Xvfb exited with ${xvfb.exitCode}`);
    if (Date.now() > deadline) {
      xvfb.kill('SIGKILL');
      throw new Error('Xvfb did not report its display');
    }
    await sleep(20);
  }
  const display = `:${number.trim()}`;
  const env = { ...process.env, ...privateXdg(), DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  let wm = null;
  const stop = async () => {
    for (const child of [wm, xvfb]) {
      if (child && child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await Promise.race([once(child, 'exit'), sleep(3000, null, { ref: false })]);
      }
    }
  };
  if (windowManager) {
    const startWm = () => spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
    wm = startWm();
    // openbox is ready once it owns the window-manager selection. An X
    // server resets when its last client leaves (each xprop here) and drops
    // the connections that arrive meanwhile: an openbox that lost its
    // connection so has exited, and is started again.
    for (const deadline = Date.now() + 60000; ;) {
      try {
        const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
        if (stdout.includes('window id')) break;
      } catch { /* not yet */ }
      if (Date.now() > deadline) {
        // Nothing of the display may outlive the failure: a server left
        // running keeps the test process alive for good.
        await stop();
        throw new Error('openbox did not take over the display');
      }
      if (wm.exitCode !== null || wm.signalCode !== null) wm = startWm();
      await sleep(25);
    }
    // openbox announces itself a moment before it manages new windows; a
    // window mapped in that gap would stay unmanaged.
    await sleep(500);
  }
  return { display, env, stop };
}

// Runs a program to completion; resolves with { code, stdout, stderr }.
export function runProgram(file, args, { env = { ...process.env, ...privateXdg() }, input, timeoutMs = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${file} timed out`)); }, timeoutMs);
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    // The end of the output may still be in the pipes when the process has
    // exited (a data URL of megabytes often is): wait for both to end. A
    // process it started (an installer) may hold them open; that costs at
    // most a short grace after the exit.
    const ended = Promise.all([once(child.stdout, 'end'), once(child.stderr, 'end')]);
    child.on('exit', async (code, signal) => {
      clearTimeout(timer);
      const grace = new AbortController();
      await Promise.race([ended, sleep(2000, null, { signal: grace.signal }).catch(() => {})]);
      grace.abort();
      resolve({ code, signal, stdout, stderr });
    });
    if (input !== undefined) child.stdin.end(input); else child.stdin.end();
  });
}

// The build folder whose programs the tests run.
export const buildDir = process.env.TOLVANE_BUILD_DIR ?? new URL('../../../build/linux', import.meta.url).pathname;
