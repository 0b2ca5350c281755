// The peer of bench_mcp: an MCP server on the official TypeScript SDK (streamable HTTP with sessions, JSON
// replies) whose one tool answers the same text from memory. Prints its port, then serves.
//   node peer_server.mjs REPLY_FILE
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

const reply = readFileSync(process.argv[2], 'utf8');
const transports = new Map();

const http = createServer(async (req, res) => {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : undefined;
  const id = req.headers['mcp-session-id'];
  let transport = id && transports.get(id);
  if (!transport) {
    // A new session (the SDK refuses anything but initialize here).
    const server = new McpServer({ name: 'peer', version: '0.1.0' });
    server.registerTool('list_apps', { description: 'apps' }, async () => ({
      content: [{ type: 'text', text: reply }],
    }));
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (sid) => transports.set(sid, transport),
    });
    await server.connect(transport);
  }
  await transport.handleRequest(req, res, body);
});
http.keepAliveTimeout = 60000;
http.listen(0, '127.0.0.1', () => console.log(http.address().port));
