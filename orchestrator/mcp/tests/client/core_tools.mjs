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
