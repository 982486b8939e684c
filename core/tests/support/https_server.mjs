// A scripted HTTPS server on 127.0.0.1 for the update tests, with its own certificate
// authority (made with the openssl tool): clients trust it through CURL_CA_BUNDLE.
//
// The first path segment names a scenario; the rest of the path is free, so one server
// serves every case of a test run (a client's base address is
// https://127.0.0.1:<port>/<scenario>). Scenarios:
//   { status: 200, body: 'text' }              an answer (bodyBase64 / file: the bytes);
//                                              "{{origin}}" in a body is the server's
//                                              own https://127.0.0.1:<port>
//   { hang: true }                             reads the request and never answers
//   { redirects: 11, final: { ...scenario } }  a chain of 302s, then the final answer
// Every request is counted per scenario and recorded with its User-Agent.
//
// As a program (for the native tests): node https_server.mjs <scenarios.json> <folder>
// prints "READY <port> <ca file>" and then one "REQUEST <scenario> <path> <user agent>"
// line per request.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** Makes a CA and a server certificate for 127.0.0.1 and localhost in `dir`. */
export function makeCertificates(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const f = (name) => path.join(dir, name);
  const run = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '2', '-subj', '/CN=corvane test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', ...ec, '-keyout', f('server.key'), '-out', f('server.csr'), '-subj', '/CN=127.0.0.1');
  fs.writeFileSync(f('server.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n');
  run('x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-out', f('server.pem'), '-days', '2', '-extfile', f('server.ext'));
  return { ca: f('ca.pem'), key: f('server.key'), cert: f('server.pem') };
}

function bodyOf(scenario, origin) {
  if (scenario.file !== undefined) return fs.readFileSync(scenario.file);
  if (scenario.bodyBase64 !== undefined) return Buffer.from(scenario.bodyBase64, 'base64');
  return Buffer.from((scenario.body ?? '').replaceAll('{{origin}}', origin));
}

/**
 * Starts the server; resolves to { port, ca, base(name), count(name), requests, setScenario, close }.
 * `scenarios` may be changed later through setScenario(name, scenario).
 */
export async function startHttpsServer(scenarios, dir, onRequest = () => {}) {
  const certs = makeCertificates(dir);
  const table = { ...scenarios };
  const requests = [];
  const hanging = new Set();
  const server = https.createServer({ key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) }, (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const parts = url.pathname.split('/');
    const name = parts[1] ?? '';
    const record = { scenario: name, path: url.pathname, userAgent: req.headers['user-agent'] ?? '', accept: req.headers.accept ?? '' };
    requests.push(record);
    onRequest(record);
    let scenario = table[name];
    if (!scenario) {
      res.writeHead(404).end('no such scenario');
      return;
    }
    if (scenario.redirects !== undefined) {
      // /<name>/hop/<k>/<rest...>: k hops taken so far.
      const hop = parts[2] === 'hop' ? Number(parts[3]) : 0;
      const rest = parts[2] === 'hop' ? parts.slice(4).join('/') : parts.slice(2).join('/');
      if (hop < scenario.redirects) {
        res.writeHead(302, { Location: `/${name}/hop/${hop + 1}/${rest}` }).end();
        return;
      }
      scenario = scenario.final;
    }
    if (scenario.hang) {
      hanging.add(res);
      return;
    }
    const body = bodyOf(scenario, `https://127.0.0.1:${server.address().port}`);
    res.writeHead(scenario.status ?? 200, { 'Content-Type': scenario.contentType ?? 'application/json', 'Content-Length': body.length });
    res.end(body);
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve, reject) => {
    server.once('listening', resolve);
    server.once('error', reject);
  });
  const { port } = server.address();
  return {
    port,
    ca: certs.ca,
    requests,
    base: (name) => `https://127.0.0.1:${port}/${name}`,
    count: (name) => requests.filter((r) => r.scenario === name).length,
    setScenario: (name, scenario) => {
      table[name] = scenario;
    },
    close: () =>
      new Promise((resolve) => {
        for (const res of hanging) res.destroy();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [scenarioFile, dir] = process.argv.slice(2);
  const scenarios = JSON.parse(fs.readFileSync(scenarioFile, 'utf8'));
  const server = await startHttpsServer(scenarios, dir, (r) =>
    process.stdout.write(`REQUEST ${r.scenario} ${r.path} ${r.userAgent}\n`),
  );
  process.stdout.write(`READY ${server.port} ${server.ca}\n`);
  // Ends with its parent: stdin closes when the test process goes away.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
