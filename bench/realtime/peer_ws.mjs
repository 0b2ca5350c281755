// The peer of bench_realtime: a node `ws` client on the same echo server. It opens one connection
// and then, for every line "run N W SIZE" on standard input, keeps W text messages of SIZE bytes in
// flight until N echoes came back, and answers "done". "ready" once open; "quit" ends it.
import readline from 'node:readline';
import WebSocket from 'ws';

const ws = new WebSocket(process.argv[2], { headers: { authorization: process.argv[3] } });
let round = null;
ws.on('open', () => process.stdout.write('ready\n'));
ws.on('error', (e) => {
  process.stderr.write(`peer: ${e.message}\n`);
  process.exit(1);
});
ws.on('message', () => {
  if (!round) return;
  round.got += 1;
  if (round.sent < round.n) {
    ws.send(round.payload);
    round.sent += 1;
  }
  if (round.got === round.n) {
    round = null;
    process.stdout.write('done\n');
  }
});
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, n, w, size] = line.split(' ');
  if (cmd !== 'run') {
    ws.close();
    process.exit(0);
  }
  round = { n: Number(n), sent: 0, got: 0, payload: 'x'.repeat(Number(size)) };
  while (round.sent < Math.min(Number(w), round.n)) {
    ws.send(round.payload);
    round.sent += 1;
  }
});
