// Bridge timings measured from the page, beside the same work in-process:
// the real program under a private Xvfb display (1920 x 1080, openbox)
// against the development front end in test mode; every figure is the
// median of 9 calls after one warm-up, timed with performance.now() in the
// page (WebKit rounds it to whole milliseconds).
//
//   TOLVANE_BUILD_DIR=build/bench node bench/bridge_page.mjs
//
// The build must have the development front end and the benchmarks
// (-DTOLVANE_DEV_FRONTEND=ON -DTOLVANE_FRONTEND_BASE=https://localhost:47443/
// -DTOLVANE_BENCH=ON); docs/benchmarks.md gives the full commands.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startApp, findWindows, eventually, OWN } from '../tests/e2e/lib/app.mjs';
import { buildDir } from '../tests/e2e/lib/display.mjs';

const run = promisify(execFile);
const REPEAT = 9;
const TITLE = 'tolvane bench text';
const LINES = [
  'ファイルを保存しました', 'このゲームを終了しますか？', '設定を変更するには管理者の権限が必要です',
  'ネットワークに接続できません。もう一度お試しください。', 'ダウンロード 75% 完了 (12.5 MB / 16.7 MB)',
  'OK を押すと次のステージへ進みます', 'HP 120/300 攻撃力 45 防御力 30', 'セーブデータを上書きしますか？',
];

// A 1920 x 1080 picture of text lines in two columns, shown by ImageMagick's
// viewer as an ordinary application window.
async function showTextWindow(env, folder) {
  const file = path.join(folder, 'text.png');
  const args = ['-size', '1920x1080', 'xc:#f4f4f6', '-font', 'Noto-Sans-CJK-JP', '-fill', '#202024'];
  LINES.forEach((line, i) => {
    args.push('-pointsize', String(16 + (i % 4) * 4), '-annotate', `+60+${80 + i * 110}`, line);
    args.push('-pointsize', '18', '-annotate', `+1000+${120 + i * 110}`, LINES[(i + 3) % LINES.length]);
  });
  args.push(file);
  await run('convert', args);
  const viewer = spawn('display', ['-title', TITLE, '-geometry', '+0+0', file], { env, stdio: 'ignore' });
  await eventually(async () => (await findWindows(env, `^${TITLE}$`, { visibleOnly: true })).length > 0,
    { what: 'the text window', timeoutMs: 120000 });
  return viewer;
}

async function page(app, setup, body) {
  const r = await app.evaluate(OWN, `
    ${setup}
    const times = [];
    for (let i = 0; i <= ${REPEAT}; ++i) {
      const start = performance.now();
      ${body}
      if (i > 0) times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[times.length >> 1];`);
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

const folder = await mkdtemp(path.join(tmpdir(), 'tolvane-bridge-bench-'));
const app = await startApp({});
let viewer;
try {
  await app.waitForPage(OWN);
  const row = (name, value, unit = 'ms') => console.log(`${name.padEnd(58)} ${value.toFixed(1).padStart(8)} ${unit}`);
  const MB4 = 4 * 1024 * 1024;
  const pad = `const pad = 'data:image/png;base64,' + 'QUJD'.repeat(${MB4 / 4});`;

  const empty = await page(app, '', `await window.__TOLVANE__.invoke('ping');`);
  const big = await page(app, pad, `await window.__TOLVANE__.invoke('ping', { pad });`);
  row('ping, no argument', empty);
  row('ping with a 4 MB string argument', big);
  row('  more than the empty call (goal <= 20 ms)', big - empty);
  // For comparison: the whole message text as JSON.stringify makes it (a
  // plain envelope, see docs/bridge.md; with the web-process extension the
  // hook no longer makes it for a long string that JSON writes as it is),
  // and the route large calls take without the extension: the request
  // body's way into the program and back for a message with a wrong token,
  // refused after one scan before any argument is built.
  const token = `'0123456789abcdef0123456789abcdef'`;
  row('  the whole message text (JSON.stringify)', await page(app, pad,
    `globalThis.kept = JSON.stringify({ token: ${token}, cmd: 'ping', args: { pad } });`));
  row('  without the extension: a request body in and back, token refused', await page(app,
    `${pad} const message = JSON.stringify({ token: ${token}, cmd: 'ping', args: { pad } });`,
    `await (await fetch('tolvane-bridge://call', { method: 'POST', body: message, cache: 'no-store' })).text();`));

  // The answer's way back: a capture of a window whose every pixel differs
  // makes a data URL of several megabytes.
  const testWindow = spawn(`${buildDir}/tests/e2e/tolvane-test-window`,
    ['--title', 'tolvane bench pattern', '--size', '1600x900', '--at', '0,0', '--pattern'],
    { env: app.env, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await eventually(async () => (await findWindows(app.env, '^tolvane bench pattern$', { visibleOnly: true })).length > 0,
      { what: 'the pattern window', timeoutMs: 120000 });
    const patternTitle = JSON.stringify('tolvane bench pattern');
    const bytes = await app.evaluate(OWN, `return (await window.__TOLVANE__.invoke('capture_window', { titleContains: ${patternTitle} })).length;`);
    const fromPage = await page(app, '', `await window.__TOLVANE__.invoke('capture_window', { titleContains: ${patternTitle} });`);
    const inProcess = await run(`${buildDir}/bench/page_loop_peer`, ['tolvane bench pattern', String(REPEAT), '--capture-only'], { env: app.env });
    const [peerMs] = inProcess.stdout.trim().split(' ').map(Number);
    console.log(`\ncapture_window of a 1600 x 900 pattern: data URL of ${(bytes.value / 1e6).toFixed(2)} MB`);
    row('from the page', fromPage);
    row('in-process', peerMs);
    row('  the answer\'s way to the page', fromPage - peerMs);
  } finally {
    testWindow.kill();
  }

  viewer = await showTextWindow(app.env, folder);
  const title = JSON.stringify(TITLE);
  const capture = await page(app, '', `await window.__TOLVANE__.invoke('capture_window', { titleContains: ${title} });`);
  const loop = await page(app, '', `
      const dataUrl = await window.__TOLVANE__.invoke('capture_window', { titleContains: ${title} });
      await window.__TOLVANE__.invoke('ocr_image_detail', { dataUrl });`);
  const size = await app.evaluate(OWN, `return (await window.__TOLVANE__.invoke('capture_window', { titleContains: ${title} })).length;`);
  const peer = await run(`${buildDir}/bench/page_loop_peer`, [TITLE, String(REPEAT)], { env: app.env });
  const [peerCapture, peerOcr, peerLoop, peerBytes] = peer.stdout.trim().split(' ').map(Number);
  console.log(`\ncapture_window of a 1920 x 1080 window: data URL of ${size.value} bytes (in-process ${peerBytes})`);
  row('capture_window from the page', capture);
  row('capture_window in-process', peerCapture);
  row('capture + ocr_image_detail from the page', loop);
  row('capture + ocr_image_detail in-process', peerLoop);
  row('  of which ocr_image_detail in-process', peerOcr);
  row('  page / in-process (goal <= 1.2)', loop / peerLoop, 'x');
} finally {
  viewer?.kill();
  await app.stop();
  await rm(folder, { recursive: true, force: true });
}
