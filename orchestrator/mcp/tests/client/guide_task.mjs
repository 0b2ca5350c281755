// An agent's task worked from the server's own instructions: with the official MCP TypeScript client on
// qv-server, take the worked example of the authoring guide, preview it, upload it (it must be accepted
// the first time), then add an entry to its stored list the way its button does and see the list show it.
//   node guide_task.mjs QV_SERVER_PROGRAM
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

const dataDir = mkdtempSync(join(tmpdir(), 'qv-guide-task-'));
const server = spawn(process.argv[2], ['--data-dir', dataDir], { stdio: ['ignore', 'pipe', 'pipe'] });
let stderr = '';
server.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => server.once('exit', (c) => resolve(c)));
const firstLine = await new Promise((resolve, reject) => {
  createInterface({ input: server.stdout }).once('line', resolve);
  exited.then((c) => reject(new Error(`server exited with ${c}: ${stderr}`)));
});
const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
const text = (result) => result.content.map((c) => c.text).join('');

try {
  const client = new Client({ name: 'guide-task', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(JSON.parse(firstLine).url + '/mcp'),
                                                         { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const lines = (client.getInstructions() ?? '').split('\r\n');
  const example = lines.find((l) => l.startsWith('정의 예'));
  if (!example) throw new Error('the guide has no worked example');
  const definition = JSON.parse(example.slice(example.indexOf('{')));
  const names = new Set((await client.listTools()).tools.map((t) => t.name));
  for (const tool of ['preview_app', 'upload_app', 'write_app_storage', 'read_app_storage']) check(`tool ${tool}`, names.has(tool), true);

  const previewed = await client.callTool({ name: 'preview_app', arguments: { definition } });
  check('preview_app', previewed.isError, false);
  const uploaded = await client.callTool({ name: 'upload_app', arguments: { definition, open: false } });
  check('upload_app on the first try', uploaded.isError, false);
  if (uploaded.isError) failures.push(`upload_app: ${text(uploaded)}`);
  const answer = JSON.parse(text(uploaded));
  check('uploaded', [answer.app_id, answer.version, answer.unchanged, answer.open_sent_to], [definition.id, 1, false, 0]);

  // What the button writes: the list with one more entry.
  const entry = definition.storage.entries[0].id;
  const stored = JSON.parse(text(await client.callTool({ name: 'read_app_storage', arguments: { app_id: definition.id, entry_id: entry } })));
  check('stored list at first', [stored.content, stored.exists], [[], false]);
  const wrote = await client.callTool({ name: 'write_app_storage', arguments: {
    app_id: definition.id, entry_id: entry, content: [{ key: '1', title: '처음 읽을 글' }] } });
  check('write_app_storage', wrote.isError, false);
  const shown = JSON.parse(text(await client.callTool({ name: 'preview_app', arguments: { app_id: definition.id } })));
  const list = shown.values.find((v) => v.block === 'list');
  check('the list shows the entry', list && JSON.parse(list.value), [{ key: '1', title: '처음 읽을 글' }]);
  await client.close();
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
} finally {
  server.kill('SIGTERM');
}
check('server exit', await exited, 0);
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
