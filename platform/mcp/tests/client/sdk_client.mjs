// Drives the MCP test server with the official MCP TypeScript client and checks what it sees.
//   node sdk_client.mjs SERVER_PROGRAM
// Prints one line per failed check and exits 1 when any failed.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}

const server = spawn(process.argv[2], ['--idle-ms', '600000'], { stdio: ['ignore', 'pipe', 'inherit'] });
const firstLine = await new Promise((resolve, reject) => {
  const rl = createInterface({ input: server.stdout });
  rl.once('line', resolve);
  server.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
});
const url = new URL(JSON.parse(firstLine).url);
const auth = { requestInit: { headers: { Authorization: 'Bearer test-token' } } };

try {
  const client = new Client({ name: 'sdk-check', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(url, auth);
  await client.connect(transport);
  check('server version', client.getServerVersion(), { name: 'quorvellanta', version: '0.1.0' });
  check('capabilities', client.getServerCapabilities(), { tools: {} });
  check('instructions', client.getInstructions(), 'sample 지침\r\nsecond line\r\n');
  check('negotiated version', transport.protocolVersion, '2025-11-25');
  check('session id length', (transport.sessionId ?? '').length, 32);

  const tools = await client.listTools();
  check('tool names', tools.tools.map((t) => t.name), ['echo', 'fail', 'tagged', 'whoami']);
  check('echo descriptor', tools.tools[0].description, '되돌려 줍니다.');

  check('echo', await client.callTool({ name: 'echo', arguments: { text: '안녕' } }),
        { content: [{ type: 'text', text: '{"text":"안녕"}' }], isError: false });
  check('echo without arguments', await client.callTool({ name: 'echo' }),
        { content: [{ type: 'text', text: 'failed to deserialize parameters: missing field `text`' }], isError: true });
  check('fail', (await client.callTool({ name: 'fail', arguments: {} })).isError, true);
  check('whoami', await client.callTool({ name: 'whoami', arguments: {} }),
        { content: [{ type: 'text', text: '{"caller":"owner","session":true,"version":"2025-11-25"}' }], isError: false });

  try {
    await client.callTool({ name: 'ECHO', arguments: {} });
    failures.push('unknown tool: no error');
  } catch (e) {
    check('unknown tool', [e.code, e.message], [-32602, 'MCP error -32602: tool not found']);
  }
  check('ping', await client.ping(), {});
  check('prompts', await client.listPrompts(), { prompts: [] });
  check('resources', await client.listResources(), { resources: [] });
  try {
    await client.readResource({ uri: 'x:y' });
    failures.push('resources/read: no error');
  } catch (e) {
    check('resources/read', [e.code, e.message], [-32601, 'MCP error -32601: resources/read']);
  }

  // Several calls at once on one session.
  const many = await Promise.all(
    Array.from({ length: 16 }, (_, i) => client.callTool({ name: 'echo', arguments: { text: `n${i}` } })));
  check('concurrent calls', many.map((r) => r.content[0].text),
        Array.from({ length: 16 }, (_, i) => `{"text":"n${i}"}`));

  // Ending the session: the server forgets it.
  const ended = transport.sessionId;
  await transport.terminateSession();
  const after = await fetch(url, {
    method: 'POST',
    headers: { Authorization: 'Bearer test-token', 'Content-Type': 'application/json',
               Accept: 'application/json, text/event-stream', 'Mcp-Session-Id': ended },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
  });
  check('ended session', after.status, 404);
  await client.close();

  // A client without the token is refused by the authentication layer.
  const stranger = new Client({ name: 'stranger', version: '1.0.0' });
  try {
    await stranger.connect(new StreamableHTTPClientTransport(url));
    failures.push('no token: connected');
  } catch (e) {
    check('no token', [e.code, e.message], [401, 'Streamable HTTP error: Error POSTing to endpoint: {"id":"REJECTED"}']);
  }
} catch (e) {
  failures.push(`unexpected: ${e.stack ?? e}`);
} finally {
  server.kill('SIGTERM');
}

const code = await new Promise((resolve) => server.once('exit', (c) => resolve(c)));
check('server exit', code, 0);
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
