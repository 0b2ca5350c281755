// The local server that qv-shell starts, reached as an agent reaches it: the official MCP TypeScript client on
// the server's "/mcp" with the local token, listing the tools and calling one.
//   node shell_tools.mjs QV_SHELL_PROGRAM
// The server's URL comes from the core's snapshot, read through the shell's own core endpoint. Prints one line
// per failed check and exits 1 when any failed; exits 77 when the client package is not installed.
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

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}

const dataDir = mkdtempSync(join(tmpdir(), 'qv-shell-tools-'));
// The updater asks a closed port on this machine, so the test reaches out for no release.
const shell = spawn(process.argv[2], ['--headless', '--data-dir', dataDir, '--device-name', 'test-shell'],
                    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QUORVELLANTA_UPDATE_ENDPOINTS: 'http://127.0.0.1:9/latest.json' } });
let stderr = '';
shell.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => shell.once('exit', (c) => resolve(c)));
const ready = new Promise((resolve, reject) => {
  createInterface({ input: shell.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  exited.then((c) => reject(new Error(`qv-shell exited with ${c}: ${stderr}`)));
});

try {
  const { page, mode } = await ready;
  check('mode', mode, 'headless');
  const base = new URL(page).searchParams.get('core');
  const answer = await fetch(base + '/core', { method: 'POST', headers: { 'content-type': 'application/json' },
                                               body: JSON.stringify({ op: 'state.get' }) });
  check('state.get status', answer.status, 200);
  const { snapshot } = await answer.json();
  check('link mode', snapshot.link.mode, 'embedded');
  const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
  const url = new URL(snapshot.link.server_url + '/mcp');
  const client = new Client({ name: 'shell-tools-check', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  check('guide title', (client.getInstructions() ?? '').split('\r\n')[0], 'quorvellanta 앱 제작 지침');
  const { tools } = await client.listTools();
  check('tool count', tools.length, 37);
  const devices = await client.callTool({ name: 'list_devices', arguments: {} });
  check('list_devices', JSON.parse(devices.content[0].text).map((d) => [d.id, d.name]), [['local-device', 'test-shell']]);
  await client.close();
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
}

shell.kill('SIGTERM');
const code = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve('timeout'), 30000))]);
if (code === 'timeout') shell.kill('SIGKILL');
check('qv-shell exit', code, 0);
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
