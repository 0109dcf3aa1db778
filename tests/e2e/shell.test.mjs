// The real program under Xvfb + openbox against the development front end:
// the pages call commands through the bridge, and window state is checked
// through X11, not only through the program's own answers.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, readFile, mkdir, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, eventually, x11, findWindows, OWN, OVERLAY, FOREIGN, PORT } from './lib/app.mjs';
import { startDisplay, buildDir } from './lib/display.mjs';
import { startServer } from '../../dev/frontend/server.mjs';

// The desktop's default handler for https and tel links, so that opening an
// address is observable: a script that appends what it was given to a file.
async function fakeDefaultHandler() {
  const home = await mkdtemp(path.join(tmpdir(), 'tolvane-xdg-'));
  const log = path.join(home, 'opened.txt');
  const script = path.join(home, 'open-link');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(script, 0o755);
  await mkdir(path.join(home, 'data/applications'), { recursive: true });
  await mkdir(path.join(home, 'config'), { recursive: true });
  await writeFile(path.join(home, 'data/applications/test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/https;x-scheme-handler/tel;\nNoDisplay=true\n');
  await writeFile(path.join(home, 'config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=test-opener.desktop\nx-scheme-handler/tel=test-opener.desktop\n');
  return {
    env: { XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_DIRS: '/usr/share' },
    opened: async () => (await readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

describe('desktop shell', () => {
  let app;
  let opener;
  let mainId;

  before(async () => {
    opener = await fakeDefaultHandler();
    app = await startApp({ extraEnv: opener.env });
    await app.waitForPage(OWN);
    mainId = await app.windowId('tolvane');
  });
  after(async () => { await app?.stop(); });

  test('start-up shows main as configured and keeps the overlay hidden', async () => {
    const hints = await x11(app.env, 'xprop', ['-id', mainId, 'WM_NORMAL_HINTS', '_NET_WM_ICON']);
    assert.match(hints, /minimum size: 800 by 600/);
    assert.match(hints, /_NET_WM_ICON\(CARDINAL\) = \s*Icon \(32 x 32\)/);
    const size = await app.invoke(OWN, 'plugin:window|inner_size');
    assert.deepEqual(size.value, { width: 1200, height: 800 });
    assert.deepEqual((await app.invoke(OWN, 'is_overlay_visible')).value, false);
    assert.deepEqual(await findWindows(app.env, '^tolvane overlay$', { visibleOnly: true }), []);
  });

  test('commands, unknown names and argument errors through the bridge', async () => {
    const cases = [
      ['ping', {}, { ok: true, value: 'pong' }],
      ['Ping', {}, { ok: false, error: 'Command Ping not found' }],
      ['ping ', {}, { ok: false, error: 'Command ping  not found' }],
      ['set_overlay_size', { width: 300 }, {
        ok: false,
        error: 'invalid args `height` for command `set_overlay_size`: command set_overlay_size missing required key height',
      }],
      ['set_overlay_size', { width: -1, height: 1 }, {
        ok: false, error: 'invalid args `width` for command `set_overlay_size`: invalid value: integer `-1`, expected u32',
      }],
      ['capture_window', {}, {
        ok: false,
        error: 'invalid args `titleContains` for command `capture_window`: command capture_window missing required key titleContains',
      }],
      ['plugin:app|version', {}, { ok: true, value: '0.0.2' }],
      ['plugin:app|identifier', {}, { ok: true, value: 'com.tolvane.desktop' }],
      ['plugin:deep-link|get_current', {}, { ok: true, value: null }],
      ['plugin:window|close', {}, { ok: false, error: 'Command plugin:window|close not allowed by ACL' }],
      ['plugin:window|minimize', {}, { ok: false, error: 'Command plugin:window|minimize not allowed by ACL' }],
      ['plugin:deep-link|register', {}, { ok: false, error: 'Command plugin:deep-link|register not allowed by ACL' }],
      ['plugin:shell|execute', {}, { ok: false, error: 'Command plugin:shell|execute not allowed by ACL' }],
      ['plugin:window|Show', {}, { ok: false, error: 'Command plugin:window|Show not allowed by ACL' }],
      ['plugin:menu|new', {}, { ok: false, error: 'plugin:menu|new: not supported by this shell' }],
      // The window queries each toolkit answers, on the real windows.
      ['plugin:window|title', {}, { ok: true, value: 'tolvane' }],
      ['plugin:window|title', { label: 'overlay' }, { ok: true, value: 'tolvane overlay' }],
      ['plugin:window|is_decorated', { label: 'overlay' }, { ok: true, value: false }],
      ['plugin:window|is_closable', {}, { ok: true, value: true }],
      ['plugin:window|scale_factor', {}, { ok: true, value: 1 }],
      ['plugin:webview|webview_size', {}, { ok: true, value: { width: 1200, height: 800 } }],
      ['plugin:window|monitor_from_point', { x: -5, y: -5 }, { ok: true, value: null }],
      ['plugin:window|is_visible', { label: 'nowhere' }, { ok: false, error: 'window not found: nowhere' }],
    ];
    for (const [cmd, args, expected] of cases) {
      const { ok, value, error, errorType } = await app.invoke(OWN, cmd, args);
      assert.deepEqual(ok ? { ok, value } : { ok, error }, expected, cmd);
      if (!ok) assert.equal(errorType, 'string', `${cmd} rejects with a plain string`);
    }
  });

  test('the overlay shows, stays on top, minimises main, and hides again', async () => {
    const resized = await app.invoke(OWN, 'set_overlay_size', { width: 320, height: 240 });
    assert.equal(resized.ok, true);
    assert.deepEqual((await app.invoke(OWN, 'plugin:window|inner_size', { label: 'overlay' })).value,
      { width: 320, height: 240 });
    assert.equal((await app.invoke(OWN, 'is_overlay_visible')).value, false, 'resizing does not show it');

    const shown = await app.invoke(OWN, 'show_overlay');
    assert.deepEqual({ ok: shown.ok, value: shown.value }, { ok: true, value: null });
    assert.ok(shown.ms >= 200, `show_overlay took ${shown.ms} ms`);
    const overlayId = await app.windowId('tolvane overlay', { visibleOnly: true });
    await eventually(async () => {
      const g = await app.geometry(overlayId);
      return g.WIDTH === 64 && g.HEIGHT === 64;
    }, { what: 'a 64 x 64 overlay' });
    const overlayState = await app.state(overlayId);
    assert.match(overlayState, /_NET_WM_STATE_ABOVE/);
    assert.match(overlayState, /_NET_WM_STATE_SKIP_TASKBAR/);
    await eventually(async () => /_NET_WM_STATE_HIDDEN/.test(await app.state(mainId)), { what: 'main minimised' });
    assert.equal((await app.invoke(OWN, 'is_overlay_visible')).value, true);
    await app.waitForPage(OVERLAY);

    // The overlay's own page may call too.
    assert.equal((await app.invoke(OVERLAY, 'ping')).value, 'pong');

    assert.equal((await app.invoke(OWN, 'hide_overlay')).ok, true);
    assert.equal((await app.invoke(OWN, 'hide_overlay')).ok, true, 'hiding a hidden overlay succeeds');
    assert.equal((await app.invoke(OWN, 'is_overlay_visible')).value, false);
  });

  test('a shown overlay grows at most to the screen, and the display keeps answering', async () => {
    assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
    const overlayId = await app.windowId('tolvane overlay', { visibleOnly: true });
    const huge = await app.invoke(OWN, 'set_overlay_size', { width: 4294967295, height: 4294967295 });
    assert.equal(huge.ok, true);
    await eventually(async () => {
      const g = await app.geometry(overlayId);
      return g.WIDTH === 1920 && g.HEIGHT === 1080;
    }, { what: 'an overlay the size of the 1920 x 1080 screen' });
    // The X server still answers at once, and so does the program.
    await x11(app.env, 'xdotool', ['getwindowgeometry', mainId]);
    assert.equal((await app.invoke(OWN, 'ping')).value, 'pong');
    assert.equal((await app.invoke(OWN, 'set_overlay_size', { width: 64, height: 64 })).ok, true);
    assert.equal((await app.invoke(OWN, 'hide_overlay')).ok, true);
  });

  test('show_main_window restores a minimised main window and focuses it', async () => {
    assert.equal((await app.invoke(OWN, 'minimize_main_window')).ok, true);
    await eventually(async () => /_NET_WM_STATE_HIDDEN/.test(await app.state(mainId)), { what: 'main minimised' });
    assert.equal((await app.invoke(OWN, 'plugin:window|is_minimized')).value, true);
    assert.equal((await app.invoke(OWN, 'show_main_window')).ok, true);
    await eventually(async () => !/_NET_WM_STATE_HIDDEN/.test(await app.state(mainId)), { what: 'main restored' });
    await eventually(async () => (await x11(app.env, 'xdotool', ['getactivewindow'])).trim() === mainId,
      { what: 'main focused' });
  });

  test('a _blank link opens in the default handler, and nothing opens a window', async () => {
    const before = (await findWindows(app.env, '.', { visibleOnly: true })).length;
    const clicked = await app.evaluate(OWN, `
      const a = document.createElement('a');
      a.href = 'https://example.com/from-link';
      a.target = '_blank';
      a.innerHTML = '<span id="inner">inner</span>';
      document.body.append(a);
      document.getElementById('inner').click();
      window.open('https://example.com/popup');
      return true;`);
    assert.equal(clicked.ok, true, clicked.error);
    await eventually(async () => (await opener.opened()).includes('https://example.com/from-link'),
      { what: 'the link handed to the default handler' });
    const opened = await app.invoke(OWN, 'plugin:shell|open', { path: 'tel:0123' });
    assert.equal(opened.ok, true, opened.error);
    await eventually(async () => (await opener.opened()).includes('tel:0123'), { what: 'tel: opened' });
    const refused = await app.invoke(OWN, 'plugin:shell|open', { path: 'file:///etc/passwd' });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^shell open: the target must match/);
    await sleep(300);
    const after = (await findWindows(app.env, '.', { visibleOnly: true })).length;
    assert.equal(after, before, 'no new window');
    assert.deepEqual(await opener.opened(), ['https://example.com/from-link', 'tel:0123']);
  });

  test('a frame of another origin cannot reach the bridge', async () => {
    const framed = await app.evaluate(OWN, `
      const frame = document.createElement('iframe');
      frame.src = '${FOREIGN}frame.html';
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener('load', resolve));
      try { return typeof frame.contentWindow.__TOLVANE__; } catch (e) { return 'blocked: ' + e.name; }`);
    assert.equal(framed.ok, true, framed.error);
    assert.equal(framed.value, 'blocked: SecurityError');
    const framePage = `${FOREIGN}frame.html`;
    await app.waitForPage(framePage);
    const inFrame = await app.evaluate(framePage, `
      const results = { hook: typeof window.__TOLVANE__ };
      try { results.parent = typeof window.parent.__TOLVANE__; } catch (e) { results.parent = e.name; }
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvane;
      results.direct = handler
        ? JSON.parse(await handler.postMessage(JSON.stringify({ token: '', cmd: 'ping', args: {} })))
        : 'no handler';
      return results;`);
    assert.equal(inFrame.ok, true, inFrame.error);
    assert.equal(inFrame.value.hook, 'undefined');
    assert.equal(inFrame.value.parent, 'SecurityError');
    assert.deepEqual(inFrame.value.direct, { ok: false, error: "bridge: the call did not come from the window's page" });

    // A guessed token from the page itself gets nothing either.
    const guessed = await app.evaluate(OWN, `
      return JSON.parse(await window.webkit.messageHandlers.tolvane.postMessage(
        JSON.stringify({ token: '0123456789abcdef0123456789abcdef', cmd: 'ping' })));`);
    assert.deepEqual(guessed.value, { ok: false, error: "bridge: the call did not come from the window's page" });
  });

  test('a page outside the front end gets every call refused', async () => {
    const moved = await app.evaluate(OWN, `setTimeout(() => { location.href = '${FOREIGN}'; }, 50); return true;`);
    assert.equal(moved.ok, true);
    await app.waitForPage(FOREIGN);
    for (const cmd of ['ping', 'no_such_command', 'show_overlay', 'plugin:app|version', 'plugin:window|set_size']) {
      const result = await app.invoke(FOREIGN, cmd);
      assert.deepEqual({ ok: result.ok, error: result.error }, { ok: false, error: `Command ${cmd} not allowed by ACL` });
    }
    // Back on the front end, calls work again.
    await app.evaluate(FOREIGN, `setTimeout(() => { location.href = '${OWN}'; }, 50); return true;`);
    await eventually(async () => (await app.invoke(OWN, 'ping')).ok, { what: 'the front end back' });
  });

  test('closing the main window closes the overlay and ends the program with status 0', async () => {
    assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
    await x11(app.env, 'wmctrl', ['-c', 'tolvane', '-F']);
    const { code, signal } = await Promise.race([app.exited, sleep(15000, null, { ref: false }).then(() => ({ code: 'timeout' }))]);
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  });
});

describe('closing main ends the program whatever the overlay did', () => {
  // Each row brings the overlay to a state, then the window manager closes
  // main. The program must end with status 0, so a later start is a fresh
  // instance instead of a hand-off to an invisible one.
  const rows = [
    { name: 'never shown', prepare: async () => {} },
    { name: 'never shown, front end unreachable', unreachable: true, prepare: async () => {} },
    { name: 'shown', prepare: async (app) => { assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true); } },
    {
      name: 'shown, then hidden',
      prepare: async (app) => {
        assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
        assert.equal((await app.invoke(OWN, 'hide_overlay')).ok, true);
      },
    },
    {
      name: 'already closed',
      prepare: async (app) => {
        assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
        await app.windowId('tolvane overlay', { visibleOnly: true });
        await x11(app.env, 'wmctrl', ['-c', 'tolvane overlay', '-F']);
        await eventually(async () => (await app.invoke(OWN, 'is_overlay_visible')).error === 'overlay window not found',
          { what: 'the overlay gone' });
      },
    },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const display = await startDisplay();
      let server;
      if (row.unreachable) {
        // A front end that was never there: nothing listens on its port.
        server = { channel: null, close: async () => {} };
      }
      const app = await startApp({ display, server });
      try {
        if (!row.unreachable) await app.waitForPage(OWN);
        const mainId = await app.windowId('tolvane', { visibleOnly: true });
        // The window manager only closes windows it manages.
        await eventually(async () => /window state: Normal/.test(await app.state(mainId)), { what: 'main managed' });
        await row.prepare(app);
        await x11(app.env, 'wmctrl', ['-i', '-c', mainId]);
        const ended = await Promise.race([app.exited, sleep(30000, null, { ref: false }).then(() => ({ code: 'still running' }))]);
        assert.deepEqual(ended, { code: 0, signal: null });
        if (row.name === 'never shown') {
          // The next start is a first instance of its own: it shows main.
          const next = await startApp({ display, server: app.server });
          try {
            await next.waitForPage(OWN);
            await next.windowId('tolvane', { visibleOnly: true });
          } finally {
            await next.stop();
          }
        }
      } finally {
        await app.stop();
        await display.stop();
      }
    });
  }
});

describe('when the front end cannot be reached', () => {
  test('main shows the program\'s own page, and Retry lands on the front end once it answers', async () => {
    const display = await startDisplay();
    const app = await startApp({ display, server: { channel: null, close: async () => {} } });
    let server;
    try {
      const mainId = await app.windowId('tolvane', { visibleOnly: true });
      // Time for the failed load and the program's own page in its place
      // (the toolkit's bare error line has no Retry to press).
      await sleep(3000);
      assert.equal(app.child.exitCode, null, 'still running');
      server = await startServer({ port: PORT, tlsDir: `${buildDir}/dev-tls`, test: true });
      // Retry is focused on the page: Return presses it.
      await x11(app.env, 'xdotool', ['windowactivate', '--sync', mainId, 'key', 'Return']);
      await eventually(() => server.channel.seen.has(OWN), { what: 'the front end after Retry', timeoutMs: 30000 });
    } finally {
      await app.stop();
      await server?.close();
      await display.stop();
    }
  });
});

describe('closing only the overlay', () => {
  test('leaves the program running; overlay commands then fail with not found', async () => {
    const app = await startApp();
    try {
      await app.waitForPage(OWN);
      assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
      await app.windowId('tolvane overlay', { visibleOnly: true });
      await x11(app.env, 'wmctrl', ['-c', 'tolvane overlay', '-F']);
      await eventually(async () => {
        const r = await app.invoke(OWN, 'is_overlay_visible');
        return !r.ok && r.error === 'overlay window not found';
      }, { what: 'the overlay gone' });
      for (const cmd of ['show_overlay', 'hide_overlay']) {
        assert.equal((await app.invoke(OWN, cmd)).error, 'overlay window not found');
      }
      assert.equal((await app.invoke(OWN, 'set_overlay_size', { width: 1, height: 1 })).error, 'overlay window not found');
      assert.equal((await app.invoke(OWN, 'minimize_main_window')).ok, true);
      assert.equal((await app.invoke(OWN, 'show_main_window')).ok, true);
      assert.equal(app.child.exitCode, null, 'still running');
    } finally {
      await app.stop();
    }
  });
});
