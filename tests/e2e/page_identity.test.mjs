// Which document may call and what it may hear: a call is judged by the
// address of the document that sent it, and events reach only documents that
// may listen.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, eventually, OWN, OVERLAY, FOREIGN } from './lib/app.mjs';
import { runProgram, buildDir } from './lib/display.mjs';

describe('page identity', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.waitForPage(OWN);
    await app.waitForPage(OVERLAY);
  });
  after(async () => { await app?.stop(); });

  test('a foreign page hears no deep link while the front end does', async () => {
    // The overlay (front end) and main (moved to a foreign page) both listen.
    const listen = `window.__links = [];
      window.__TOLVANE__.listen('deep-link://new-url', (e) => window.__links.push(e.payload));
      return true;`;
    const away = await app.evaluate(OWN, `setTimeout(() => { location.href = '${FOREIGN}'; }, 500); return true;`);
    assert.equal(away.ok, true, away.error);
    await app.waitForPage(FOREIGN);
    assert.equal((await app.evaluate(FOREIGN, listen)).ok, true);
    assert.equal((await app.evaluate(OVERLAY, listen)).ok, true);

    const second = await runProgram(`${buildDir}/src/app/tolvane`, ['tolvane://secret/1'], { env: app.env });
    assert.equal(second.code, 0, second.stderr);
    await eventually(async () => (await app.evaluate(OVERLAY, 'return window.__links.length;')).value === 1,
      { what: 'the link at the front end' });
    // Delivery is posted to every window at once; give the foreign one time.
    await sleep(500);
    assert.deepEqual((await app.evaluate(FOREIGN, 'return window.__links;')).value, []);
    assert.equal((await app.invoke(FOREIGN, 'plugin:deep-link|get_current')).error,
      'Command plugin:deep-link|get_current not allowed by ACL');

    assert.equal((await app.evaluate(FOREIGN, `setTimeout(() => { location.href = '${OWN}'; }, 500); return true;`)).ok, true);
    await eventually(async () => (await app.invoke(OWN, 'ping')).ok, { what: 'main back on the front end' });
  });

  test('while the program navigates a window, its old foreign document stays refused', async () => {
    // The overlay shows a foreign page; show_overlay navigates it back to the
    // front end, which answers slowly. Until the front end's document
    // commits, the foreign one still runs, with its own valid token.
    assert.equal((await app.evaluate(OVERLAY, `setTimeout(() => { location.href = '${FOREIGN}'; }, 500); return true;`)).ok, true);
    await eventually(async () => (await app.invoke(FOREIGN, 'ping')).error === 'Command ping not allowed by ACL',
      { what: 'the foreign page in the overlay' });

    // While the navigation is pending the foreign document cannot poll the
    // test server; it reports its answers with beacons instead.
    const commands = ['ping', 'capture_screen', 'list_windows'];
    const armed = await app.evaluate(FOREIGN, `
      setTimeout(async () => {
        for (const cmd of ${JSON.stringify(commands)}) {
          let outcome;
          try { await window.__TOLVANE__.invoke(cmd, {}); outcome = { cmd, ok: true }; }
          catch (e) { outcome = { cmd, ok: false, error: String(e) }; }
          navigator.sendBeacon('/__test/beacon', JSON.stringify(outcome));
        }
      }, 1000);
      return true;`);
    assert.equal(armed.ok, true, armed.error);
    const release = app.server.hold('/overlay/');
    try {
      assert.equal((await app.invoke(OWN, 'show_overlay')).ok, true);
      await eventually(() => app.server.channel.beacons.length === commands.length,
        { what: 'the foreign page\'s answers', timeoutMs: 20000 });
    } finally {
      release();
    }
    // Beacons travel on separate connections and may arrive in any order.
    const byCommand = (a, b) => a.cmd.localeCompare(b.cmd);
    assert.deepEqual([...app.server.channel.beacons].sort(byCommand),
      commands.map((cmd) => ({ cmd, ok: false, error: `Command ${cmd} not allowed by ACL` })).sort(byCommand));
    await eventually(async () => (await app.invoke(OVERLAY, 'ping')).value === 'pong', { what: 'the overlay page' });
    assert.equal((await app.invoke(OWN, 'hide_overlay')).ok, true);
  });
});
