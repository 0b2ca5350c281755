// Reads lines of JSON [input, base-or-null] on standard input and writes, per line, the URL attributes
// node's built-in URL class gives, or "failure".
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
const keys = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];
const out = [];
for (const line of lines) {
  const [input, base] = JSON.parse(line);
  let u;
  try {
    u = base === null ? new URL(input) : new URL(input, base);
  } catch (e) {
    out.push('failure');
    continue;
  }
  out.push(JSON.stringify(keys.map((k) => u[k])));
}
process.stdout.write(out.join('\n') + '\n');
