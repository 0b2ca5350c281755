// An MCP server on the official TypeScript SDK (streamable HTTP with sessions, JSON replies) for the
// benchmarks' peers: `addTools(server)` registers the peer's tools on each new session. Prints its port, then
// serves.
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

export function servePeer(addTools) {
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
      addTools(server);
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: true,
        onsessioninitialized: (sid) => transports.set(sid, transport),
        onsessionclosed: (sid) => transports.delete(sid),
      });
      await server.connect(transport);
    }
    await transport.handleRequest(req, res, body);
  });
  http.keepAliveTimeout = 60000;
  http.listen(0, '127.0.0.1', () => console.log(http.address().port));
}
