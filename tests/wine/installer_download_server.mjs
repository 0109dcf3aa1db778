// The local https server of the Windows installer-download test: serves the
// signed, unsigned and foreign-signed stand-in installers and the failure
// cases, runs a CONNECT proxy beside it (its tunnels are listed at
// /proxy-log), prints "port N PROXY_PORT" once both listen, and ends with its
// standard input.
//
// usage: node installer_download_server.mjs TLS_DIR FIXTURE_DIR
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { readFileSync } from 'node:fs';

const [tlsDir, fixtureDir] = process.argv.slice(2);
const file = (name) => readFileSync(`${fixtureDir}/${name}`);
const installers = {
  '/setup.exe': file('probe-signed.exe'),
  '/unsigned.exe': file('probe-unsigned.exe'),
  '/foreign.exe': file('probe-foreign.exe'),
};

const tunnels = [];
const routes = {
  '/proxy-log': (req, res) => res.writeHead(200).end(JSON.stringify(tunnels)),
  '/headers': (req, res) => res.writeHead(200).end(JSON.stringify(req.headers)),
  '/missing.exe': (req, res) => res.writeHead(404).end('not here'),
  '/teapot.exe': (req, res) => res.writeHead(599).end(),
  '/to-http.exe': (req, res) => res.writeHead(302, { location: 'http://localhost:9/setup.exe' }).end(),
  '/relative.exe': (req, res) => res.writeHead(301, { location: 'setup.exe' }).end(),
  '/stall-head.exe': (req, res) => setTimeout(() => res.destroy(), 10000),
  '/stall-body.exe': (req, res) => {
    const body = installers['/setup.exe'];
    res.writeHead(200, { 'content-length': String(body.length) });
    res.write(body.subarray(0, 1000));
    setTimeout(() => res.destroy(), 10000);
  },
};

const server = https.createServer(
  { cert: readFileSync(`${tlsDir}/server.pem`), key: readFileSync(`${tlsDir}/server.key`) },
  (req, res) => {
    // One request per connection: Wine pools connections across sessions,
    // which would hide whether a request went through the proxy.
    res.setHeader('connection', 'close');
    // Wine's client keeps the absolute form of the address in requests it
    // sends through a proxy tunnel; the path is what matters here.
    const path = new URL(req.url, 'https://localhost').pathname;
    // /hop/N redirects to /hop/N-1 and /hop/0 to the installer: N + 1 redirects.
    const hop = /^\/hop\/(\d+)$/.exec(path);
    if (hop) {
      const n = Number(hop[1]);
      res.writeHead(302, { location: n === 0 ? '/setup.exe' : `/hop/${n - 1}` }).end();
      return;
    }
    if (routes[path]) return routes[path](req, res);
    const body = installers[path];
    if (!body) return res.writeHead(404).end();
    res.writeHead(200, { 'content-length': String(body.length) });
    res.end(body);
  });
const proxy = http.createServer((req, res) => res.writeHead(405).end());
proxy.on('connect', (req, client, head) => {
  tunnels.push(req.url);
  const [host, port] = req.url.split(':');
  const upstream = net.connect(Number(port), host === 'localhost' ? '127.0.0.1' : host, () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});
server.listen(0, '127.0.0.1', () => proxy.listen(0, '127.0.0.1',
  () => console.log(`port ${server.address().port} ${proxy.address().port}`)));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
