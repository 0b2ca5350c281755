// qv-core without an own server (--no-server) linked to a qv-server on loopback and unlinked again:
// a pairing cancelled before approval leaves the core unlinked, an approved one links it, and unlinking
// removes the link file and the sync record while an open window keeps reading its data.
//   node link_unlink.mjs QV_CORE_PROGRAM QV_SERVER_PROGRAM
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

function start(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const p = { child, lines: [], taken: 0, waiters: [], stderr: '' };
  child.stderr.on('data', (d) => { p.stderr += d; });
  createInterface({ input: child.stdout }).on('line', (line) => {
    p.lines.push(JSON.parse(line));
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
  p.call = (request) => {
    child.stdin.write(JSON.stringify(request) + '\n');
    return p.wait((v) => (v.reply && v.reply.op === request.op) || v.error !== undefined, request.op);
  };
  return p;
}
const linkIs = (state, extra = () => true) => (v) =>
  v.event && v.event.event === 'state.changed' && v.event.snapshot.link.state === state && extra(v.event.snapshot);

const root = mkdtempSync(join(tmpdir(), 'qv-link-unlink-'));
const serverDir = join(root, 'remote'), coreDir = join(root, 'core');
const server = start(serverProgram, ['--data-dir', serverDir, '--device-name', 'remote-host']);
let core, agent;
try {
  const { url } = await server.wait((v) => v.url, 'the server address');
  const token = readFileSync(join(serverDir, 'local-orchestrator.token'), 'utf8').trim();
  agent = new Client({ name: 'link-unlink-check', version: '1.0.0' });
  await agent.connect(new StreamableHTTPClientTransport(new URL(url + '/mcp'),
    { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));

  core = start(coreProgram, ['--data-dir', coreDir, '--device-name', 'laptop', '--no-server']);
  check('starts unlinked', (await core.call({ op: 'state.get' })).reply.snapshot.link.state, 'unlinked');
  check('no own server to go back to', (await core.call({ op: 'link.use_local' })).error?.id, 'SERVER_SWITCH_LOCAL_UNAVAILABLE');

  // A pairing cancelled before anyone approved it.
  const first = await core.call({ op: 'link.start', server_url: url });
  check('code', (first.reply?.user_code ?? '').length, 6);
  check('cancel', (await core.call({ op: 'link.cancel' })).reply?.op, 'link.cancel');
  check('unlinked after cancel', (await core.call({ op: 'state.get' })).reply.snapshot.link.state, 'unlinked');
  const refused = await agent.callTool({ name: 'approve_device', arguments: { code: first.reply.user_code } });
  check('cancelled code still approvable on the server', refused.isError ?? false, false);
  check('cancelled pairing does not link', (await core.call({ op: 'state.get' })).reply.snapshot.link.state, 'unlinked');

  // An approved one.
  const second = await core.call({ op: 'link.start', server_url: url });
  const approved = await agent.callTool({ name: 'approve_device', arguments: { code: second.reply.user_code } });
  check('approved', approved.isError ?? false, false);
  await core.wait(linkIs('connected', (s) => s.link.mode === 'remote' && s.link.server_url === url), 'the link');
  check('link file', existsSync(join(coreDir, 'link.json')), true);
  check('no transfer without an own server', (await core.call({ op: 'link.sync_local_to_remote' })).error?.id,
        'SERVER_SYNC_LOCAL_UNAVAILABLE');

  // A window open across the unlink keeps its data: the state stays, and so does what the window reads.
  const made = await core.call({ op: 'workspace.create', name: 'w' });
  const desktopId = made.reply?.desktop?.id;
  const opened = await core.call({ op: 'window.open', desktop_id: desktopId, app_id: 'profiler' });
  const windowId = opened.reply?.window?.id;
  check('window opened', typeof windowId, 'string');
  check('data attached', (await core.call({ op: 'data.attach', window_id: windowId })).reply?.op, 'data.attach');

  check('unlink', (await core.call({ op: 'link.unlink' })).reply?.op, 'link.unlink');
  check('unlinked', (await core.call({ op: 'state.get' })).reply.snapshot.link.state, 'unlinked');
  const read = await core.call({ op: 'data.read', window_id: windowId });
  check('the window still reads its data after the unlink', read.reply?.op ?? read.error?.id, 'data.read');
  check('link file removed', existsSync(join(coreDir, 'link.json')), false);
  check('sync record removed', existsSync(join(coreDir, 'sync.json')), false);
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
