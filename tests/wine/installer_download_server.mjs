// The local https server of the Windows installer-download test: serves the
// signed, unsigned and foreign-signed stand-in installers and the failure
// cases, prints "port N" once it listens, and ends with its standard input.
//
// usage: node installer_download_server.mjs TLS_DIR FIXTURE_DIR
import https from 'node:https';
import { readFileSync } from 'node:fs';

const [tlsDir, fixtureDir] = process.argv.slice(2);
const file = (name) => readFileSync(`${fixtureDir}/${name}`);
const installers = {
  '/setup.exe': file('probe-signed.exe'),
  '/unsigned.exe': file('probe-unsigned.exe'),
  '/foreign.exe': file('probe-foreign.exe'),
};

const routes = {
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
    const path = req.url.split('?')[0];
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
    // What the client sent besides the host, for the header test.
    res.writeHead(200, { 'content-length': String(body.length), 'x-request-headers': JSON.stringify(req.headers) });
    res.end(body);
  });
server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
