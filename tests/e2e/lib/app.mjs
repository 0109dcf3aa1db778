// Starts the real program against the development front end (test mode) on a
// private display, and drives its pages through the front end's test channel.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer } from '../../../dev/frontend/server.mjs';
import { startDisplay, buildDir } from './display.mjs';

const run = promisify(execFile);
export const PORT = 47443;
export const OWN = `https://localhost:${PORT}/`;
export const OVERLAY = `${OWN}overlay/`;
export const FOREIGN = `https://127.0.0.1:${PORT}/`;

export async function x11(env, program, args) {
  const { stdout } = await run(program, args, { env });
  return stdout;
}

// Ids of the windows whose title matches the pattern. xdotool ends with 1
// and says nothing when none matches; any other failure (a window destroyed
// while it walks the tree ends it with an X error) is not an answer, so the
// search runs again.
export async function findWindows(env, pattern, { visibleOnly = false } = {}) {
  const args = ['search', ...(visibleOnly ? ['--onlyvisible'] : []), '--name', pattern];
  const deadline = Date.now() + 60000;
  for (;;) {
    try {
      return (await x11(env, 'xdotool', args)).trim().split('\n').filter(Boolean);
    } catch (e) {
      if (e.code === 1 && !e.stdout?.trim() && !e.stderr?.trim()) return [];
      if (Date.now() > deadline) throw new Error(`xdotool ${args.join(' ')}: ${e.stderr || e.message}`);
    }
    await sleep(100);
  }
}

export async function startApp({ args = [], extraEnv = {}, display, server: sharedServer, program } = {}) {
  const screen = display ?? await startDisplay();
  let server;
  try {
    server = sharedServer ?? await startServer({ port: PORT, tlsDir: `${buildDir}/dev-tls`, test: true });
  } catch (e) {
    // A display left running keeps the test process alive for good.
    if (!display) await screen.stop();
    throw e;
  }
  const env = { ...screen.env, ...extraEnv };
  const child = spawn(program ?? `${buildDir}/src/app/tolvane`, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', () => {});
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));

  const app = {
    env, child, exited, display: screen, server,
    get stderr() { return stderr; },
    // Runs a command from the page at this address; resolves with
    // { ok, value | error, ms }.
    invoke(page, cmd, args = {}) { return server.channel.send(page, { kind: 'invoke', cmd, args }); },
    evaluate(page, code) { return server.channel.send(page, { kind: 'eval', code }); },
    async waitForPage(page, timeoutMs = 120000) {
      const deadline = Date.now() + timeoutMs;
      while (!server.channel.seen.has(page)) {
        if (child.exitCode !== null) throw new Error(`program exited: ${child.exitCode}\n${stderr}`);
        if (Date.now() > deadline) throw new Error(`page ${page} never came up\n${stderr}`);
        await sleep(50);
      }
    },
    // X11 window id of the window with exactly this title.
    async windowId(title, { visibleOnly = false } = {}) {
      const deadline = Date.now() + 120000;
      for (;;) {
        const out = await findWindows(env, `^${title}$`, { visibleOnly });
        if (out.length) return out[out.length - 1];
        if (Date.now() > deadline) throw new Error(`no window titled ${title}\n${stderr}`);
        await sleep(100);
      }
    },
    async state(id) { return x11(env, 'xprop', ['-id', id, '_NET_WM_STATE', 'WM_STATE']); },
    async geometry(id) {
      const out = await x11(env, 'xdotool', ['getwindowgeometry', '--shell', id]);
      return Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await Promise.race([exited, sleep(5000, null, { ref: false })]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      if (!sharedServer) await server.close();
      if (!display) await screen.stop();
    },
  };
  return app;
}

// Polls fn until it returns a truthy value. The limit only ends a wait for
// something that never comes; a slow machine just polls longer.
export async function eventually(fn, { timeoutMs = 60000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${last}`);
    await sleep(100);
  }
}
