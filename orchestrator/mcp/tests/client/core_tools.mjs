// The local server that qv-core starts in its own process, reached as an agent reaches it: the official
// MCP TypeScript client on the server's "/mcp" with the local token, listing the tools and calling one.
//   node core_tools.mjs QV_CORE_PROGRAM
// The server's URL comes from the core's own snapshot (its embedded link). Prints one line per failed
// check and exits 1 when any failed.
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

const dataDir = mkdtempSync(join(tmpdir(), 'qv-core-tools-'));
const core = spawn(process.argv[2], ['--data-dir', dataDir, '--device-name', 'test-core'],
                   { stdio: ['pipe', 'pipe', 'pipe'] });
let stderr = '';
core.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => core.once('exit', (c) => resolve(c)));
const lines = createInterface({ input: core.stdout });
const reply = new Promise((resolve, reject) => {
  lines.on('line', (line) => {
    const out = JSON.parse(line);
    if (out.reply?.op === 'state.get') resolve(out.reply);
    else if (out.error) reject(new Error(`core error: ${line}`));
  });
  exited.then((c) => reject(new Error(`qv-core exited with ${c}: ${stderr}`)));
});
core.stdin.write('{"op":"state.get"}\n');

try {
  const { snapshot } = await reply;
  check('link mode', snapshot.link.mode, 'embedded');
  const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
  const url = new URL(snapshot.link.server_url + '/mcp');
  const client = new Client({ name: 'core-tools-check', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  check('server version', client.getServerVersion(), { name: 'quorvellanta', version: '0.1.0' });
  check('guide title', (client.getInstructions() ?? '').split('\r\n')[0], 'quorvellanta 앱 제작 지침');
  const { tools } = await client.listTools();
  check('tool count', tools.length, 37);
  check('first and last', [tools[0]?.name, tools.at(-1)?.name], ['act_window', 'write_app_storage']);
  const devices = await client.callTool({ name: 'list_devices', arguments: {} });
  check('list_devices', JSON.parse(devices.content[0].text).map((d) => [d.id, d.name]), [['local-device', 'test-core']]);
  // A new desktop's own workspace takes windows from the start: the server learns the device's layout
  // when it connects, not only after a first window opens somewhere.
  const workspace = snapshot.shared.workspaces[0]?.id;
  const shownOn = async () => JSON.parse((await client.callTool({ name: 'get_workspace', arguments: { workspace_id: workspace } }))
    .content[0].text).devices.map((d) => d.device_id);
  let shown = await shownOn();
  for (let wait = 0; wait < 300 && shown.length === 0; wait++) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    shown = await shownOn();
  }
  check('devices showing the workspace', shown, ['local-device']);
  const opened = await client.callTool({ name: 'open_app', arguments: { app_id: 'calculator', workspace_id: workspace } });
  check('open in that workspace', JSON.parse(opened.content[0].text).open_sent_to, 1);
  // The built-in agent's worker, declared by the core's own runtime records.
  const agent = await client.callTool({ name: 'get_app_worker_status', arguments: { app_id: 'agent' } });
  check('agent worker status', [agent.isError ?? false, JSON.parse(agent.content[0].text).running], [false, false]);
  await client.close();
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
}

core.stdin.end();
const code = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve('timeout'), 30000))]);
if (code === 'timeout') core.kill('SIGKILL');
check('qv-core exit', code, 0);
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
