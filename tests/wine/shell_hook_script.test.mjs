// The script the Windows shell places in every document, run against a
// stand-in for WebView2's page side (window.chrome.webview): what a page's
// call posts, how replies and events come back, and the link clicks. The
// script text comes from the Windows build (shell_hook_script.exe under Wine).
//
//   TOLVANE_WINE_RUN, TOLVANE_WINE_PREFIX, TOLVANE_HOOK_SCRIPT_PROGRAM: set by ctest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';

const TOKEN = '0123456789abcdef0123456789abcdef';
const SCRIPT = execFileSync(process.env.TOLVANE_WINE_RUN,
  [process.env.TOLVANE_WINE_PREFIX, process.env.TOLVANE_HOOK_SCRIPT_PROGRAM], { encoding: 'utf8' });

// A document in a fresh global, with the script run at its start.
function page({ top = true } = {}) {
  const posted = [];
  const messageListeners = [];
  const clickListeners = [];
  const global = {
    chrome: {
      webview: {
        postMessage(message) { posted.push(message); },
        addEventListener(type, listener) { if (type === 'message') messageListeners.push(listener); },
      },
    },
    crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
    document: {
      readyState: 'complete',
      body: { addEventListener(type, listener) { if (type === 'click') clickListeners.push(listener); } },
    },
    setTimeout,
  };
  global.window = global;
  global.top = top ? global : {};
  vm.createContext(global);
  vm.runInContext(SCRIPT, global);
  const result = {
    global,
    posted,
    clickListeners,
    hook: global.__TOLVANE__,
    // What the shell's PostWebMessageAsJson delivers: the parsed JSON as data,
    // to each listener in turn unless one stops the event. Returns whether
    // listeners after the hook's would have seen it.
    receive(json) {
      let stopped = false;
      const event = { data: JSON.parse(JSON.stringify(json)), stopImmediatePropagation() { stopped = true; } };
      for (const listener of messageListeners) {
        if (stopped) return false;
        listener(event);
      }
      return !stopped;
    },
    // The key the document announced as it started.
    document: null,
    // "<id>\n<request JSON>" -> { id, request }
    lastCall() {
      const text = posted.at(-1);
      const newline = text.indexOf('\n');
      return { id: text.slice(0, newline), request: JSON.parse(text.slice(newline + 1)) };
    },
  };
  if (top) {
    // The hook announces its document before any page script runs.
    assert.match(posted[0], /^[0-9a-f]+-\n$/);
    result.document = posted[0].slice(0, -1);
  }
  return result;
}

test('the hook is one frozen, hidden global of the top document', () => {
  const top = page();
  assert.equal(typeof top.hook.invoke, 'function');
  assert.equal(typeof top.hook.listen, 'function');
  assert.ok(Object.isFrozen(top.hook));
  assert.equal(Object.keys(top.global).includes('__TOLVANE__'), false);
  assert.throws(() => { 'use strict'; top.global.__TOLVANE__ = {}; });

  const frame = page({ top: false });
  assert.equal(frame.hook, undefined);
  assert.equal(frame.clickListeners.length, 0);
});

test('a call posts its id and request, and its reply settles it', async () => {
  const p = page();
  const ping = p.hook.invoke('ping', { a: 1 });
  const first = p.lastCall();
  // Ids the shell accepts: hex digits and '-', at most 40 characters, and
  // each starts with its document's key.
  assert.match(first.id, /^[0-9a-f-]{1,40}$/);
  assert.ok(first.id.startsWith(p.document) && first.id.length > p.document.length);
  assert.deepEqual(first.request, { token: TOKEN, cmd: 'ping', args: { a: 1 } });

  const refused = p.hook.invoke('plugin:window|close');
  const second = p.lastCall();
  assert.notEqual(second.id, first.id);
  assert.deepEqual(second.request.args, {});

  // Replies for other ids (an earlier document's calls) change nothing, and
  // no page listener added after the hook sees them.
  assert.equal(p.receive({ id: 'f00-1', reply: { ok: true, value: 'not yours' } }), false);
  p.receive({ id: second.id, reply: { ok: false, error: 'Command plugin:window|close not allowed by ACL' } });
  p.receive({ id: first.id, reply: { ok: true, value: 'pong' } });
  assert.equal(await ping, 'pong');
  await assert.rejects(refused, (error) => error === 'Command plugin:window|close not allowed by ACL');
});

test('bytes travel as a byte array', () => {
  const p = page();
  // Made by the page, in the page's own realm.
  p.hook.invoke('ocr_image', vm.runInContext('new Uint8Array([0, 127, 255]).buffer', p.global));
  assert.deepEqual(p.lastCall().request.bytes, [0, 127, 255]);
  assert.equal('args' in p.lastCall().request, false);
});

test('events reach listeners only when sent to this document', () => {
  const p = page();
  const heard = [];
  const unlisten = p.hook.listen('deep-link://new-url', (event) => heard.push(event));
  p.receive({ document: p.document, event: 'deep-link://new-url', payload: ['tolvane://open/42'] });
  assert.equal(p.receive({ document: 'f00-', event: 'deep-link://new-url', payload: ['tolvane://evil'] }), false);
  p.receive({ document: p.document, event: 'other', payload: 1 });
  unlisten();
  p.receive({ document: p.document, event: 'deep-link://new-url', payload: ['tolvane://late'] });
  assert.deepEqual(JSON.parse(JSON.stringify(heard)), [{ event: 'deep-link://new-url', payload: ['tolvane://open/42'] }]);
  // The page's own messages are none of the hook's business.
  assert.equal(p.receive({ kind: 'page message' }), true);
});

test('a _blank link to the web, mail or phone opens through plugin:shell|open', () => {
  const p = page();
  assert.equal(p.clickListeners.length, 1);
  const click = (anchor) => {
    let prevented = false;
    const inner = { tagName: 'SPAN', parentElement: anchor };
    const before = p.posted.length;
    p.clickListeners[0]({ target: inner, preventDefault() { prevented = true; } });
    return { prevented, call: p.posted.length > before ? p.lastCall().request : null };
  };
  const cases = [
    { href: 'https://example.com/a', target: '_blank', opens: true },
    { href: 'tel:0123', target: '_blank', opens: true },
    { href: 'mailto:someone@example.com', target: '_blank', opens: true },
    { href: 'https://example.com/a', target: '', opens: false },
    { href: 'file:///c:/windows/win.ini', target: '_blank', opens: false },
    { href: '', target: '_blank', opens: false },
  ];
  for (const c of cases) {
    const outcome = click({ tagName: 'A', href: c.href, target: c.target, parentElement: null });
    assert.equal(outcome.prevented, c.opens, c.href);
    if (c.opens)
      assert.deepEqual(outcome.call, { token: TOKEN, cmd: 'plugin:shell|open', args: { path: c.href } });
    else
      assert.equal(outcome.call, null, c.href);
  }
});
