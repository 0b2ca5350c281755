// Memory of the local server after a storm of large stored values: qv-server takes writes of 1 to 10 MiB
// app-storage values through its MCP endpoint (the official TypeScript client, several at once), then
// stands idle; its resident memory when idle before, at the peak, and when it has settled is set beside
// the same figures of a peer on the official TypeScript SDK's server (node) that writes each value to a
// file (and refuses values over 1 MiB as ours does). The slowest refusal of a value over the limit is
// reported for both as well.
// The ratio is the peer's settled resident memory over ours (higher is better).
//   node large_values.mjs --server QV_SERVER [--writes N] [--settle SECONDS]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules/@modelcontextprotocol/sdk'))) {
  console.error('npm install has not run in ' + here);
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const serverProgram = opt('--server');
const writes = Number(opt('--writes', 80));
const settleSeconds = Number(opt('--settle', 30));
const clients = 4;
if (!serverProgram) {
  console.error('usage: node large_values.mjs --server QV_SERVER [--writes N] [--settle SECONDS]');
  process.exit(2);
}
const MiB = 1 << 20;
const limit = 1 << 20;  // the largest stored value
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function rssOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = /VmRSS:\s+(\d+) kB/.exec(status);
  return m ? Number(m[1]) / 1024 : 0;
}

function startProgram(argv, env = {}) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const first = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (c) => reject(new Error(`${argv[0]} exited ${c}: ${stderr}`)));
  });
  return { child, first, exited: new Promise((r) => child.once('exit', (c) => r(c))) };
}

async function connect(url, token) {
  const client = new Client({ name: 'large-values', version: '1.0.0' });
  const headers = token ? { Authorization: `Bearer ${token}` } : {};
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } }));
  return client;
}

const definition = {
  id: 'big-notes', name: '큰 메모', requires: { blocks: 40, modules: { storage: 1 } },
  // One entry per client, so that the writes of one never find another's in between.
  storage: { entries: [0, 1, 2, 3].map((n) => ({ id: `blob${n}`, key: `blob${n}`, collection: false, kind: 'json', label: `큰 값 ${n}`,
                                                 presentation: 'hidden', schema: { type: 'string' }, default: '' })) },
  ui: { type: 'text', value: 'x' },
};

// One side's run: idle, the storm, the refusals, the settling.
async function run(name, pid, urls, token) {
  const sessions = [];
  for (let i = 0; i < clients; ++i) sessions.push(await connect(urls, token));
  const call = async (client, tool, a) => {
    const r = await client.callTool({ name: tool, arguments: a });
    return r;
  };
  if (name === 'ours') {
    const up = await call(sessions[0], 'upload_app', { definition, open: false });
    if (up.isError) throw new Error(`upload_app: ${up.content[0].text}`);
  }
  await sleep(500);
  const idle = rssOf(pid);
  let peak = idle;
  const sampler = setInterval(() => { peak = Math.max(peak, rssOf(pid)); }, 50);
  // The storm: every other value fits (just under the 1 MiB limit of a stored value), the others are
  // of 1 to 10 MiB and are refused; each refusal is timed.
  let next = 0, failed = 0;
  const refusalMs = [];
  const revisions = [];
  await Promise.all(sessions.map(async (client, n) => {
    for (let i = next++; i < writes; i = next++) {
      const fits = i % 2 === 0;
      const size = fits ? limit - 16 : (1 + (i % 10)) * MiB;
      const t = performance.now();
      const write = { app_id: definition.id, entry_id: `blob${n}`, content: String.fromCharCode(97 + (i % 26)).repeat(size) };
      if (revisions[n]) write.expected_revision = revisions[n];  // an overwrite names the value it replaces
      const r = await call(client, 'write_app_storage', write);
      if (!r.isError) revisions[n] = JSON.parse(r.content[0].text).revision ?? 'written';
      if (!fits) refusalMs.push(performance.now() - t);
      if (Boolean(r.isError) === fits && !failed++) console.error(`${name}: write ${i} of ${size} bytes: ${r.content[0]?.text}`);
    }
  }));
  clearInterval(sampler);
  peak = Math.max(peak, rssOf(pid));
  for (const c of sessions) await c.close().catch(() => {});
  let settled = rssOf(pid);
  for (let waited = 0; waited < settleSeconds * 1000; waited += 500) {
    await sleep(500);
    settled = Math.min(settled, rssOf(pid));
  }
  const worst = Math.max(...refusalMs);
  console.log(`${name}: idle ${idle.toFixed(0)} MiB, peak ${peak.toFixed(0)} MiB, settled ${settled.toFixed(0)} MiB ` +
              `after ${settleSeconds} s; slowest refusal ${worst.toFixed(0)} ms; ${failed} unexpected outcome(s)`);
  return { idle, peak, settled, failed };
}

const root = mkdtempSync(join(tmpdir(), 'qv-large-values-'));
let ours, peer, code = 0;
try {
  const server = startProgram([serverProgram, '--data-dir', join(root, 'server'), '--device-name', 'bench']);
  const { url } = JSON.parse(await server.first);
  const token = readFileSync(join(root, 'server', 'local-orchestrator.token'), 'utf8').trim();
  ours = await run('ours', server.child.pid, url + '/mcp', token);
  server.child.kill('SIGTERM');
  await server.exited;

  const peerProgram = startProgram(['node', join(here, 'large_values_peer.mjs'), join(root, 'peer')]);
  const port = await peerProgram.first;
  peer = await run('peer', peerProgram.child.pid, `http://127.0.0.1:${port}/mcp`, '');
  peerProgram.child.kill('SIGTERM');
  await peerProgram.exited;
} catch (e) {
  console.error(e.stack ?? String(e));
  code = 1;
}
rmSync(root, { recursive: true, force: true });
if (code) process.exit(code);
if (ours.failed) {
  console.error('ours: a value that fits was refused, or one that does not was taken');
  process.exit(1);
}
console.log(`ratio: ${peer && ours.settled > 0 ? (peer.settled / ours.settled).toFixed(2) : 0}`);
