// The development console's capture → OCR flow in the real program: a window
// showing Japanese text is captured from the page, read with ocr_image and
// ocr_image_detail, and the boxes are drawn over the captured image.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, OWN } from './lib/app.mjs';
import { runProgram, buildDir } from './lib/display.mjs';

const LINE = '画面の文字を読み取ります';

test('capture a window of Japanese text from the console and read it', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'tolvane-console-'));
  const picture = path.join(dir, 'text.png');
  const rendered = await runProgram(`${buildDir}/tests/e2e/tolvane-ocr-render`,
    [picture, '900', '160', 'light', '40', '40', '50', LINE]);
  assert.equal(rendered.code, 0, rendered.stderr);

  const app = await startApp();
  // ImageMagick's viewer: an ordinary X11 window of another program.
  const viewer = spawn('display', ['-title', 'OCR Sample Window', picture], { env: app.env, stdio: 'ignore' });
  try {
    await app.waitForPage(OWN);
    await app.windowId('OCR Sample Window', { visibleOnly: true });
    const flow = await app.evaluate(OWN, `
      const image = await window.tolvaneConsole.call('capture_window', { titleContains: 'ocr sample' });
      const text = await window.tolvaneConsole.call('ocr_image', { dataUrl: image });
      const detail = await window.tolvaneConsole.call('ocr_image_detail', { dataUrl: image, lang: null });
      const img = document.querySelector('#picture img');
      return { text, detail, width: img.naturalWidth, height: img.naturalHeight,
               drawn: document.getElementById('boxes').width > 0 };`);
    assert.equal(flow.ok, true, flow.error);
    const { text, detail, width, height, drawn } = flow.value;
    assert.equal(text.replace(/\s+/g, ''), LINE);
    assert.equal(detail.text.replace(/\s+/g, ''), LINE);
    assert.ok(detail.lines.length >= 1);
    for (const line of detail.lines) {
      for (const box of [line, ...line.words]) {
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.w <= width && box.y + box.h <= height,
          `box ${JSON.stringify(box)} inside ${width} x ${height}`);
      }
    }
    assert.equal(drawn, true, 'the boxes were drawn over the capture');
  } finally {
    viewer.kill();
    await app.stop();
  }
});
