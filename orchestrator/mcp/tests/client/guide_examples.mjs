// The authoring guide against the desktop an agent connects to: qv-shell --headless in a temporary data folder,
// reached the way the README says (the data folder's link.json "server_url" + "/mcp", the token of
// local-orchestrator.token, the workspace header) with the official MCP TypeScript client.
//   node guide_examples.mjs QV_SHELL_PROGRAM
// Every worked example of the guide ("정의 예" lines) is previewed and uploaded; the first one then runs in a
// window of the shell's core the way its blocks run it, and so do the guide's notes on action steps.
// Prints one line per failed check and exits 1 when any failed; exits 77 when the client package is not installed.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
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

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}
const text = (result) => result.content.map((c) => c.text).join('');

// Polls until `probe` gives a value other than undefined; the last error when it never does.
async function eventually(what, probe) {
  let last;
  for (let i = 0; i < 150; i++) {
    try {
      const v = await probe();
      if (v !== undefined) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} never came${last ? ': ' + last.message : ''}`);
}

const dataDir = mkdtempSync(join(tmpdir(), 'qv-guide-examples-'));
// The updater asks a closed loopback port only.
const env = { ...process.env, QUORVELLANTA_UPDATE_ENDPOINTS: 'http://127.0.0.1:9/latest.json' };
const shell = spawn(process.argv[2], ['--headless', '--data-dir', dataDir, '--device-name', 'guide-desk'],
                    { stdio: ['ignore', 'pipe', 'pipe'], env });
let stderr = '';
shell.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => shell.once('exit', (c) => resolve(c)));
const ready = new Promise((resolve, reject) => {
  createInterface({ input: shell.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  exited.then((c) => reject(new Error(`qv-shell exited with ${c}: ${stderr}`)));
});

const clients = [];
try {
  const { page } = await ready;
  const coreBase = new URL(page).searchParams.get('core');
  const core = async (request) => {
    const answer = await fetch(coreBase + '/core', { method: 'POST', headers: { 'content-type': 'application/json' },
                                                     body: JSON.stringify(request) });
    return answer.json();
  };

  // Connecting as the README says.
  const link = JSON.parse(readFileSync(join(dataDir, 'link.json'), 'utf8'));
  const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
  const connect = async (headers) => {
    const client = new Client({ name: 'guide-examples', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(link.server_url + '/mcp'),
                                                           { requestInit: { headers: { Authorization: `Bearer ${token}`, ...headers } } }));
    clients.push(client);
    return client;
  };
  const plain = await connect({});
  const call = async (client, name, args) => {
    const result = await client.callTool({ name, arguments: args });
    return { isError: result.isError, text: text(result) };
  };
  const [workspace] = JSON.parse((await call(plain, 'list_workspaces', {})).text);
  const refused = await call(plain, 'get_workspace', {});
  check('get_workspace without header or workspace_id', [refused.isError, JSON.parse(refused.text).id],
        [true, 'MCP_GET_WORKSPACE_ID_REQUIRED']);
  const agent = await connect({ 'X-Quorvellanta-Workspace': workspace.workspace_id });
  const mine = await call(agent, 'get_workspace', {});
  check('get_workspace under the workspace header', [mine.isError, JSON.parse(mine.text).workspace_id],
        [false, workspace.workspace_id]);
  let badHeader = null;
  try { await connect({ 'X-Quorvellanta-Workspace': 'no-such-workspace' }); } catch (e) { badHeader = String(e); }
  check('a workspace header of another account is refused', /SERVER_HTTP_MCP_WORKSPACE_FORBIDDEN/.test(badHeader ?? ''), true);

  // Every worked example is a whole app: previewed with every value ready and nothing to fix, uploaded at once.
  const lines = (agent.getInstructions() ?? '').split('\r\n');
  const examples = lines.filter((l) => l.startsWith('정의 예')).map((l) => JSON.parse(l.slice(l.indexOf('{'))));
  check('the guide has worked examples', examples.length > 0, true);
  // The client example's code goes up first, as the guide tells: "client 코드 예(자산 ID N판, …). CODE".
  for (const line of lines.filter((l) => l.startsWith('client 코드 예(자산 '))) {
    const [id, version] = line.slice('client 코드 예(자산 '.length).split(' ');
    const code = Buffer.from(line.slice(line.indexOf('. ') + 2), 'utf8');
    const uploaded = await call(agent, 'upload_asset', {
      id, version: parseInt(version, 10), format: 'javascript', sha256: createHash('sha256').update(code).digest('hex'),
      source: 'authoring guide', license: 'MIT', data_base64: code.toString('base64'),
    });
    check(`${id}: upload_asset`, [uploaded.isError, uploaded.isError ? uploaded.text : ''], [false, '']);
  }
  for (const definition of examples) {
    const previewed = await call(agent, 'preview_app', { definition });
    check(`${definition.id}: preview_app`, previewed.isError, false);
    if (!previewed.isError) {
      const answer = JSON.parse(previewed.text);
      check(`${definition.id}: values not ready`, answer.values.filter((v) => v.status !== 'ready'), []);
      // Nothing to fix; an app whose code publishes values is told that the preview shows their defaults.
      const told = definition.client?.outputs ? ['클라이언트 출력은 기본값으로 표시하며 실제 값은 창의 런타임에서 계산합니다'] : [];
      check(`${definition.id}: notes`, answer.notes, told);
    }
    const uploaded = await call(agent, 'upload_app', { definition, open: false });
    check(`${definition.id}: upload_app`, [uploaded.isError, uploaded.isError ? uploaded.text : JSON.parse(uploaded.text).warnings],
          [false, undefined]);
  }

  // A window of an uploaded app in the shell's core, attached as the page attaches it.
  const desktop = async () => {
    const { snapshot } = await core({ op: 'state.get' });
    return snapshot.shared.desktops.find((d) => d.workspace_id === workspace.workspace_id).id;
  };
  const openWindow = async (appId) => {
    const desktopId = await desktop();
    const opened = await eventually(`a window of ${appId}`, async () => {
      const r = await core({ op: 'window.open', desktop_id: desktopId, app_id: appId });
      return r.window ? r : undefined;
    });
    const windowId = opened.window.id;
    await core({ op: 'data.attach', window_id: windowId });
    return windowId;
  };
  // The error record of a refused action, null when it ran.
  const act = async (windowId, pointer, event, item) => {
    const r = await core({ op: 'data.act', window_id: windowId, pointer, event: event ?? null, ...(item === undefined ? {} : { item }) });
    return r.op === 'data.act' ? null : r;
  };
  const stored = async (appId, entry) =>
    JSON.parse((await call(agent, 'read_app_storage', { app_id: appId, entry_id: entry })).text).content;
  const windowState = async (windowId) => (await core({ op: 'data.read', window_id: windowId })).state;
  const valueReady = (windowId, pointer) => eventually(`${pointer} ready`, async () => {
    const { view } = await core({ op: 'data.read', window_id: windowId });
    const found = view.values[pointer];
    return found && found.status === 'ready' ? found : undefined;
  });

  // The first example as a person uses it: Enter adds, a row is chosen, the button deletes it, Enter adds again.
  const first = examples[0];
  const entry = first.storage.entries[0].id;
  const win = await openWindow(first.id);
  await valueReady(win, '/ui/children/1/items');
  const submit = '/ui/children/0/start/0/on_submit', choose = '/ui/children/1/on_select', remove = '/ui/children/0/end/0/on_click';
  for (const typed of ['첫째', '둘째', '셋째', '   ']) {
    const r = await act(win, submit, typed);
    check(`submit ${JSON.stringify(typed)}`, r, null);
  }
  const three = await stored(first.id, entry);
  check('three entries, blank text added nothing', three.map((i) => i.title), ['첫째', '둘째', '셋째']);
  check('the field is emptied after Enter', (await windowState(win)).draft, '');
  check('choosing a row', await act(win, choose, three[1].key, three[1]), null);
  check('delete', await act(win, remove), null);
  check('nothing is chosen after delete', (await windowState(win)).selected, null);
  check('add after delete', await act(win, submit, '넷째'), null);
  const after = await stored(first.id, entry);
  check('entries after delete and add', after.map((i) => i.title), ['첫째', '셋째', '넷째']);
  check('keys stay unique after a delete', new Set(after.map((i) => i.key)).size, after.length);
  for (const left of after.slice(0, 2)) {
    await act(win, choose, left.key, left);
    await act(win, remove);
  }
  check('one entry left is still a list', await stored(first.id, entry), [after[2]]);

  // The guide's notes on steps: later steps read earlier writes (a swap through a temporary key), and an
  // unwrapped single result is refused by a list-shaped entry while its wrapped form is stored.
  const notes = {
    id: 'guide-step-notes', name: '단계 확인', requires: { blocks: 71, modules: { storage: 1 } },
    state: { a: '가', b: '나', tmp: null },
    storage: { entries: [{ id: 'items', key: 'guide-step-notes', kind: 'json', label: '항목', presentation: 'hidden',
                           schema: { type: 'array', items: { type: 'object', properties: { key: { type: 'string' }, title: { type: 'string' } } } },
                           default: [{ key: 'x', title: '엑스' }, { key: 'y', title: '와이' }] }] },
    ui: { type: 'stack', direction: 'column', children: [
      { type: 'button', label: '바꾸기', on_click: [
        { set_state: 'tmp', value: { expr: '$state.a' } }, { set_state: 'a', value: { expr: '$state.b' } },
        { set_state: 'b', value: { expr: '$state.tmp' } }] },
      { type: 'button', label: '감싸지 않고 지우기', on_click: [{ set_storage: { entry: 'items', value: { expr: '$storage.items[key != "x"]' } } }] },
      { type: 'button', label: '감싸서 지우기', on_click: [{ set_storage: { entry: 'items', value: { expr: '[$storage.items[key != "x"]]' } } }] },
      { type: 'list', items: { expr: '$storage.items' }, on_select: { set_state: 'tmp' } }] },
  };
  const put = await call(agent, 'upload_app', { definition: notes, open: false });
  check('step notes app', put.isError ? put.text : false, false);
  const steps = await openWindow(notes.id);
  await valueReady(steps, '/ui/children/3/items');
  for (const [name, pointer, refusal, state, items] of [
    ['swap through a temporary key', '/ui/children/0/on_click', null, { a: '나', b: '가' }, null],
    ['an unwrapped single result', '/ui/children/1/on_click', 'STORAGE_WRITE_SCHEMA_MISMATCH', null, [{ key: 'x', title: '엑스' }, { key: 'y', title: '와이' }]],
    ['the same result wrapped', '/ui/children/2/on_click', null, null, [{ key: 'y', title: '와이' }]],
  ]) {
    const r = await act(steps, pointer);
    check(`${name}: refusal`, r && r.id, refusal);
    if (state) {
      const s = await windowState(steps);
      check(`${name}: state`, { a: s.a, b: s.b }, state);
    }
    if (items) check(`${name}: stored`, await stored(notes.id, 'items'), items);
  }
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
} finally {
  for (const client of clients) await client.close().catch(() => {});
  shell.kill('SIGTERM');
}
check('qv-shell exit', await exited, 0);
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
