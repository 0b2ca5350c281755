// Two qv-core (without own servers) linked to one qv-server on loopback, showing one window of the
// account's layout. Round after round, one core patches the window's state while the other moves it at
// the same moment; both changes are acknowledged, so both stay on the server, and once the changes have
// settled each core holds exactly the server's record.
//   node two_devices.mjs QV_CORE_PROGRAM QV_SERVER_PROGRAM
// Prints one line per failed check and exits 1 when any failed; exits 77 when the client package is not
// installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function start(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const p = { child, lines: [], taken: 0, waiters: [], stderr: '' };
  child.stderr.on('data', (d) => { p.stderr += d; });
  createInterface({ input: child.stdout }).on('line', (line) => {
    p.lines.push(JSON.parse(line));
    if (p.lines.length > 2000) { p.lines.splice(0, 1000); p.taken = Math.max(0, p.taken - 1000); }
    for (const w of [...p.waiters]) w();
  });
  p.exited = new Promise((resolve) => child.once('exit', (c) => resolve(c)));
  p.wait = (match, what) => new Promise((resolve, reject) => {
    const look = () => {
      while (p.taken < p.lines.length) {
        const v = p.lines[p.taken++];
        if (match(v)) {
          p.waiters = p.waiters.filter((w) => w !== look);
          clearTimeout(timer);
          return resolve(v);
        }
      }
    };
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; stderr: ${p.stderr}`)), 60000);
    p.waiters.push(look);
    look();
  });
  // Replies come in request order: each call waits for the next reply (or error) after the ones before it.
  let chain = Promise.resolve();
  p.call = (request) => {
    const answer = chain.then(() => {
      child.stdin.write(JSON.stringify(request) + '\n');
      return p.wait((v) => (v.reply && v.reply.op === request.op) || v.error !== undefined, request.op);
    });
    chain = answer.catch(() => {});
    return answer;
  };
  return p;
}
const linkIs = (state, extra = () => true) => (v) =>
  v.event && v.event.event === 'state.changed' && v.event.snapshot.link.state === state && extra(v.event.snapshot);

async function tool(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  if (r.isError) throw new Error(`${name}: ${r.content[0].text}`);
  return JSON.parse(r.content[0].text);
}

const root = mkdtempSync(join(tmpdir(), 'qv-two-devices-'));
const server = start(serverProgram, ['--data-dir', join(root, 'remote'), '--device-name', 'remote-host']);
const cores = [];
let agent;
try {
  const { url } = await server.wait((v) => v.url, 'the server address');
  const token = readFileSync(join(root, 'remote', 'local-orchestrator.token'), 'utf8').trim();
  agent = new Client({ name: 'two-devices-check', version: '1.0.0' });
  await agent.connect(new StreamableHTTPClientTransport(new URL(url + '/mcp'),
    { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));

  for (const name of ['pc-a', 'pc-b']) {
    const core = start(coreProgram, ['--data-dir', join(root, name), '--device-name', name, '--no-server']);
    cores.push(core);
    const started = await core.call({ op: 'link.start', server_url: url });
    await tool(agent, 'approve_device', { code: started.reply.user_code });
    await core.wait(linkIs('connected', (s) => s.link.mode === 'remote'), `${name} linked`);
  }
  const [a, b] = cores;

  // An app with a counter in its window state, published by the agent; both cores receive it.
  const counter = { id: 'counter', name: '세는 판', requires: { blocks: 40 }, state: { n: 0 }, ui: { type: 'text', value: 'x' } };
  await tool(agent, 'upload_app', { definition: counter, open: false });
  for (const core of cores)
    await core.wait((v) => v.event?.event === 'state.changed' && v.event.snapshot.shared.apps.some((x) => x.id === 'counter'),
                    'the app on both cores');
  const made = await a.call({ op: 'workspace.create', name: 'shared' });
  const workspaceId = made.reply.workspace?.id ?? made.reply.desktop.workspace_id;
  const opened = await a.call({ op: 'window.open', desktop_id: made.reply.desktop.id, app_id: 'counter' });
  const windowId = opened.reply.window.id;

  const shown = (v) => v && { rect: v.rect, state: v.state };
  const onCore = async (core) =>
    shown((await core.call({ op: 'state.get' })).reply.snapshot.shared.windows.find((w) => w.id === windowId));
  const onServer = async () => {
    const ws = await tool(agent, 'get_workspace', { workspace_id: workspaceId });
    for (const d of ws.desktops ?? ws.workspace?.desktops ?? [])
      for (const w of d.windows) if (w.window_id === windowId) return shown(w);
    return undefined;
  };
  // Until both cores and the server hold one record (or 30 s have passed): that record, or all three.
  async function settled() {
    let last;
    for (let i = 0; i < 300; ++i) {
      last = [await onServer(), await onCore(a), await onCore(b)];
      const texts = last.map((x) => JSON.stringify(x));
      if (last[0] && texts[1] === texts[0] && texts[2] === texts[0]) return { agreed: last[0] };
      await sleep(100);
    }
    return { apart: last };
  }
  check('window shown on both', (await settled()).agreed !== undefined, true);

  const rounds = 10;
  for (let i = 1; i <= rounds; ++i) {
    const rect = { x: 10 * i, y: 20 * i, width: 300 + i, height: 200 + i };
    const [patched, moved] = await Promise.all([
      a.call({ op: 'window.patch_state', window_id: windowId, patch: { n: i } }),
      b.call({ op: 'window.set_rect', window_id: windowId, rect }),
    ]);
    check(`round ${i}: patch acknowledged`, patched.reply?.op ?? patched.error?.id, 'window.patch_state');
    check(`round ${i}: move acknowledged`, moved.reply?.op ?? moved.error?.id, 'window.set_rect');
    const s = await settled();
    check(`round ${i}: both cores hold the server's record`, s.apart, undefined);
    const record = s.agreed ?? s.apart[0];
    check(`round ${i}: both changes kept`, [record?.state?.n, record?.rect], [i, rect]);
  }
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
}
if (agent) await agent.close().catch(() => {});
for (const core of cores) {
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
