// Drives the local server (qv-server) with the official MCP TypeScript client: the server's identity and
// guide, the 37 tools, and calls of the tools with good and bad arguments; raw HTTP for what the client
// does not send itself.
//   node sdk_tools.mjs QV_SERVER_PROGRAM
// Prints one line per failed check and exits 1 when any failed.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}

const dataDir = mkdtempSync(join(tmpdir(), 'qv-mcp-tools-'));
const server = spawn(process.argv[2], ['--data-dir', dataDir, '--device-name', 'test-shell'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
let stderr = '';
server.stderr.on('data', (d) => { stderr += d; });
const firstLine = await new Promise((resolve, reject) => {
  const rl = createInterface({ input: server.stdout });
  rl.once('line', resolve);
  server.once('exit', (code) => reject(new Error(`server exited with ${code}: ${stderr}`)));
});
const base = JSON.parse(firstLine).url;
const url = new URL(base + '/mcp');
const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
const headers = { Authorization: `Bearer ${token}` };

const text = (result) => result.content.map((c) => c.text).join('');
const ok = (value) => ({ content: [{ type: 'text', text: JSON.stringify(value) }], isError: false });
const deserialize = (message) => ({ content: [{ type: 'text', text: `failed to deserialize parameters: ${message}` }], isError: true });
const errorOf = (result) => (result.isError ? JSON.parse(text(result)).id : null);

try {
  const client = new Client({ name: 'sdk-tools-check', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(url, { requestInit: { headers } });
  await client.connect(transport);
  check('server version', client.getServerVersion(), { name: 'quorvellanta', version: '0.1.0' });
  check('capabilities', client.getServerCapabilities(), { tools: {} });
  const guide = client.getInstructions() ?? '';
  check('guide title', guide.split('\r\n')[0], 'quorvellanta 앱 제작 지침');
  check('guide ends with a line break', guide.endsWith('\r\n'), true);

  // The catalogue.
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  check('tool count', names.length, 37);
  check('sorted by bytes', names, [...names].sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b)))));
  check('first and last', [names[0], names[36]], ['act_window', 'write_app_storage']);
  check('descriptor members', [...new Set(tools.map((t) => Object.keys(t).join(',')))], ['name,description,inputSchema']);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  check('delete_app description', byName.delete_app.description,
        '레지스트리 앱을 지웁니다. 그 앱의 창은 닫힙니다. 기본 앱은 지울 수 없습니다. 같은 id로 다시 올리면 되살아납니다.');
  check('no-argument schema', byName.list_devices.inputSchema, { type: 'object', properties: {} });
  check('shared schema', JSON.stringify(byName.get_workspace.inputSchema), JSON.stringify(byName.get_shared_view.inputSchema));

  const call = (name, args) => client.callTool({ name, arguments: args });

  // Apps.
  const builtins = ['agent', 'calculator', 'explorer', 'html-report', 'md-editor', 'profiler', 'store', 'weather', 'web-browser'];
  check('list_apps on an empty registry', JSON.parse(text(await call('list_apps', {}))).map((a) => a.id), builtins);
  const definition = { id: 'hello', name: '인사', requires: { blocks: 40 }, ui: { type: 'text', value: '안녕' } };
  check('upload_app', await call('upload_app', { definition, open: false }),
        ok({ app_id: 'hello', name: '인사', version: 1, unchanged: false, open_sent_to: 0, open_target: null }));
  check('upload_app again', await call('upload_app', { definition }),
        ok({ app_id: 'hello', name: '인사', version: 1, unchanged: true, open_sent_to: 0, open_target: null,
             note: '연결된 쉘이 없어 창은 열리지 않았습니다' }));
  const got = JSON.parse(text(await call('get_app', { app_id: 'hello' })));
  check('get_app', [got.app_id, got.version, got.definition.ui.value, got.origin, got.modified],
        ['hello', 1, '안녕', null, false]);
  check('list_apps', JSON.parse(text(await call('list_apps', {}))).map((a) => a.id),
        ['agent', 'calculator', 'explorer', 'hello', ...builtins.slice(3)]);
  check('get_app without app_id', await call('get_app', {}), deserialize('missing field `app_id`'));
  check('get_app of a built-in version', errorOf(await call('get_app', { app_id: 'weather', version: 99999 })),
        'MCP_GET_APP_VERSION_NOT_FOUND');
  const missing = await call('get_app', { app_id: 'nope' });
  check('get_app of a missing app', missing, {
    content: [{ type: 'text', text: JSON.stringify({ id: 'MCP_GET_APP_NOT_FOUND', code: 'server',
      message: '앱 ID nope: 요청한 앱이나 판을 찾지 못했습니다. list_apps로 현재 앱 ID와 판을 확인하세요.', details: [] }) }],
    isError: true });
  check('delete_app', await call('delete_app', { app_id: 'hello' }), ok({ app_id: 'hello', deleted: true, closed_windows: 0 }));
  check('delete_app again', errorOf(await call('delete_app', { app_id: 'hello' })), 'MCP_DELETE_APP_NOT_FOUND');
  check('delete_app of a built-in app', errorOf(await call('delete_app', { app_id: 'store' })), 'MCP_DELETE_APP_BUILTIN');
  check('delete_app without app_id', await call('delete_app', {}), deserialize('missing field `app_id`'));
  check('upload_app without definition', (await call('upload_app', {})).isError, true);

  // Assets.
  check('list_assets', await call('list_assets', {}), ok([]));
  check('get_asset missing', errorOf(await call('get_asset', { id: 'logo', version: 1 })), 'MCP_GET_ASSET_NOT_FOUND');
  check('get_asset without version', await call('get_asset', { id: 'logo' }), deserialize('missing field `version`'));
  check('upload_asset with a bad id', errorOf(await call('upload_asset', {
    id: 'Logo', version: 1, format: 'svg', sha256: '0'.repeat(64), source: 's', license: 'l', data_base64: 'AA==' })),
        'ASSET_UPLOAD_ID_INVALID');

  // Devices: the local shell registered at start-up.
  const devices = JSON.parse(text(await call('list_devices', {})));
  check('list_devices', devices.map((d) => [d.id, d.name, d.revoked]), [['local-device', 'test-shell', false]]);
  check('approve_device with an unknown code', errorOf(await call('approve_device', { code: '123456' })),
        'CONN_PAIR_APPROVE_CODE_NOT_FOUND');
  check('revoke_device unknown', errorOf(await call('revoke_device', { device_id: 'ghost' })), 'MCP_REVOKE_DEVICE_NOT_FOUND');
  check('revoke_device without id', await call('revoke_device', {}), deserialize('missing field `device_id`'));

  // Storage and workers of an app without storage or worker.
  await call('upload_app', { definition, open: false });
  check('read_app_storage without entry', errorOf(await call('read_app_storage', { app_id: 'hello' })), 'STORAGE_MCP_ENTRY_REQUIRED');
  check('write_app_storage with kind', errorOf(await call('write_app_storage', { app_id: 'hello', kind: 'md', content: 'x' })),
        'STORAGE_MCP_WRITE_KIND_NOT_ALLOWED');
  check('move_app_storage without names', await call('move_app_storage', { app_id: 'hello', entry_id: 'docs' }),
        deserialize('missing field `from_doc`'));
  check('list_app_secrets', errorOf(await call('list_app_secrets', { app_id: 'hello' })), 'WORKER_DEFINITION_MISSING');
  check('invoke_app_worker', errorOf(await call('invoke_app_worker', { app_id: 'hello', action: 'go' })), 'WORKER_DEFINITION_MISSING');
  check('delete_app_secret', await call('delete_app_secret', { app_id: 'hello', secret_id: 's' }), ok({ deleted: false }));

  // Storage of an app that declares a json entry and a markdown collection.
  const entry = (id, kind, collection, extra) => ({ id, key: id, collection, kind, ...extra, label: 'L', presentation: 'hidden' });
  const notes = { id: 'notes', name: '메모', requires: { blocks: 40, modules: { storage: 3 } },
    storage: { entries: [entry('prefs', 'json', false, { schema: { type: 'object', properties: { theme: { type: 'string' } } }, default: { theme: 'light' } }),
                         entry('docs', 'md', true, { default: '' })] },
    ui: { type: 'text', value: 'hi' } };
  const uploaded = await call('upload_app', { definition: notes, open: false });
  check('upload_app with storage', uploaded.isError, false);
  if (uploaded.isError) failures.push(`upload_app with storage: ${text(uploaded)}`);
  check('read_app_storage default', await call('read_app_storage', { app_id: 'notes', entry_id: 'prefs' }),
        ok({ kind: 'json', content: { theme: 'light' }, revision: null, exists: false }));
  const written = JSON.parse(text(await call('write_app_storage', { app_id: 'notes', entry_id: 'prefs', content: { theme: 'dark' } })));
  check('write_app_storage', Object.keys(written), ['revision']);
  check('write_app_storage stale', errorOf(await call('write_app_storage', { app_id: 'notes', entry_id: 'prefs', content: { theme: 'x' } })),
        'STORAGE_ITEM_WRITE_CONFLICT');
  check('read_app_storage', await call('read_app_storage', { app_id: 'notes', entry_id: 'prefs' }),
        ok({ kind: 'json', content: { theme: 'dark' }, revision: written.revision, exists: true }));
  const doc = JSON.parse(text(await call('write_app_storage', { app_id: 'notes', entry_id: 'docs', doc: 'a', content: '# 제목' })));
  const moved = await call('move_app_storage', { app_id: 'notes', entry_id: 'docs', from_doc: 'a', to_doc: 'b', expected_revision: doc.revision });
  check('move_app_storage', moved.isError, false);
  const docs = JSON.parse(text(await call('list_app_storage', { app_id: 'notes', entry_id: 'docs' })));
  check('list_app_storage of a collection', [docs.entry_id, docs.items.map((i) => i.doc)], ['docs', ['b']]);
  check('reset_app_storage of a document without revision', errorOf(await call('reset_app_storage', { app_id: 'notes', entry_id: 'docs', doc: 'b' })),
        'STORAGE_MCP_RESET_REVISION_REQUIRED');
  check('reset_app_storage', await call('reset_app_storage', { app_id: 'notes', entry_id: 'prefs', expected_revision: written.revision }),
        ok({ revision: null }));

  // Connections: header values never come back, only their names.
  check('list_connections empty', await call('list_connections', {}), ok([]));
  check('set_connection relay', await call('set_connection', {
    name: 'crm', kind: 'relay', base_url: 'https://api.example.com/v1//', writable: true, paths: ['/items'],
    headers: { 'X-Key': 'secret', Accept: 'application/json' }, description: '고객' }),
        ok({ name: 'crm', kind: 'relay', base_url: 'https://api.example.com/v1', writable: true, paths: ['/items'],
             header_names: ['Accept', 'X-Key'] }));
  check('set_connection again keeps the headers', await call('set_connection', { name: 'crm', kind: 'relay', base_url: 'https://api.example.com' }),
        ok({ name: 'crm', kind: 'relay', base_url: 'https://api.example.com', writable: false, header_names: ['Accept', 'X-Key'] }));
  check('set_connection oauth', await call('set_connection', {
    name: 'mail', kind: 'oauth', base_url: 'http://localhost:8080', scopes: 'read write' }),
        ok({ name: 'mail', kind: 'oauth', base_url: 'http://localhost:8080', writable: false, scopes: 'read write', header_names: [] }));
  check('list_connections', await call('list_connections', {}), ok([
    { name: 'crm', kind: 'relay', base_url: 'https://api.example.com', writable: false, header_names: ['Accept', 'X-Key'], description: '' },
    { name: 'mail', kind: 'oauth', base_url: 'http://localhost:8080', writable: false, scopes: 'read write', header_names: [], description: '' }]));
  for (const [args, id] of [
    [{ name: 'Bad_Name', kind: 'relay', base_url: 'https://a.example' }, 'CONN_SETTING_NAME_INVALID'],
    [{ name: 'lan', kind: 'relay', base_url: 'http://192.168.0.10' }, 'CONN_SETTING_URL_INVALID'],
    [{ name: 'crm', kind: 'relay', base_url: 'https://a.example', headers: { Host: 'x' } }, 'CONN_SETTING_HEADER_RESERVED'],
    [{ name: 'crm', kind: 'relay', base_url: 'https://a.example', headers: { 'X-Key': '${env:KEY}' } }, 'CONN_SETTING_HEADER_REFERENCE'],
    [{ name: 'mail', kind: 'oauth', base_url: 'https://a.example', headers: {} }, 'CONN_SETTING_OAUTH_HEADERS_INVALID'],
  ]) check(`set_connection refused ${id}`, errorOf(await call('set_connection', args)), id);
  check('set_connection without base_url', await call('set_connection', { name: 'x', kind: 'relay' }), deserialize('missing field `base_url`'));
  check('delete_connection', await call('delete_connection', { name: 'mail' }), ok({ deleted: true }));
  check('delete_connection again', await call('delete_connection', { name: 'mail' }), {
    content: [{ type: 'text', text: JSON.stringify({ id: 'MCP_DELETE_CONNECTION_NOT_FOUND', code: 'server',
      message: '연결 mail: 등록된 연결을 찾지 못했습니다. list_connections에서 이름을 확인하세요.', details: [] }) }],
    isError: true });

  // Preview of a definition that is not uploaded, and of a stored app.
  const previewed = await call('preview_app', { definition: { id: 'greet', name: 'G', requires: { blocks: 40 },
    state: { who: '세계' }, ui: { type: 'text', value: '="안녕 " & state.who' } } });
  check('preview_app', previewed.isError, false);
  if (previewed.isError) failures.push(`preview_app: ${text(previewed)}`);
  else check('preview_app values', Object.keys(JSON.parse(text(previewed))).slice(0, 5), ['sources', 'source_meta', 'values', 'notes', 'badge']);
  check('preview_app of a built-in app', errorOf(await call('preview_app', { app_id: 'weather' })), 'APP_PREVIEW_BUILTIN_APP_UNSUPPORTED');

  // Window tools: no shell shares the window.
  check('read_window of a window nobody shares', errorOf(await call('read_window', { window_id: 'w-none' })),
        'MCP_WINDOW_CONTROL_TARGET_UNAVAILABLE');
  check('act_window with a scroll of 0', errorOf(await call('act_window', { window_id: 'w-none', view_id: 'v',
    action: { kind: 'scroll', direction: 'down', amount: 0 } })), 'MCP_WINDOW_CONTROL_SCROLL_AMOUNT_OUT_OF_RANGE');

  // Comments: none yet.
  check('list_app_comments', await call('list_app_comments', {}), ok({ apps: [] }));
  check('list_app_comments of an app', await call('list_app_comments', { app_id: 'hello' }), ok({ items: [], app_revision: 0 }));
  check('get_app_comment', errorOf(await call('get_app_comment', { comment_id: 'c-none' })), 'COMMENT_GET_NOT_FOUND');
  check('reply_app_comment', errorOf(await call('reply_app_comment', { comment_id: 'c-none', text: '고쳤습니다' })),
        'COMMENT_REPLY_THREAD_NOT_FOUND');
  check('resolve_app_comment without resolved', await call('resolve_app_comment', { comment_id: 'c-none' }),
        deserialize('missing field `resolved`'));

  // Workspaces.
  check('list_workspaces', (await call('list_workspaces', {})).isError, false);
  check('get_workspace without a workspace', errorOf(await call('get_workspace', {})), 'MCP_GET_WORKSPACE_ID_REQUIRED');
  check('get_shared_view of another workspace', await call('get_shared_view', { workspace_id: 'elsewhere' }),
        ok({ views: [], note: '같이 보기로 켠 창이 없습니다' }));
  check('delete_workspace without id', await call('delete_workspace', {}), deserialize('missing field `workspace_id`'));

  // Argument errors carry the reader's text alone: no member path, no position.
  for (const [tool, args, message] of [
    ['list_app_storage', { app_id: 7 }, 'invalid type: integer `7`, expected a string'],
    ['write_app_storage', { app_id: 'a', kind: 'JSON', content: 1 }, 'unknown variant `JSON`, expected `json` or `md`'],
    ['read_window', { extra: 1 }, 'unknown field `extra`, expected `window_id` or `image`'],
    ['get_app', { app_id: 'a', version: -1 }, 'invalid value: integer `-1`, expected u32'],
    ['get_app', { app_id: 'a', version: 4294967296 }, 'invalid value: integer `4294967296`, expected u32'],
    ['get_app', { app_id: 'a', version: 1.5 }, 'invalid type: floating point `1.5`, expected u32'],
    ['set_connection', { name: 'n', kind: 'relay', base_url: 'u', paths: ['a', 1] }, 'invalid type: integer `1`, expected a string'],
  ]) check(`${tool} ${JSON.stringify(args)}`, await call(tool, args), deserialize(message));

  try {
    await call('Upload_app', {});
    failures.push('unknown tool: no error');
  } catch (e) {
    check('unknown tool', [e.code, e.message], [-32602, 'MCP error -32602: tool not found']);
  }
  await client.close();

  // Raw HTTP: "server/discover" carries the guide without a session.
  const discover = await fetch(url, {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'server/discover', params: { _meta: {
      'io.modelcontextprotocol/protocolVersion': '2026-07-28', 'io.modelcontextprotocol/clientCapabilities': {} } } }),
  });
  const discovered = await discover.json();
  check('discover instructions', discovered.result?.instructions, guide);
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
} finally {
  server.kill('SIGTERM');
}

const code = await new Promise((resolve) => server.once('exit', (c) => resolve(c)));
check('server exit', code, 0);
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
