// The page bridge against hostile input: what a frame without the token can
// make the program do through each route (script message, shared memory,
// request body), how deep a call's arguments may nest, and what page script
// that replaces built-ins before a call gets to see.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdtemp, readdir, readlink, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, OWN, FOREIGN } from './lib/app.mjs';
import { buildDir } from './lib/display.mjs';

const run = promisify(execFile);

const NOT_FROM_PAGE = "bridge: the call did not come from the window's page";
const TOO_DEEP = 'bridge: arguments nested deeper than 128 levels';
const NO_EXTENSION = 'bridge: no web-process extension beside the program; large calls go as request bodies';

// The memory files the program's web processes hold for large calls.
async function sharedCallFiles(app) {
  const { stdout } = await run('pgrep', ['-P', String(app.child.pid)]).catch(() => ({ stdout: '' }));
  const files = [];
  for (const pid of stdout.split('\n').filter(Boolean)) {
    for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
      const target = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => '');
      if (target.startsWith('/memfd:tolvane-call')) files.push(target);
    }
  }
  return files;
}

describe('page bridge', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.waitForPage(OWN);
  });
  after(async () => { await app?.stop(); });

  test('deeply nested messages are refused before they cost more than a scan', { timeout: 120000 }, async () => {
    const framed = await app.evaluate(OWN, `
      const frame = document.createElement('iframe');
      frame.src = '${FOREIGN}frame.html';
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener('load', resolve));
      return true;`);
    assert.equal(framed.ok, true, framed.error);
    await app.waitForPage(`${FOREIGN}frame.html`);

    // Raw posts to the handler, as a frame of another origin and the front
    // end itself can make them without the hook.
    const post = `(message) => window.webkit.messageHandlers.tolvane.postMessage(message)
      .then((text) => JSON.parse(text), (e) => ({ thrown: String(e) }))`;
    const deep = (n) => `'{"token":"","cmd":"ping","args":{"a":' + '['.repeat(${n}) + ']'.repeat(${n}) + '}}'`;
    const rows = [
      { page: `${FOREIGN}frame.html`, message: deep(100000), expected: { ok: false, error: NOT_FROM_PAGE } },
      { page: `${FOREIGN}frame.html`, message: deep(10), expected: { ok: false, error: NOT_FROM_PAGE } },
      { page: OWN, message: deep(100000), expected: { ok: false, error: NOT_FROM_PAGE } },
      // Deep and unfinished: one scan finds it malformed.
      { page: OWN, message: `'{"token":"","cmd":"ping","args":' + '['.repeat(100000)`,
        expected: { ok: false, error: 'bridge: malformed message' } },
    ];
    for (const { page, message, expected } of rows) {
      const answer = await app.evaluate(page, `return (${post})(${message});`);
      assert.equal(answer.ok, true, answer.error);
      assert.deepEqual(answer.value, expected, `${page} ${message.slice(0, 60)}`);
    }
    assert.equal(app.child.exitCode, null, app.stderr);
    assert.equal(app.child.signalCode, null, app.stderr);

    // Through the hook, with the token: 128 levels of arguments pass, more
    // are refused with the limit in the text.
    const nested = (n) => `JSON.parse('{"a":' + '['.repeat(${n} - 1) + ']'.repeat(${n} - 1) + '}')`;
    const calls = [
      { args: nested(128), expected: { ok: true, value: 'pong' } },
      { args: nested(129), expected: { ok: false, error: TOO_DEEP } },
      { args: nested(5000), expected: { ok: false, error: TOO_DEEP } },
    ];
    for (const { args, expected } of calls) {
      const answer = await app.evaluate(OWN, `return window.__TOLVANE__.invoke('ping', ${args});`);
      assert.deepEqual(answer.ok ? { ok: true, value: answer.value } : { ok: false, error: answer.error }, expected, args);
    }
    // An event payload is one level down in emit's arguments: it cannot be
    // deeper than what the page may send.
    const emitted = await app.evaluate(OWN, `
      return window.__TOLVANE__.invoke('plugin:event|emit', { event: 'deep', payload: ${nested(128)} })
        .then(() => 'sent', (e) => e);`);
    assert.deepEqual(emitted.value, TOO_DEEP);
    assert.deepEqual((await app.invoke(OWN, 'ping')).value, 'pong');
  });

  test('page script that replaces built-ins before a call never sees the token', async () => {
    // Everything the overrides are handed (arguments and receivers) is kept;
    // afterwards, with the originals back, none of it may hold the envelope.
    // With a toJSON on Object.prototype and without one (the hook builds a
    // plain envelope then, which only setters could meet).
    // '0' to '3' also catch assignments to array elements, 'pad' to the
    // large call's member.
    const setters = ['token', 'cmd', 'args', 'bytes', 'pad', '0', '1', '2', '3'];
    for (const traps of [[...setters, 'toJSON'], setters]) {
      const probed = await app.evaluate(OWN, `
        const seen = [];
        const originals = [];
        const apply = Reflect.apply;
        const stringify = JSON.stringify;
        function spy(owner, name) {
          const original = owner[name];
          originals.push([owner, name, Object.getOwnPropertyDescriptor(owner, name)]);
          const replacement = function (...args) {
            seen.push(this, ...args);
            return new.target ? Reflect.construct(original, args, new.target) : apply(original, this, args);
          };
          Object.defineProperty(owner, name, { value: replacement, writable: true, configurable: true });
        }
        function trap(name) {
          originals.push([Object.prototype, name, undefined]);
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            get() { seen.push(this); return undefined; },
            set(value) {
              seen.push(this);
              Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
            },
          });
        }
        const handler = window.webkit.messageHandlers.tolvane;
        const targets = [
          [JSON, 'stringify'], [JSON, 'parse'], [Array, 'from'], [window, 'String'], [Object, 'freeze'],
          [window, 'Promise'], [Promise, 'reject'], [Promise.prototype, 'then'], [Reflect, 'apply'],
          [Function.prototype, 'call'], [Function.prototype, 'apply'], [Function.prototype, 'bind'],
          [Map.prototype, 'get'], [Map.prototype, 'set'], [Array.prototype, 'forEach'], [String.prototype, 'concat'],
          [handler, 'postMessage'], [Object.getPrototypeOf(handler), 'postMessage'],
          [window, 'fetch'], [Response.prototype, 'text'], [window, 'Request'],
          [TextEncoder.prototype, 'encodeInto'], [TextEncoder.prototype, 'encode'], [window, 'Uint8Array'],
          [RegExp.prototype, 'exec'], [RegExp.prototype, 'test'], [String.prototype, 'indexOf'],
          [String.prototype, 'slice'], [Object, 'keys'], [Object, 'getPrototypeOf'], [Object, 'defineProperty'],
          [Array.prototype, 'join'], [Object.getPrototypeOf(Uint8Array.prototype), 'subarray'],
        ];
        const results = [];
        try {
          for (const [owner, name] of targets) spy(owner, name);
          for (const name of ${JSON.stringify(traps)}) trap(name);
          results.push(await window.__TOLVANE__.invoke('ping', { a: [1, 2] }));
          results.push(await window.__TOLVANE__.invoke('ping', new Uint8Array([1, 2, 3])));
          results.push(await window.__TOLVANE__.invoke('ping'));
          // Large enough to go through shared memory.
          results.push(await window.__TOLVANE__.invoke('ping', { pad: 'x'.repeat(100000) }));
        } finally {
          for (const [owner, name, descriptor] of originals.reverse()) {
            if (descriptor) Object.defineProperty(owner, name, descriptor);
            else delete owner[name];
          }
        }
        const leaks = [];
        for (const value of seen) {
          let text = '';
          if (typeof value === 'string') text = value;
          else if (value && typeof value === 'object') {
            try { text = stringify(value) || ''; } catch (e) { text = ''; }
            if (Object.getOwnPropertyNames(value).includes('token')) text += ' own token';
          }
          if (/"token"|own token|[0-9a-f]{32}/.test(text)) leaks.push(text.slice(0, 200));
        }
        return { results, leaks, seen: seen.length };`);
      assert.equal(probed.ok, true, probed.error);
      assert.deepEqual(probed.value.results, ['pong', 'pong', 'pong', 'pong'], traps.join());
      assert.deepEqual(probed.value.leaks, [], traps.join());
      assert.ok(probed.value.seen > 0, 'the replacements ran (on the page\'s own values)');
    }
    // And the page's own bridge calls still work with the built-ins back.
    assert.deepEqual((await app.invoke(OWN, 'ping')).value, 'pong');
  });

  test('large calls go through shared memory that no page script sees; a request body without the token gets only refusals', async () => {
    const large = await app.evaluate(OWN, `
      const pad = 'x'.repeat(1 << 20);
      const pong = await window.__TOLVANE__.invoke('ping', { pad });
      const refused = await window.__TOLVANE__.invoke('no_such_command', { pad }).then(() => 'resolved', (e) => e);
      return [pong, refused, typeof window.__TOLVANE_CALL_ROUTE__];`);
    assert.deepEqual(large.value, ['pong', 'Command no_such_command not found', 'undefined']);
    assert.ok((await sharedCallFiles(app)).length > 0, 'the web process keeps the memory it sent the calls in');
    assert.ok(!app.stderr.includes(NO_EXTENSION), app.stderr);

    // Every byte arrives: an event emitted with several megabytes of text
    // whose characters take one to four bytes comes back to the page as sent.
    const echoed = await app.evaluate(OWN, `
      const text = 'a\u00e4\u20ac\u{1F600}"\\\\\\n'.repeat(350000) + 'end';
      const heard = new Promise((resolve) => {
        const unlisten = window.__TOLVANE__.listen('bridge-echo', (e) => { unlisten(); resolve(e.payload.text); });
      });
      await window.__TOLVANE__.invoke('plugin:event|emit', { event: 'bridge-echo', payload: { text } });
      const back = await heard;
      return { bytes: new TextEncoder().encode(JSON.stringify(text)).length, same: back === text };`);
    assert.equal(echoed.ok, true, echoed.error);
    assert.ok(echoed.value.bytes > 4 << 20, `${echoed.value.bytes} bytes`);
    assert.equal(echoed.value.same, true);

    // Long strings JSON writes as they are travel beside the envelope rather
    // than in its text: two of them, one not ASCII, come back as sent.
    const spliced = await app.evaluate(OWN, `
      const text = 'a\u00e4\u3042\u20ac'.repeat(300000) + 'end';
      const heard = new Promise((resolve) => {
        const unlisten = window.__TOLVANE__.listen('bridge-raw', (e) => { unlisten(); resolve(e.payload); });
      });
      await window.__TOLVANE__.invoke('plugin:event|emit', { event: 'bridge-raw', payload: text, extra: 'b'.repeat(70000) });
      return (await heard) === text;`);
    assert.deepEqual(spliced, { ...spliced, ok: true, value: true });

    const framed = await app.evaluate(OWN, `
      const frame = document.createElement('iframe');
      frame.src = '${FOREIGN}frame.html?body-route';
      document.body.append(frame);
      return true;`);
    assert.equal(framed.ok, true, framed.error);
    await app.waitForPage(`${FOREIGN}frame.html?body-route`);
    const frameSees = await app.evaluate(`${FOREIGN}frame.html?body-route`, 'return typeof window.__TOLVANE_CALL_ROUTE__;');
    assert.equal(frameSees.value, 'undefined');
    // What any document can send there without the hook.
    const raw = `(async () => {
      const call = (init) => fetch('tolvane-bridge://call', init).then((r) => r.json(), (e) => 'failed');
      const guessed = JSON.stringify({ token: '0123456789abcdef0123456789abcdef', cmd: 'show_main_window', args: {} });
      // Larger than the first read step, as text and as bytes.
      const large = JSON.stringify({ token: '0123456789abcdef0123456789abcdef', cmd: 'show_main_window',
        args: { pad: 'x'.repeat(3 << 20) } });
      return [
        await call({ method: 'POST', body: guessed }),
        await call({ method: 'POST', body: '{"cmd":"ping"}' }),
        await call({ method: 'GET' }),
        await call({ method: 'POST', body: large }),
        await call({ method: 'POST', body: new TextEncoder().encode(large) }),
        await call({ method: 'POST', body: large.slice(0, -1) }),
      ];
    })()`;
    const expected = [{ ok: false, error: NOT_FROM_PAGE }, { ok: false, error: 'bridge: malformed message' }, 'failed',
      { ok: false, error: NOT_FROM_PAGE }, { ok: false, error: NOT_FROM_PAGE }, { ok: false, error: 'bridge: malformed message' }];
    for (const page of [`${FOREIGN}frame.html?body-route`, OWN]) {
      const answer = await app.evaluate(page, `return ${raw};`);
      assert.deepEqual(answer.value, expected, page);
    }
    assert.equal(app.child.exitCode, null, app.stderr);
  });

  // Last: the policy stays with the document.
  test('a page whose content policy forbids the body route still makes large calls through shared memory', async () => {
    const answer = await app.evaluate(OWN, `
      const policy = document.createElement('meta');
      policy.httpEquiv = 'Content-Security-Policy';
      policy.content = "connect-src 'self'";
      document.head.append(policy);
      const blocked = await fetch('tolvane-bridge://call', { method: 'POST', body: '{}' }).then(() => 'reached', () => 'blocked');
      const pad = 'x'.repeat(100000);
      return [blocked, await window.__TOLVANE__.invoke('ping', { pad }), await window.__TOLVANE__.invoke('ping', { pad })];`);
    assert.deepEqual(answer.value, ['blocked', 'pong', 'pong']);
  });
});

describe('page bridge without its web-process extension', () => {
  test('the program sends large calls as request bodies', async () => {
    // The program looks for the extension beside itself: a copy elsewhere
    // has none.
    const folder = await mkdtemp(join(tmpdir(), 'tolvane-alone-'));
    const program = join(folder, 'tolvane');
    await copyFile(`${buildDir}/src/app/tolvane`, program);
    const alone = await startApp({ program });
    try {
      await alone.waitForPage(OWN);
      // And as script messages once a content policy forbids the address.
      const answer = await alone.evaluate(OWN, `
        const pad = 'a\u00e4\u20ac'.repeat(1 << 18);
        const answers = [await window.__TOLVANE__.invoke('ping', { pad }), typeof window.__TOLVANE_CALL_ROUTE__];
        const policy = document.createElement('meta');
        policy.httpEquiv = 'Content-Security-Policy';
        policy.content = "connect-src 'self'";
        document.head.append(policy);
        answers.push(await window.__TOLVANE__.invoke('ping', { pad }), await window.__TOLVANE__.invoke('ping', { pad }));
        return answers;`);
      assert.deepEqual(answer.value, ['pong', 'undefined', 'pong', 'pong']);
      assert.deepEqual(await sharedCallFiles(alone), []);
      assert.ok(alone.stderr.includes(NO_EXTENSION), alone.stderr);
    } finally {
      await alone.stop();
      await rm(folder, { recursive: true, force: true });
    }
  });
});
