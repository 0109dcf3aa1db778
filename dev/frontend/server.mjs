// The local https server of the development front end. Serves the pages in
// public/ and, in test mode, a driver the end-to-end tests use to make the
// pages call commands.
//
//   node dev/frontend/server.mjs --port 47443 --tls build/linux/dev-tls
import https from 'node:https';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const publicDir = path.join(here, 'public');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json' };

// Test channel: per page address, a queue of jobs and the page's waiting poll.
// Each poll says which job the page got last: a job handed to a poll the
// page no longer reads (its request dropped while the server still held it)
// goes back to the front of the queue instead of being lost.
class TestChannel {
  constructor() {
    this.queues = new Map();
    this.waiters = new Map();
    this.pending = new Map();
    this.delivered = new Map(); // per page, jobs handed out and not yet confirmed
    this.nextId = 1;
    this.seen = new Set();
    this.log = [];
    this.beacons = [];
  }
  queue(page) {
    if (!this.queues.has(page)) this.queues.set(page, []);
    return this.queues.get(page);
  }
  deliver(page, message, respond) {
    if (!this.delivered.has(page)) this.delivered.set(page, new Map());
    this.delivered.get(page).set(message.id, message);
    respond(message);
  }
  send(page, job) {
    const id = this.nextId++;
    const message = { id, ...job };
    return new Promise((resolve) => {
      // A page that never answers fails the job instead of hanging a test.
      const timer = setTimeout(() => {
        if (this.pending.delete(id)) resolve({ id, ok: false, error: `no answer from ${page}`, ms: 20000 });
      }, 20000);
      this.pending.set(id, (result) => { clearTimeout(timer); resolve(result); });
      const waiter = this.waiters.get(page);
      if (waiter) { this.waiters.delete(page); this.deliver(page, message, waiter); } else this.queue(page).push(message);
    });
  }
  next(page, respond, connection, got = 0) {
    this.seen.add(page);
    const queue = this.queue(page);
    // Jobs up to `got` reached the page; later ones handed out before this
    // poll did not, and are handed out again.
    const handed = this.delivered.get(page);
    if (handed) {
      const lost = [...handed.values()].filter((m) => m.id > got && this.pending.has(m.id));
      handed.clear();
      queue.unshift(...lost);
    }
    if (queue.length) { this.deliver(page, queue.shift(), respond); return; }
    const previous = this.waiters.get(page);
    if (previous) previous({ kind: 'none' });
    const timer = setTimeout(() => { if (this.waiters.get(page) === wrapped) { this.waiters.delete(page); respond({ kind: 'none' }); } }, 20000);
    const wrapped = (message) => { clearTimeout(timer); respond(message); };
    this.waiters.set(page, wrapped);
    // A document that went away (navigation, reload) leaves its poll behind:
    // forget it, so the next job waits for the page's new document.
    connection.on('close', () => {
      if (this.waiters.get(page) === wrapped) { this.waiters.delete(page); clearTimeout(timer); }
    });
  }
  result(body) {
    const resolve = this.pending.get(body.id);
    if (resolve) { this.pending.delete(body.id); resolve(body); }
  }
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    let data = '';
    request.on('data', (chunk) => { data += chunk; if (data.length > 64 << 20) reject(new Error('too large')); });
    request.on('end', () => resolve(data));
    request.on('error', reject);
  });
}

export async function startServer({ port = 47443, tlsDir, test = false } = {}) {
  const channel = test ? new TestChannel() : null;
  // Test mode: paths whose answers wait until the test releases them (a slow
  // front end).
  const holds = new Map();
  const makeServer = () => https.createServer({
    key: readFileSync(path.join(tlsDir, 'server.key')),
    cert: readFileSync(path.join(tlsDir, 'server.pem')),
  }, async (request, response) => {
    const url = new URL(request.url, 'https://localhost');
    try {
      if (channel && url.pathname === '/__test/next') {
        channel.next(url.searchParams.get('page'), (message) => {
          response.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
          response.end(JSON.stringify(message));
        }, response, Number(url.searchParams.get('got') ?? 0));
        return;
      }
      if (channel && url.pathname === '/__test/driver.js') {
        response.writeHead(200, { 'content-type': TYPES['.js'], 'cache-control': 'no-store' });
        response.end(await readFile(path.join(here, 'test-driver.js')));
        return;
      }
      if (channel && url.pathname === '/__test/beacon' && request.method === 'POST') {
        // What a page reports on its own (e.g. while it cannot poll).
        channel.beacons.push(JSON.parse(await readBody(request)));
        response.writeHead(204);
        response.end();
        return;
      }
      if (channel && url.pathname === '/__test/result' && request.method === 'POST') {
        channel.result(JSON.parse(await readBody(request)));
        response.writeHead(204);
        response.end();
        return;
      }
      if (channel && holds.has(url.pathname)) await holds.get(url.pathname).released;
      let file = path.normalize(path.join(publicDir, decodeURIComponent(url.pathname)));
      if (!file.startsWith(publicDir)) { response.writeHead(403); response.end(); return; }
      if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
      let body = await readFile(file);
      const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
      if (channel && type.startsWith('text/html')) {
        body = Buffer.from(body.toString().replace('</head>', '<script src="/__test/driver.js"></script></head>'));
      }
      response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
      response.end(body);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
    }
  });
  // Loopback only, IPv4 and (where the machine has it) IPv6, so "localhost"
  // works whichever address the webview tries first.
  const servers = [];
  for (const host of ['127.0.0.1', '::1']) {
    const server = makeServer();
    try {
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, resolve);
      });
      servers.push(server);
    } catch (error) {
      if (host === '127.0.0.1') throw error;
    }
  }
  return {
    channel,
    // Holds the answers for one path until the returned function is called.
    hold(pathname) {
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      holds.set(pathname, { released });
      return () => { holds.delete(pathname); release(); };
    },
    close: () => Promise.all(servers.map((server) => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    }))),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : fallback; };
  const port = Number(option('--port', '47443'));
  const tlsDir = option('--tls', path.join(here, '../../build/linux/dev-tls'));
  await startServer({ port, tlsDir });
  console.log(`development front end on https://localhost:${port}/`);
}
