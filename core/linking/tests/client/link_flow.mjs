// Linking qv-core to a second server on loopback, as a user does: the core pairs with the server's user
// code, an agent approves it through the server's MCP endpoint (the official TypeScript client), the
// core moves to the server's state with the own server's apps, layout and stored values carried over,
// a shared window's copy on the server follows the window, the core goes back to its own server and
// returns to the linked one without pairing again, and the server revokes the device.
//   node link_flow.mjs QV_CORE_PROGRAM QV_SERVER_PROGRAM
// Prints one line per failed check and exits 1 when any failed; exits 77 when the client package is not
// installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules/@modelcontextprotocol/sdk'))) {
  console.log('npm install has not run in ' + here);
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');

const [coreProgram, serverProgram] = process.argv.slice(2);
const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}

// A program whose standard output is one JSON value per line.
class Lines {
  constructor(child) {
    this.child = child;
    this.lines = [];
    this.waiters = [];
    this.stderr = '';
    child.stderr.on('data', (d) => { this.stderr += d; });
    createInterface({ input: child.stdout }).on('line', (line) => {
      const value = JSON.parse(line);
      this.lines.push(value);
      for (const w of [...this.waiters]) w();
    });
    this.exited = new Promise((resolve) => child.once('exit', (c) => resolve(c)));
    this.taken = 0;
  }
  // The first line from the ones not yet looked at (or from the start) that `match` accepts.
  wait(match, what, { fromStart = false, ms = 60000 } = {}) {
    if (fromStart) this.taken = 0;
    return new Promise((resolve, reject) => {
      const look = () => {
        while (this.taken < this.lines.length) {
          const v = this.lines[this.taken++];
          if (match(v)) {
            this.waiters = this.waiters.filter((w) => w !== look);
            clearTimeout(timer);
            resolve(v);
            return;
          }
        }
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== look);
        reject(new Error(`timed out waiting for ${what}; stderr: ${this.stderr}`));
      }, ms);
      this.waiters.push(look);
      look();
    });
  }
  send(request) { this.child.stdin.write(JSON.stringify(request) + '\n'); }
  async call(request) {
    this.send(request);
    return this.wait((v) => (v.reply && v.reply.op === request.op) || v.error !== undefined, request.op);
  }
}

const linkIs = (state, extra = () => true) => (v) =>
  v.event && v.event.event === 'state.changed' && v.event.snapshot.link.state === state && extra(v.event.snapshot);

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...filesUnder(p));
    else out.push(p);
  }
  return out;
}

async function mcp(url, token) {
  const client = new Client({ name: 'link-flow-check', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url + '/mcp'),
    { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  return client;
}
async function tool(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  if (r.isError) throw new Error(`${name}: ${r.content[0].text}`);
  return JSON.parse(r.content[0].text);
}

const memo = JSON.stringify({
  id: 'memo', name: '메모', requires: { blocks: 40, modules: { storage: 1 } },
  storage: { entries: [{ id: 'prefs', key: 'prefs', collection: false, kind: 'json', label: '설정', presentation: 'hidden',
                         schema: { type: 'object', properties: { theme: { type: 'string' } } }, default: { theme: 'light' } }] },
  ui: { type: 'text', value: 'x' },
});

const root = mkdtempSync(join(tmpdir(), 'qv-link-flow-'));
const serverDir = join(root, 'remote'), coreDir = join(root, 'core');
const server = new Lines(spawn(serverProgram, ['--data-dir', serverDir, '--device-name', 'remote-host'],
                               { stdio: ['ignore', 'pipe', 'pipe'] }));
let core;
let agent;
try {
  const { url: remoteUrl } = await server.wait((v) => v.url, 'the server address');
  const remoteToken = readFileSync(join(serverDir, 'local-orchestrator.token'), 'utf8').trim();
  agent = await mcp(remoteUrl, remoteToken);

  core = new Lines(spawn(coreProgram, ['--data-dir', coreDir, '--device-name', 'pc'], { stdio: ['pipe', 'pipe', 'pipe'] }));
  const local = await core.wait(linkIs('connected'), 'the own server');
  check('first link', local.event.snapshot.link.mode, 'embedded');

  // Something of the own server to carry over: an app, a window of it and a stored value.
  check('import', (await core.call({ op: 'app.import', definition_json: memo })).reply?.op, 'app.import');
  const state = (await core.call({ op: 'state.get' })).reply.snapshot;
  const desktop = state.shared.desktops[0].id;
  const localWorkspace = state.shared.desktops[0].workspace_id;
  const opened = await core.call({ op: 'window.open', desktop_id: desktop, app_id: 'memo' });
  const windowId = opened.reply.window.id;
  const written = await core.call({ op: 'storage.write', window_id: windowId, entry: 'prefs', content: { theme: 'dark' } });
  check('local write', written.reply?.op, 'storage.write');

  // Addresses that cannot be linked change nothing.
  for (const bad of ['ftp://127.0.0.1/', 'http://user@127.0.0.1', 'http://127.0.0.1/?a=1', '   ']) {
    const refused = await core.call({ op: 'link.start', server_url: bad });
    check(`link.start ${JSON.stringify(bad)}`, refused.error?.id, 'CONN_LINK_START_URL_INVALID');
  }

  // Pairing: the code is approved by an agent of the server; blanks and trailing slashes do not count.
  const started = await core.call({ op: 'link.start', server_url: `  ${remoteUrl}//  ` });
  const code = started.reply?.user_code;
  check('user code shown', typeof code === 'string' && code.length > 0, true);
  const pairing = await core.wait(linkIs("pairing"), "pairing", { fromStart: true });
  check("pairing status", [pairing.event.snapshot.link.server_url, pairing.event.snapshot.link.user_code], [remoteUrl, code]);
  const approved = await tool(agent, 'approve_device', { code });
  check('approved device', approved.device_name, 'pc');

  const linked = await core.wait(linkIs('connected', (s) => s.link.mode === 'remote'), 'the linked server');
  check('linked address', linked.event.snapshot.link.server_url, remoteUrl);
  const carried = await core.wait((v) => v.event?.event === 'state.changed' && v.event.snapshot.last_transfer &&
    v.event.snapshot.shared.apps.some((a) => a.id === 'memo') &&
    v.event.snapshot.shared.windows.some((w) => w.id === windowId), 'the carried-over data', { fromStart: true });
  check('transfer imported something', carried.event.snapshot.last_transfer.imported > 0, true);
  check('no transfer error', carried.event.snapshot.transfer_error, undefined);
  const remoteValue = await core.call({ op: 'storage.get', window_id: windowId, entry: 'prefs' });
  check('stored value on the linked server', remoteValue.reply?.result?.content ?? remoteValue, { theme: 'dark' });

  // One state folder per server.
  check('own server filed away', existsSync(join(coreDir, 'server-states/local/state.json')), true);
  const link = JSON.parse(readFileSync(join(coreDir, 'link.json'), 'utf8'));
  check('current link', [link.mode, link.server_url], ['remote', remoteUrl]);
  const devices = await tool(agent, 'list_devices', {});
  const device = devices.find((d) => d.name === 'pc');

  // A shared window: its copy on the server follows what the window shows.
  check('share on', (await core.call({ op: 'share.set', window_id: windowId, on: true })).reply?.op, 'share.set');
  const bounds = { x: 0, y: 0, width: 200, height: 100 };
  await core.call({ op: 'share.view', window_id: windowId, view: { text: '첫 화면', visual: false, bounds } });
  const workspace = carried.event.snapshot.shared.desktops.find((d) => d.id === desktop)?.workspace_id ?? localWorkspace;
  const first = (await tool(agent, 'get_shared_view', { workspace_id: workspace })).views;
  check('shared copy', first.map((v) => [v.window_id, v.text]), [[windowId, '첫 화면']]);
  await core.call({ op: 'share.view', window_id: windowId, view: { text: '바뀐 화면', visual: false, bounds } });
  const second = (await tool(agent, 'get_shared_view', { workspace_id: workspace })).views;
  check('shared copy follows', second.map((v) => v.text), ['바뀐 화면']);
  check('share off', (await core.call({ op: 'share.set', window_id: windowId, on: false })).reply?.op, 'share.set');
  check('shared copy removed', (await tool(agent, 'get_shared_view', { workspace_id: workspace })).views.length, 0);

  // Back to the own server, and to the linked one again without a new pairing.
  check('use local', (await core.call({ op: 'link.use_local' })).reply?.op, 'link.use_local');
  await core.wait(linkIs('connected', (s) => s.link.mode === 'embedded'), 'the own server again');
  const back = (await core.call({ op: 'state.get' })).reply.snapshot;
  check('own state restored', back.shared.windows.map((w) => w.id).includes(windowId), true);
  check('linked server filed away', readdirSync(join(coreDir, 'server-states')).filter((n) => n !== 'local').length, 1);
  const again = await core.call({ op: 'link.start', server_url: remoteUrl });
  check('saved link reused', again.reply?.user_code, '');
  await core.wait(linkIs('connected', (s) => s.link.mode === 'remote'), 'the linked server again');

  // The server revokes the device: the link ends as revoked and stays so on disk.
  check('revoke', (await tool(agent, 'revoke_device', { device_id: device.id })).revoked, true);
  const revoked = await core.wait(linkIs('revoked'), 'the revocation');
  check('revoked address', revoked.event.snapshot.link.server_url, remoteUrl);
  check('revoked on disk', JSON.parse(readFileSync(join(coreDir, 'link.json'), 'utf8')).revoked, true);
  // A revoked link is no saved link: starting again pairs anew.
  const fresh = await core.call({ op: 'link.start', server_url: remoteUrl });
  check('pairs again after revocation', (fresh.reply?.user_code ?? JSON.stringify(fresh)).length, 6);
  check('cancel', (await core.call({ op: 'link.cancel' })).reply?.op, 'link.cancel');
  await core.wait(linkIs('connected', (s) => s.link.mode === 'embedded'), 'the own server after cancelling');
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
}

if (agent) await agent.close().catch(() => {});
if (core) {
  core.child.stdin.end();
  const code = await Promise.race([core.exited, new Promise((r) => setTimeout(() => r('timeout'), 30000))]);
  if (code === 'timeout') core.child.kill('SIGKILL');
  check('qv-core exit', code, 0);
}
server.child.kill('SIGTERM');
const serverCode = await Promise.race([server.exited, new Promise((r) => setTimeout(() => r('timeout'), 30000))]);
if (serverCode === 'timeout') server.child.kill('SIGKILL');
check('qv-server exit', serverCode, 0);
rmSync(root, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
