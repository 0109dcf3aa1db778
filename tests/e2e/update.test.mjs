// The installer download against real local servers: an https server with
// the development certificate, a CONNECT proxy, and the stand-in installer,
// run through tolvane-cmd (the whole command) and the download probe (one
// download with short time limits). Each test gets its own runtime
// directory, so the installer's fixed path is private to it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import { once } from 'node:events';
import { sign, createPrivateKey, generateKeyPairSync } from 'node:crypto';
import { mkdtemp, mkdir, readFile, writeFile, stat, chmod, rm } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { runProgram, buildDir } from './lib/display.mjs';
import { startApp, OWN } from './lib/app.mjs';

const cmd = `${buildDir}/tools/tolvane-cmd`;
const probe = `${buildDir}/tests/e2e/tolvane-download-probe`;
const fakeInstaller = `${buildDir}/tests/e2e/tolvane-fake-installer`;
const NAME = 'tolvane-setup-linux';
const testKey = createPrivateKey(await readFile(new URL('./fixtures/installer-test-key.pem', import.meta.url)));
const strangerKey = generateKeyPairSync('ed25519').privateKey;
const signed = (bytes, key = testKey) => sign(null, bytes, key);

// An https server on a free loopback port. routes maps a path to
// (req, res, server) => void; every request is recorded.
async function startServer(routes) {
  const tls = `${buildDir}/dev-tls`;
  const requests = [];
  const server = https.createServer(
    { key: await readFile(`${tls}/server.key`), cert: await readFile(`${tls}/server.pem`) },
    (req, res) => {
      requests.push({ method: req.method, path: req.url, headers: req.headers, rawHeaders: req.rawHeaders });
      const route = routes[req.url];
      if (route) return route(req, res);
      res.writeHead(404).end('not here');
    });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const base = `https://127.0.0.1:${server.address().port}`;
  return {
    base, requests, server,
    async close() { server.closeAllConnections(); server.close(); },
  };
}

const serve = (body, status = 200) => (req, res) => { res.writeHead(status).end(body); };
const redirect = (location) => (req, res) => { res.writeHead(302, { location }).end(); };

// A CONNECT proxy on loopback that records where it was asked to connect.
async function startProxy() {
  const tunnels = [];
  const proxy = http.createServer((req, res) => res.writeHead(405).end());
  proxy.on('connect', (req, client, head) => {
    tunnels.push(req.url);
    const [host, port] = req.url.split(':');
    const upstream = net.connect(Number(port), host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  proxy.listen(0, '127.0.0.1');
  await once(proxy, 'listening');
  return { url: `http://127.0.0.1:${proxy.address().port}`, tunnels, close() { proxy.closeAllConnections(); proxy.close(); } };
}

const PROXY_VARIABLES = ['HTTPS_PROXY', 'HTTP_PROXY', 'ALL_PROXY', 'NO_PROXY'];

// A private runtime directory and an environment without proxies.
async function sandbox(extra = {}) {
  const runtime = await mkdtemp(path.join(tmpdir(), 'tolvane-update-'));
  const env = { ...process.env };
  for (const name of PROXY_VARIABLES) { delete env[name]; delete env[name.toLowerCase()]; }
  Object.assign(env, { XDG_RUNTIME_DIR: runtime, TOLVANE_FAKE_INSTALLER_REPORT: path.join(runtime, 'report.txt') }, extra);
  const target = path.join(runtime, 'tolvane-update', NAME);
  return {
    env, runtime, target,
    async reports() {
      const text = await readFile(env.TOLVANE_FAKE_INSTALLER_REPORT, 'utf8').catch(() => '');
      return text.split('\n').filter(Boolean).map((line) => Object.fromEntries(line.split(' ').map((kv) => kv.split('='))));
    },
    // The installer's reports, once it has written one.
    async started() {
      for (const deadline = Date.now() + 60000; Date.now() < deadline;) {
        const reports = await this.reports();
        if (reports.length) return reports;
        await sleep(50);
      }
      throw new Error('the installer never reported');
    },
    async existing(content) {
      await mkdir(path.dirname(target), { mode: 0o700, recursive: true });
      await writeFile(target, content);
    },
  };
}

const install = (box, url) => runProgram(cmd, ['download_and_run_installer', JSON.stringify({ url })], { env: box.env });
const download = (box, url, headMs = 1000, stallMs = 1000) => runProgram(probe, [url, String(headMs), String(stallMs)], { env: box.env });
const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

describe('installer download', () => {
  let installer;
  let held = Promise.resolve();
  let srv;
  const html = Buffer.from('<!doctype html><title>Service unavailable</title>\n');
  const script = Buffer.from('#!/bin/sh\necho "argc=$# script=yes" >> "$TOLVANE_FAKE_INSTALLER_REPORT"\n');

  before(async () => {
    installer = await readFile(fakeInstaller);
    const routes = {
      '/setup': serve(installer), '/setup.sig': serve(signed(installer)),
      '/': serve(installer), '/.sig': serve(signed(installer)),
      '/page': serve(html), '/page.sig': serve(signed(html)),
      '/script': serve(script), '/script.sig': serve(signed(script)),
      '/missing-sig': serve(installer),
      '/stranger': serve(installer), '/stranger.sig': serve(signed(installer, strangerKey)),
      '/short-sig': serve(installer), '/short-sig.sig': serve(signed(installer).subarray(0, 63)),
      '/to-http': redirect('http://127.0.0.1:9/setup'),
      '/created': serve('', 201), '/created.sig': serve(signed(Buffer.alloc(0))),
      '/teapot': serve('short and stout', 418), '/odd-status': serve('?', 599),
      // Head, part of the body, then silence for longer than the limit.
      // Silent far longer than the client's limit, so only the client's
      // own limit can end these (the server closes them at the end).
      '/stall-body': (req, res) => {
        res.writeHead(200, { 'content-length': String(installer.length) });
        res.write(installer.subarray(0, 1000));
        setTimeout(() => res.destroy(), 60000).unref();
      },
      '/stall-head': (req, res) => { setTimeout(() => res.destroy(), 60000).unref(); },
      // The body in two halves, two seconds apart.
      '/slow': (req, res) => {
        res.writeHead(200);
        res.write(installer.subarray(0, 4096));
        setTimeout(() => res.end(installer.subarray(4096)), 2000);
      },
      '/slow.sig': serve(signed(installer)),
      // The first half, then the rest only once the test lets it go.
      '/held': (req, res) => {
        res.writeHead(200);
        res.write(installer.subarray(0, 4096));
        held.then(() => res.end(installer.subarray(4096)));
      },
      '/held.sig': serve(signed(installer)),
    };
    // /hop/N redirects to /hop/N-1 (by a relative address), /hop/0 to the
    // installer: N + 1 redirects in a row.
    for (let n = 0; n <= 10; n++) routes[`/hop/${n}`] = redirect(n ? `/hop/${n - 1}` : '/setup');
    routes['/hop/9.sig'] = serve(signed(installer));
    srv = await startServer(routes);
  });
  after(async () => { await srv?.close(); });

  test('a signed installer replaces the old file and starts without arguments', async () => {
    const box = await sandbox();
    await box.existing('old installer');
    const url = `${srv.base}/setup`;
    const requestsBefore = srv.requests.length;
    const result = await install(box, url);
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr }, { code: 0, stdout: 'null\n', stderr: '' });
    assert.deepEqual(await readFile(box.target), installer);
    assert.equal((await stat(box.target)).mode & 0o777, 0o700);
    assert.equal((await stat(path.dirname(box.target))).mode & 0o777, 0o700);
    const [report] = await box.started();
    assert.equal(report.argc, '1');
    assert.equal(report.cwd, process.cwd());
    assert.equal(report.stderr, 'open');
    // Only accept besides host: no user agent, no accept-encoding.
    const seen = srv.requests.slice(requestsBefore);
    assert.deepEqual(seen.map((r) => [r.method, r.path]), [['GET', '/setup'], ['GET', '/setup.sig']]);
    for (const r of seen) assert.deepEqual(r.rawHeaders, ['Host', `127.0.0.1:${srv.server.address().port}`, 'accept', '*/*']);
  });

  test('an address without a path has its signature at /.sig on the same host', async () => {
    const box = await sandbox();
    const requestsBefore = srv.requests.length;
    const result = await install(box, srv.base);
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr }, { code: 0, stdout: 'null\n', stderr: '' });
    assert.deepEqual(srv.requests.slice(requestsBefore).map((r) => [r.method, r.path]), [['GET', '/'], ['GET', '/.sig']]);
    assert.equal((await box.started()).length, 1);
  });

  test('failures before the file is written leave the old file alone', async () => {
    const port = srv.server.address().port;
    const cases = [
      [`${srv.base}/nothing`, `HTTP 404 Not Found for ${srv.base}/nothing`],
      [`${srv.base}/teapot`, `HTTP 418 I'm a teapot for ${srv.base}/teapot`],
      [`${srv.base}/odd-status`, `HTTP 599 <unknown status code> for ${srv.base}/odd-status`],
      [`${srv.base}/hop/10`, `GET ${srv.base}/hop/10: error following redirect for url (https://127.0.0.1:${port}/setup)`],
      [`${srv.base}/to-http`, `GET ${srv.base}/to-http: error following redirect for url (http://127.0.0.1:9/setup)`],
      ['https://127.0.0.1:1/setup', 'GET https://127.0.0.1:1/setup: error sending request for url (https://127.0.0.1:1/setup)'],
      ['HTTPS://Localhost:1', 'GET HTTPS://Localhost:1: error sending request for url (https://localhost:1/)'],
      ['https://', 'GET https://: builder error'],
    ];
    for (const [url, error] of cases) {
      const box = await sandbox();
      await box.existing('old installer');
      const result = await install(box, url);
      assert.deepEqual({ code: result.code, stderr: result.stderr }, { code: 1, stderr: `${error}\n` }, url);
      assert.equal(await readFile(box.target, 'utf8'), 'old installer', url);
      assert.deepEqual(await box.reports(), [], url);
    }
  });

  test('ten redirects in a row are followed', async () => {
    const box = await sandbox();
    const result = await download(box, `${srv.base}/hop/9`);
    assert.deepEqual({ code: result.code, stdout: result.stdout, stderr: result.stderr }, { code: 0, stdout: `${box.target}\n`, stderr: '' });
    assert.deepEqual(await readFile(box.target), installer);
  });

  test('an http address is refused before any request, and nothing is touched', async () => {
    const box = await sandbox();
    const before = srv.requests.length;
    for (const url of [`http://127.0.0.1:${srv.server.address().port}/setup`, 'ftp://127.0.0.1/setup']) {
      const result = await install(box, url);
      assert.deepEqual({ code: result.code, stderr: result.stderr },
        { code: 1, stderr: `the installer address must use https: ${url}\n` });
    }
    assert.equal(srv.requests.length, before);
    await assert.rejects(stat(path.dirname(box.target)));
  });

  test('nothing runs without the publisher\'s signature', async () => {
    const cases = [
      ['missing-sig', `installer signature: HTTP 404 Not Found for ${srv.base}/missing-sig.sig`],
      ['stranger', `installer signature: the download from ${srv.base}/stranger is not signed with the publisher's key; it was not started`],
      ['short-sig', `installer signature: ${srv.base}/short-sig.sig is not an Ed25519 signature (64 bytes)`],
    ];
    for (const [name, error] of cases) {
      const box = await sandbox();
      await box.existing('an earlier installer');
      await chmod(box.target, 0o700);
      const result = await install(box, `${srv.base}/${name}`);
      assert.deepEqual({ code: result.code, stderr: result.stderr }, { code: 1, stderr: `${error}\n` }, name);
      assert.deepEqual(await box.reports(), [], name);
      assert.equal((await stat(box.target)).mode & 0o111, 0, `${name}: not made executable`);
    }
  });

  test('an installer that is a script runs through its interpreter', async () => {
    const box = await sandbox();
    const result = await install(box, `${srv.base}/script`);
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(await box.started(), [{ argc: '0', script: 'yes' }]);
  });

  test('a signed body that is not a program fails at the launch with the OS text', async () => {
    const box = await sandbox();
    const result = await install(box, `${srv.base}/page`);
    assert.deepEqual({ code: result.code, stderr: result.stderr },
      { code: 1, stderr: `spawn installer (${box.target}): Exec format error (os error 8)\n` });
    assert.deepEqual(await readFile(box.target), html);
  });

  test('an empty successful body is written and fails at the launch', async () => {
    const box = await sandbox();
    await box.existing('old installer');
    const result = await install(box, `${srv.base}/created`);
    assert.equal(result.stderr, `spawn installer (${box.target}): Exec format error (os error 8)\n`);
    assert.equal((await readFile(box.target)).length, 0);
  });

  test('a target that cannot be written fails at the create step', async () => {
    const box = await sandbox();
    await mkdir(box.target, { recursive: true, mode: 0o700 });
    const result = await install(box, `${srv.base}/setup`);
    assert.deepEqual({ code: result.code, stderr: result.stderr },
      { code: 1, stderr: `create ${box.target}: Is a directory (os error 21)\n` });
    assert.deepEqual(await box.reports(), []);
  });

  test('a FIFO at the installer name fails at the create step and keeps nothing locked', async () => {
    const box = await sandbox();
    await mkdir(path.dirname(box.target), { mode: 0o700, recursive: true });
    execFileSync('mkfifo', ['-m', '600', box.target]);
    const result = await install(box, `${srv.base}/setup`);
    assert.deepEqual({ code: result.code, stderr: result.stderr },
      { code: 1, stderr: `create ${box.target}: not a regular file; remove it and try again\n` });
    assert.ok((await stat(box.target)).isFIFO(), 'left as it was');
    assert.deepEqual(await box.reports(), []);
    // The failed call held the lock only while it ran.
    await rm(box.target);
    const next = await install(box, `${srv.base}/setup`);
    assert.deepEqual({ code: next.code, stderr: next.stderr }, { code: 0, stderr: '' });
  });

  test('a running installer is not disturbed by the next download', async () => {
    const box = await sandbox({ TOLVANE_FAKE_INSTALLER_STAY_MS: '4000' });
    assert.equal((await install(box, `${srv.base}/setup`)).code, 0);
    const [running] = await box.started();
    assert.ok(alive(Number(running.pid)));
    const second = await install(box, `${srv.base}/setup`);
    assert.deepEqual({ code: second.code, stderr: second.stderr },
      { code: 1, stderr: `create ${box.target}: Text file busy (os error 26)\n` });
    assert.ok(alive(Number(running.pid)), 'the first installer still runs');
    assert.equal((await box.reports()).length, 1);
    assert.deepEqual(await readFile(box.target), installer);
  });

  test('a second call while one downloads fails at once', async () => {
    const box = await sandbox();
    let release;
    held = new Promise((resolve) => { release = resolve; });
    const first = download(box, `${srv.base}/held`, 60000, 60000);
    // The lock is taken before the request goes out.
    for (const deadline = Date.now() + 60000; !srv.requests.some((r) => r.path === '/held');) {
      if (Date.now() > deadline) throw new Error('the first download never asked');
      await sleep(20);
    }
    // The first download cannot end before release(): the second call
    // ends without waiting for it.
    const second = await install(box, `${srv.base}/setup`);
    release();
    assert.deepEqual({ code: second.code, stderr: second.stderr },
      { code: 1, stderr: `create ${box.target}: another download of the installer is in progress\n` });
    const done = await first;
    assert.equal(done.code, 0, done.stderr);
    assert.deepEqual(await readFile(box.target), installer);
  });

  test('a server that stalls longer than the limit fails the download', async () => {
    const box = await sandbox();
    const cases = [
      ['stall-head', `GET ${srv.base}/stall-head: error sending request for url (${srv.base}/stall-head)`],
      ['stall-body', `write ${box.target}: request or response body error for url (${srv.base}/stall-body)`],
    ];
    for (const [name, error] of cases) {
      const started = Date.now();
      const result = await download(box, `${srv.base}/${name}`, 1000, 1000);
      const took = Date.now() - started;
      assert.deepEqual({ code: result.code, stderr: result.stderr }, { code: 1, stderr: `${error}\n` }, name);
      assert.ok(took >= 1000 && took < 60000, `${name} failed after ${took} ms`);
    }
  });

  test('proxies come from the environment', async () => {
    const proxy = await startProxy();
    try {
      const port = srv.server.address().port;
      const cases = [
        [{ HTTPS_PROXY: proxy.url }, true],
        [{ https_proxy: proxy.url }, true],
        [{ ALL_PROXY: proxy.url }, true],
        [{ all_proxy: proxy.url }, true],
        [{ HTTPS_PROXY: proxy.url, NO_PROXY: '127.0.0.1' }, false],
        [{ https_proxy: proxy.url, no_proxy: '127.0.0.1' }, false],
      ];
      for (const [variables, proxied] of cases) {
        const label = JSON.stringify(variables);
        proxy.tunnels.length = 0;
        const box = await sandbox(variables);
        const result = await download(box, `${srv.base}/setup`, 5000, 5000);
        assert.equal(result.code, 0, `${label}: ${result.stderr}`);
        assert.deepEqual(proxy.tunnels, proxied ? [`127.0.0.1:${port}`, `127.0.0.1:${port}`] : [], label);
      }
    } finally {
      proxy.close();
    }
  });
});

describe('installer update from the page', () => {
  test('the page gets null first, then the program exits 0 about half a second after the installer started', async () => {
    const installer = await readFile(fakeInstaller);
    const srv = await startServer({ '/setup': serve(installer), '/setup.sig': serve(signed(installer)) });
    const box = await sandbox();
    const app = await startApp({ extraEnv: { XDG_RUNTIME_DIR: box.runtime, TOLVANE_FAKE_INSTALLER_REPORT: box.env.TOLVANE_FAKE_INSTALLER_REPORT } });
    try {
      await app.waitForPage(OWN);
      const exitedAt = app.exited.then((status) => ({ ...status, at: Date.now() }));
      const answer = await app.invoke(OWN, 'download_and_run_installer', { url: `${srv.base}/setup` });
      const answeredAt = Date.now();
      assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: null });
      const exit = await Promise.race([exitedAt, sleep(120000, null, { ref: false }).then(() => ({ code: 'timeout' }))]);
      assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: 0, signal: null });
      assert.ok(exit.at >= answeredAt, 'answered before the exit');
      const [report] = await box.started();
      const delay = exit.at - Number(report.ms);
      // Not before the delay; how much later depends on the machine's load.
      assert.ok(delay >= 450, `exit ${delay} ms after the installer started`);
    } finally {
      await app.stop();
      await srv.close();
    }
  });
});
