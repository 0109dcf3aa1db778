// Single instance and deep links with the real program: first and second
// starts, the freedesktop URL-scheme registration opened through gio, a
// crashed and a hung first instance, and two starts at the same moment.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, eventually, findWindows, x11, OWN } from './lib/app.mjs';
import { runProgram, buildDir } from './lib/display.mjs';

const program = `${buildDir}/src/app/tolvane`;

async function privateHome() {
  const home = await mkdtemp(path.join(tmpdir(), 'tolvane-session-'));
  await chmod(home, 0o700);
  return {
    XDG_RUNTIME_DIR: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_DIRS: '/usr/share',
  };
}

async function listenForLinks(app) {
  const r = await app.evaluate(OWN, `
    window.__links = [];
    window.__TOLVANE__.listen('deep-link://new-url', (e) => window.__links.push(e.payload));
    return true;`);
  assert.equal(r.ok, true, r.error);
}
const receivedLinks = async (app) => (await app.evaluate(OWN, 'return window.__links;')).value;

describe('deep links and a second start', () => {
  let app;
  let session;

  before(async () => {
    session = await privateHome();
    app = await startApp({ args: ['tolvane://open/42'], extraEnv: session });
    await app.waitForPage(OWN);
    await listenForLinks(app);
  });
  after(async () => { await app?.stop(); });

  test('the start-up link is the current one', async () => {
    const current = await app.invoke(OWN, 'plugin:deep-link|get_current');
    assert.deepEqual(current.value, ['tolvane://open/42']);
  });

  test('every start registers the scheme for the running executable', async () => {
    const entry = await readFile(path.join(session.XDG_DATA_HOME, 'applications/com.tolvane.desktop.desktop'), 'utf8');
    assert.match(entry, /^MimeType=x-scheme-handler\/tolvane;$/m);
    assert.equal(entry.match(/^Exec=(.*)$/m)[1], `"${program}" %u`);
    const mimeapps = await readFile(path.join(session.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8');
    assert.match(mimeapps, /^x-scheme-handler\/tolvane=com\.tolvane\.desktop\.desktop$/m);
  });

  test('a link opened through the desktop reaches the running instance', async () => {
    const before = await findWindows(app.env, '^tolvane$');
    const opened = await runProgram('gio', ['open', 'tolvane://open/43'], { env: app.env });
    assert.equal(opened.code, 0, opened.stderr);
    await eventually(async () => (await receivedLinks(app)).length === 1, { what: 'the event' });
    assert.deepEqual(await receivedLinks(app), [['tolvane://open/43']]);
    assert.deepEqual((await app.invoke(OWN, 'plugin:deep-link|get_current')).value, ['tolvane://open/43']);
    const after = await findWindows(app.env, '^tolvane$');
    assert.deepEqual(after, before, 'the second process showed no window');
  });

  test('second starts: only a single tolvane URL argument is a link; main comes forward every time', async () => {
    const mainId = await app.windowId('tolvane');
    const cases = [
      [['TOLVANE://a'], ['tolvane://a']],
      [[], null],
      [['tolvane://b', 'x'], null],
      [['https://app.tolvane.com/'], null],
      [['tolvane://c|d'], null],
    ];
    for (const [args, link] of cases) {
      const before = (await receivedLinks(app)).length;
      assert.equal((await app.invoke(OWN, 'minimize_main_window')).ok, true);
      await eventually(async () => /_NET_WM_STATE_HIDDEN/.test(await app.state(mainId)), { what: 'main minimised' });
      const second = await runProgram(program, args, { env: app.env });
      assert.deepEqual({ code: second.code, stderr: second.stderr }, { code: 0, stderr: '' }, args.join(' '));
      await eventually(async () => (await x11(app.env, 'xdotool', ['getactivewindow'])).trim() === mainId,
        { what: `main focused after ${args.join(' ')}` });
      if (link) {
        // The event reaches the page on its own schedule: wait for it.
        const links = await eventually(async () => {
          const seen = await receivedLinks(app);
          return seen.length > before && seen;
        }, { what: `the event for ${args.join(' ')}` });
        assert.deepEqual(links.slice(before), [link], args.join(' '));
      } else {
        // Nothing to wait for; the hand-off has been answered, and a moment
        // gives a wrongly sent event the chance to show.
        await sleep(200);
        assert.equal((await receivedLinks(app)).length, before, `no event for ${args.join(' ')}`);
      }
    }
    assert.deepEqual((await app.invoke(OWN, 'plugin:deep-link|get_current')).value, ['tolvane://a']);
  });
});

describe('instance marker', () => {
  test('a crashed first instance leaves nothing that blocks the next start', async () => {
    const session = await privateHome();
    const first = await startApp({ extraEnv: session });
    try {
      await first.waitForPage(OWN);
      first.child.kill('SIGKILL');
      await first.exited;
    } finally { await first.stop(); }
    const next = await startApp({ extraEnv: session, args: ['tolvane://after/crash'] });
    try {
      await next.waitForPage(OWN);
      assert.deepEqual((await next.invoke(OWN, 'plugin:deep-link|get_current')).value, ['tolvane://after/crash']);
    } finally { await next.stop(); }
  });

  test('a hung first instance does not hang second starts, however many', async () => {
    const session = await privateHome();
    const first = await startApp({ extraEnv: session });
    try {
      await first.waitForPage(OWN);
      first.child.kill('SIGSTOP');
      // More starts at once than the instance's listen queue holds: those
      // that cannot even connect must give up by themselves as well. Each
      // gives up after a 5 s connect window plus a 10 s answer wait; the
      // limit only catches a start that never ends.
      const starts = Array.from({ length: 20 }, (_, i) =>
        runProgram(program, [`tolvane://x/${i}`], { env: first.env, timeoutMs: 120000 }));
      const results = await Promise.all(starts);
      first.child.kill('SIGCONT');
      for (const second of results) {
        assert.equal(second.signal, null, second.stderr);
        assert.equal(second.code, 1, second.stderr);
        assert.match(second.stderr, /did not answer|does not accept/);
      }
    } finally { first.child.kill('SIGCONT'); await first.stop(); }
  });

  test('two starts at the same moment give exactly one instance', async () => {
    const session = await privateHome();
    const a = await startApp({ extraEnv: session });
    const b = await startApp({ extraEnv: session, display: a.display, server: a.server });
    try {
      const winner = await Promise.race([
        a.exited.then(() => 'b'), b.exited.then(() => 'a'), sleep(120000, null, { ref: false }).then(() => 'none'),
      ]);
      assert.notEqual(winner, 'none', 'one of them ended');
      const loser = winner === 'a' ? b : a;
      assert.deepEqual(await loser.exited, { code: 0, signal: null });
      // The loser has ended; the winner's main window is the only one.
      const running = winner === 'a' ? a : b;
      const visible = async () => (await findWindows(a.env, '^tolvane$', { visibleOnly: true })).length;
      // A second instance would show a second main window for good; while
      // the window manager takes a window over it may be briefly unmapped,
      // so a count of none is only a moment to wait through.
      const exactlyOne = async () => {
        const count = await visible();
        assert.ok(count <= 1, `${count} main windows\n${running.stderr}`);
        return count === 1;
      };
      await eventually(exactlyOne, { what: 'one main window' });
      await sleep(500);
      await eventually(exactlyOne, { what: 'still one main window' });
      assert.equal(running.child.exitCode, null, `the winner runs on\n${running.stderr}`);
    } finally { await b.stop(); await a.stop(); await a.display.stop(); }
  });
});
