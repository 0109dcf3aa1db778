// Window listing and capture against real X11 windows: Xvfb with openbox,
// our test-window program as the applications, tolvane-cmd as the user's
// script. Pixels are checked exactly, after the image pipeline's
// normalisation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { startDisplay, runProgram, buildDir } from './lib/display.mjs';

const cmd = `${buildDir}/tools/tolvane-cmd`;
const testWindow = `${buildDir}/tests/e2e/tolvane-test-window`;
const selfList = `${buildDir}/tests/e2e/tolvane-capture-self-list`;

// Starts one test window (or the redirecting helper) and resolves with its
// X window id once it is shown; the process stays until stopAll().
function openWindow(env, args, started) {
  return new Promise((resolve, reject) => {
    const child = spawn(testWindow, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
    started.push(child);
    let out = '';
    // Only a limit for a window that never comes: a loaded machine may take
    // long to start and map one.
    const timer = setTimeout(() => reject(new Error(`no window for ${args.join(' ')}`)), 120000);
    child.stdout.on('data', (d) => {
      out += d;
      const match = /ready (\d+)\n/.exec(out);
      if (match) { clearTimeout(timer); resolve(Number(match[1])); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`test window exited with ${code}`)); });
  });
}

async function stopAll(children) {
  for (const child of children) {
    if (child.exitCode === null) child.kill('SIGTERM');
  }
}

async function tolvane(env, ...args) {
  const result = await runProgram(cmd, args, { env });
  return { ...result, json: result.code === 0 ? JSON.parse(result.stdout) : undefined };
}

// A plain PNG reader: 8-bit RGBA, all five row filters.
function decodePng(png) {
  let pos = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString('latin1', pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.deepEqual([data[8], data[9]], [8, 6], 'bit depth 8, colour type 6');
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { width, height, pixels, at: (x, y) => [...pixels.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)] };
}

function decodeDataUrl(text) {
  const prefix = 'data:image/png;base64,';
  assert.ok(text.startsWith(prefix), text.slice(0, 40));
  return decodePng(Buffer.from(text.slice(prefix.length), 'base64'));
}

// The test window's --pattern: red x, green y, blue x xor y, modulo 256.
const pattern = (x, y) => [x & 255, y & 255, (x ^ y) & 255, 255];

function assertPattern(image, { left = 0, top = 0, width = image.width, height = image.height } = {}) {
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const got = image.at(left + x, top + y);
      const want = pattern(x, y);
      if (got.some((v, i) => v !== want[i])) assert.fail(`pixel ${x},${y} is ${got}, expected ${want}`);
    }
  }
}

function assertSolid(image, rgb) {
  for (let y = 0; y < image.height; y += 7) {
    for (let x = 0; x < image.width; x += 7) {
      const got = image.at(x, y);
      if (got.join() !== [...rgb, 255].join()) assert.fail(`pixel ${x},${y} is ${got}, expected ${rgb}`);
    }
  }
}

async function clientOrigin(env, id) {
  const { stdout } = await runProgram('xwininfo', ['-id', String(id)], { env });
  return { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(stdout)[1]), y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(stdout)[1]) };
}

test('list_windows and capture under a window manager', async () => {
  const screen = await startDisplay({ width: 1920, height: 1080 });
  const started = [];
  const data = await mkdtemp(join(tmpdir(), 'tolvane-capture-'));
  try {
    // A desktop entry names the program of windows of class PatternViewer.
    await mkdir(join(data, 'applications'));
    await writeFile(join(data, 'applications', 'pattern-viewer.desktop'),
      '[Desktop Entry]\nType=Application\nName=Pattern Viewer\nExec=pattern-viewer\nStartupWMClass=PatternViewer\n');
    const env = { ...screen.env, XDG_DATA_HOME: data, XDG_DATA_DIRS: data };
    const open = (...args) => openWindow(env, args, started);

    const patternId = await open('--title', 'Capture Pattern', '--size', '1700x300', '--at', '0,0', '--pattern', '--class', 'PatternViewer');
    const greenId = await open('--title', 'capture PATTERN', '--size', '400x300', '--at', '40,420', '--fill', '00ff00');
    const hiddenId = await open('--title', 'Hidden Notes', '--size', '500x400', '--at', '600,420', '--fill', 'ff0000', '--minimize');
    const untitledId = await open('--title', '', '--size', '800x700', '--at', '1100,360', '--fill', '0000ff');
    const greekId = await open('--title', 'ΟΔΟΣ Notes 日本語 "q"', '--size', '300x200', '--at', '480,420', '--fill', 'ffff00');

    const listed = await tolvane(env, 'list_windows');
    assert.equal(listed.code, 0, listed.stderr);
    assert.deepEqual(listed.json, [
      { id: patternId, title: 'Capture Pattern', app_name: 'Pattern Viewer', width: 1700, height: 300, is_minimized: false },
      { id: greenId, title: 'capture PATTERN', app_name: 'tolvane-test-window', width: 400, height: 300, is_minimized: false },
      { id: hiddenId, title: 'Hidden Notes', app_name: 'tolvane-test-window', width: 500, height: 400, is_minimized: true },
      { id: greekId, title: 'ΟΔΟΣ Notes 日本語 "q"', app_name: 'tolvane-test-window', width: 300, height: 200, is_minimized: false },
    ]);
    // Compact, non-ASCII as raw UTF-8, only the quote escaped.
    assert.ok(listed.stdout.includes('"title":"ΟΔΟΣ Notes 日本語 \\"q\\"","app_name"'), listed.stdout);

    // Letter case is ignored and the larger window wins; 1700 lies in the
    // 1600..1920 band, so the pixels come back unscaled and exact.
    const patternShot = await tolvane(env, 'capture_window', '{"titleContains":"CAPTURE pattern"}');
    assert.equal(patternShot.code, 0, patternShot.stderr);
    assert.equal(patternShot.stderr, '[capture] window "Capture Pattern" size 1700x300\n');
    const patternImage = decodeDataUrl(patternShot.json);
    assert.deepEqual([patternImage.width, patternImage.height], [1700, 300]);
    assertPattern(patternImage);
    // The same over the socket, where a server offers no shared memory.
    const overSocket = await tolvane({ ...env, TOLVANE_X11_NO_SHM: '1' }, 'capture_window', '{"titleContains":"CAPTURE pattern"}');
    assert.equal(overSocket.code, 0, overSocket.stderr);
    assert.deepEqual(decodeDataUrl(overSocket.json).pixels, patternImage.pixels);

    // Unicode lowercase on both sides: final sigma in the title, σ-forms in the needle.
    const greek = await tolvane(env, 'capture_window', '{"titleContains":"οδος notes 日本"}');
    assert.equal(greek.code, 0, greek.stderr);
    assert.match(greek.stderr, /^\[capture\] window "ΟΔΟΣ Notes 日本語 "q"" size 300x200\n\[capture\] normalize 300x200 \(long 300\) -> 1920x1280 \(target 1920\)\n$/);
    const greekImage = decodeDataUrl(greek.json);
    assert.deepEqual([greekImage.width, greekImage.height], [1920, 1280]);
    assertSolid(greekImage, [255, 255, 0]);

    // An empty needle takes the largest visible window, untitled or not.
    const any = await tolvane(env, 'capture_window', '{"titleContains":""}');
    assert.equal(any.code, 0, any.stderr);
    assert.ok(any.stderr.startsWith('[capture] window "" size 800x700\n'), any.stderr);
    assertSolid(decodeDataUrl(any.json), [0, 0, 255]);

    // A minimised window is never captured.
    const hidden = await tolvane(env, 'capture_window', '{"titleContains":"hidden NOTES"}');
    assert.deepEqual([hidden.code, hidden.stdout, hidden.stderr], [1, '', 'no window found whose title contains "hidden NOTES"\n']);

    // The screen: 1920 × 1080 stays as it is; the pattern window's client
    // area appears where the window manager put it.
    const screenShot = await tolvane(env, 'capture_screen');
    assert.equal(screenShot.code, 0, screenShot.stderr);
    assert.equal(screenShot.stderr, '');
    const screenImage = decodeDataUrl(screenShot.json);
    assert.deepEqual([screenImage.width, screenImage.height], [1920, 1080]);
    const origin = await clientOrigin(env, patternId);
    assertPattern(screenImage, { left: origin.x, top: origin.y, width: 1700 - origin.x, height: 300 });
  } finally {
    await stopAll(started);
    await screen.stop();
    await rm(data, { recursive: true, force: true });
  }
});

test('covered windows are captured with their own content where windows are redirected', async () => {
  const screen = await startDisplay({ width: 2560, height: 1440 });
  const started = [];
  try {
    const env = screen.env;
    const open = (...args) => openWindow(env, args, started);
    // Stands in for a compositing manager: every top-level window keeps its
    // content off-screen.
    await open('--redirect');
    await open('--title', 'Covered Pattern', '--size', '1800x400', '--at', '100,100', '--pattern');
    await open('--title', 'Cover', '--size', '900x300', '--at', '300,150', '--fill', 'ff00ff', '--above');

    const covered = await tolvane(env, 'capture_window', '{"titleContains":"covered"}');
    assert.equal(covered.code, 0, covered.stderr);
    assert.equal(covered.stderr, '[capture] window "Covered Pattern" size 1800x400\n');
    const image = decodeDataUrl(covered.json);
    assert.deepEqual([image.width, image.height], [1800, 400]);
    assertPattern(image);

    // 2560 × 1440 is brought down to 1920 × 1080 by the pipeline.
    const screenShot = await tolvane(env, 'capture_screen');
    assert.equal(screenShot.code, 0, screenShot.stderr);
    assert.equal(screenShot.stderr, '[capture] normalize 2560x1440 (long 2560) -> 1920x1080 (target 1920)\n');
    const screenImage = decodeDataUrl(screenShot.json);
    assert.deepEqual([screenImage.width, screenImage.height], [1920, 1080]);
  } finally {
    await stopAll(started);
    await screen.stop();
  }
});

test('a window partly off the screen keeps its size; the part off the screen is transparent', async () => {
  const screen = await startDisplay({ width: 1920, height: 1080 });
  const started = [];
  try {
    const env = screen.env;
    const open = (...args) => openWindow(env, args, started);
    // No compositing manager: the pixels come from the screen itself.
    const ids = {
      'Left Edge': await open('--title', 'Left Edge', '--size', '1700x200', '--at', '-300,100', '--pattern'),
      'Right Edge': await open('--title', 'Right Edge', '--size', '1700x200', '--at', '600,500', '--pattern'),
    };
    for (const [title, id] of Object.entries(ids)) {
      const origin = await clientOrigin(env, id);
      assert.ok(origin.x < 0 || origin.x + 1700 > 1920, `${title} at ${origin.x} is partly off the screen`);
      const shot = await tolvane(env, 'capture_window', JSON.stringify({ titleContains: title }));
      assert.equal(shot.code, 0, shot.stderr);
      assert.equal(shot.stderr, `[capture] window "${title}" size 1700x200\n`);
      const image = decodeDataUrl(shot.json);
      assert.deepEqual([image.width, image.height], [1700, 200]);
      for (let y = 0; y < image.height; y++) {
        for (let x = 0; x < image.width; x++) {
          const onScreen = origin.x + x >= 0 && origin.x + x < 1920;
          const want = onScreen ? pattern(x, y) : [0, 0, 0, 0];
          const got = image.at(x, y);
          if (got.some((v, i) => v !== want[i])) assert.fail(`${title}: pixel ${x},${y} is ${got}, expected ${want}`);
        }
      }
    }
  } finally {
    await stopAll(started);
    await screen.stop();
  }
});

test('titles are read whole and decoded as window managers show them', async () => {
  const screen = await startDisplay({ width: 1024, height: 768 });
  const started = [];
  try {
    const env = screen.env;
    const hex = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p)))).toString('hex');
    const utf8 = (text) => Buffer.from(text, 'utf8').toString('hex');
    const ESC = '\x1b';
    const cases = [
      // Longer than one property read, ending beyond it inside a character.
      { args: ['--title', '日'.repeat(6000)], title: '日'.repeat(6000) },
      { args: ['--title', 'a'.repeat(20000)], title: 'a'.repeat(20000) },
      // Plain Xlib programs: WM_NAME only, typed STRING.
      { args: ['--wm-name', 'STRING', utf8('Grüße 日本 from UTF-8')], title: 'Grüße 日本 from UTF-8' },
      { args: ['--wm-name', 'STRING', hex('Gr\xfc\xdfe from Latin-1')], title: 'Grüße from Latin-1' },
      { args: ['--wm-name', 'STRING', hex('plain ASCII')], title: 'plain ASCII' },
      { args: ['--wm-name', 'UTF8_STRING', utf8('ΟΔΟΣ in WM_NAME')], title: 'ΟΔΟΣ in WM_NAME' },
      // COMPOUND_TEXT: JIS X 0208 in the right half, back to Latin-1, then Greek.
      {
        args: ['--wm-name', 'COMPOUND_TEXT',
          hex('Compound ', `${ESC}$)B`, [0xc6, 0xfc, 0xcb, 0xdc], `${ESC}-A`, 'caf\xe9 ', `${ESC}-F`, [0xd9])],
        title: 'Compound 日本café Ω',
      },
    ];
    const ids = [];
    for (const c of cases) ids.push(await openWindow(env, [...c.args, '--size', '120x80'], started));
    const listed = await tolvane(env, 'list_windows');
    assert.equal(listed.code, 0, listed.stderr);
    const byId = new Map(listed.json.map((w) => [w.id, w.title]));
    cases.forEach((c, i) => assert.equal(byId.get(ids[i]), c.title, c.args.slice(0, 2).join(' ')));

    // capture_window finds them by what the user sees.
    for (const needle of ['compound 日本CAFÉ', 'grüße 日本', 'grüße from latin']) {
      const shot = await tolvane(env, 'capture_window', JSON.stringify({ titleContains: needle }));
      assert.equal(shot.code, 0, `${needle}: ${shot.stderr}`);
    }
  } finally {
    await stopAll(started);
    await screen.stop();
  }
});

test('capture_screen on an X server without a window manager or primary monitor always answers', async () => {
  // A bare Xvfb flags no monitor as primary, and with no other client it
  // resets itself whenever its last client leaves.
  const screen = await startDisplay({ width: 2560, height: 1440, windowManager: false });
  try {
    const runs = async () => {
      const results = [];
      for (let i = 0; i < 8; i++) results.push(await tolvane(screen.env, 'capture_screen'));
      return results;
    };
    const results = (await Promise.all([runs(), runs(), runs(), runs()])).flat();
    for (const result of results) {
      assert.equal(result.code, 0, result.stderr);
      const image = decodeDataUrl(result.json);
      assert.deepEqual([image.width, image.height], [1920, 1080]);
    }
  } finally {
    await screen.stop();
  }
});

test('a process never lists its own windows', async () => {
  const screen = await startDisplay({ width: 1024, height: 768 });
  const started = [];
  try {
    const other = await openWindow(screen.env, ['--title', 'Same Title', '--size', '200x100'], started);
    const result = await runProgram(selfList, ['Same Title'], { env: screen.env });
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(JSON.parse(result.stdout).map((w) => [w.id, w.title]), [[other, 'Same Title']]);
  } finally {
    await stopAll(started);
    await screen.stop();
  }
});

test('without an X display the commands fail with their labels', async () => {
  const env = { ...process.env, DISPLAY: ':65000' };
  const cases = [
    { args: ['list_windows'], stderr: 'Window::all: cannot open the X display ":65000": connection failed\n' },
    { args: ['capture_window', '{"titleContains":"x"}'], stderr: 'Window::all: cannot open the X display ":65000": connection failed\n' },
    { args: ['capture_screen'], stderr: 'Monitor::all: cannot open the X display ":65000": connection failed\n' },
  ];
  for (const c of cases) {
    const result = await runProgram(cmd, c.args, { env });
    assert.deepEqual([result.code, result.stdout, result.stderr], [1, '', c.stderr], c.args.join(' '));
  }
});
