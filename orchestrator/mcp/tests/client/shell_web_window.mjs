// An agent on app windows of the real desktop: qv-shell opens its window on an X server of this test's
// own (Xvfb), the page shows an app whose window holds a web view of a small site on loopback, the window
// is shared, and the official MCP client reads it (`read_window`: the numbered text of the hosted page),
// types into its field and clicks its button; the site sees what was typed and sent. Then a second app's
// sandbox page: the agent takes the window's picture, finds the page's button on it by its colour and
// points there; the press reaches the page inside its frame, which writes the window's state.
//   node shell_web_window.mjs QV_SHELL_PROGRAM
// Prints one line per failed check and exits 1 when any failed; exits 77 when the client package, Xvfb or
// the program's window is not there.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules/@modelcontextprotocol/sdk'))) {
  console.log('npm install has not run in ' + here);
  process.exit(77);
}
if (!existsSync('/usr/bin/Xvfb')) {
  console.log('Xvfb is not installed');
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js');

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) failures.push(`${name}: got ${a}, want ${e}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, probe, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(200);
  }
}

// The pixels of an 8-bit RGB or RGBA PNG: { width, height, at(x, y) -> [r, g, b] }.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('unexpected PNG form');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = v & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}

// The site: one form; what it is sent, and each page it served, is kept.
const seen = [];
const site = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  seen.push(url.pathname + url.search);
  if (url.pathname === '/form') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><html><head><title>주문서</title></head><body>' +
            '<h1>주문서</h1><label>이름 <input id="name"></label> ' +
            '<button id="send" onclick="fetch(\'/sent?name=\' + encodeURIComponent(document.getElementById(\'name\').value))">보내기</button>' +
            '</body></html>');
  } else {
    res.writeHead(204);
    res.end();
  }
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
const siteUrl = `http://127.0.0.1:${site.address().port}/form`;

// The X server, on the display number it picks (written to fd 3).
const xvfb = spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'],
                   { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
const display = await new Promise((resolve, reject) => {
  let text = '';
  xvfb.stdio[3].on('data', (d) => {
    text += d;
    if (text.includes('\n')) resolve(':' + text.trim());
  });
  xvfb.once('exit', (c) => reject(new Error('Xvfb exited with ' + c)));
});

const dataDir = mkdtempSync(join(tmpdir(), 'qv-shell-web-'));
const env = { ...process.env, DISPLAY: display, QUORVELLANTA_UPDATE_ENDPOINTS: 'http://127.0.0.1:9/latest.json' };
delete env.WAYLAND_DISPLAY;
const shell = spawn(process.argv[2], ['--data-dir', dataDir, '--device-name', 'web-agent'], { stdio: ['ignore', 'pipe', 'pipe'], env });
let stderr = '';
shell.stderr.on('data', (d) => { stderr += d; });
const exited = new Promise((resolve) => shell.once('exit', (c) => resolve(c)));
const ready = new Promise((resolve, reject) => {
  createInterface({ input: shell.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  exited.then((c) => reject(new Error(`qv-shell exited with ${c}: ${stderr}`)));
});

let skipped = false;
let client;
try {
  const { page, mode } = await ready;
  if (mode !== 'window') {
    console.log('qv-shell has no window here (mode ' + mode + ')');
    skipped = true;
    throw new Error('skip');
  }
  const base = new URL(page).searchParams.get('core');
  const core = async (request) => {
    const r = await fetch(base + '/core', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(request) });
    return { status: r.status, body: await r.json() };
  };
  const { body: { snapshot } } = await core({ op: 'state.get' });
  check('web views in this shell', snapshot.host_features.web_view, true);

  // The app: a web view of the site's form, filling its window.
  const definition = {
    id: 'web-agent-site', name: '주문 사이트', requires: { blocks: 26, modules: { web: 1 } },
    state: { url: siteUrl }, ui: { type: 'web_view', url: { state: 'url' } },
  };
  const imported = await core({ op: 'app.import', definition_json: JSON.stringify(definition) });
  check('app.import', imported.status, 200);
  const opened = await core({ op: 'window.open', desktop_id: snapshot.shared.desktops[0].id, app_id: definition.id });
  check('window.open', opened.status, 200);
  const windowId = opened.body.window.id;
  // The page shows the window and its block lays the hosted view over it: the site serves the form.
  await until('the hosted view to load the form', () => seen.includes('/form'));
  const shared = await core({ op: 'share.set', window_id: windowId, on: true });
  check('share.set', shared.status, 200);

  const token = readFileSync(join(dataDir, 'local-orchestrator.token'), 'utf8').trim();
  client = new Client({ name: 'web-window-agent', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(snapshot.link.server_url + '/mcp'),
                                                         { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const call = async (name, args) => {
    const reply = await client.callTool({ name, arguments: args });
    const text = reply.content?.find((c) => c.type === 'text')?.text ?? '';
    let body;
    try { body = JSON.parse(text); } catch { body = text; }
    return { error: reply.isError === true, body, reply };
  };
  const numberOf = (text, line) => {
    const m = new RegExp('^\\[(\\d+)\\] ' + line + '$', 'm').exec(text);
    return m ? Number(m[1]) : 0;
  };

  // The first reads may come before the share reaches the server or the page is ready.
  let lastRead;
  const read = await until('a read of the web window with its form', async () => {
    lastRead = await call('read_window', { window_id: windowId });
    return !lastRead.error && numberOf(lastRead.body.text ?? '', 'button 보내기') ? lastRead : null;
  }).catch((e) => { throw new Error(e.message + '; last answer ' + JSON.stringify(lastRead)); });
  if (process.env.QV_SHOW) console.log(JSON.stringify(read.body, null, 1));
  check('window id', read.body.window_id, windowId);
  check('view id form', /^web-.+-v\d+$/.test(read.body.view_id), true);
  check('page title', read.body.window_title, '주문서');
  const field = numberOf(read.body.text, 'textbox 이름');
  const button = numberOf(read.body.text, 'button 보내기');
  check('listed elements', [field > 0, button > 0], [true, true]);

  const typed = await call('act_window', { window_id: windowId, view_id: read.body.view_id,
                                           action: { kind: 'type', target: field, text: '김하늘', mode: 'replace' } });
  check('type', typed.error, false);
  check('the field after typing', numberOf(typed.body.text ?? '', 'textbox 이름 = 김하늘'), field);

  // The first view is stale once the type action read the page again.
  const stale = await call('act_window', { window_id: windowId, view_id: read.body.view_id, action: { kind: 'click', target: button } });
  check('a stale view is refused', stale.error, true);
  check('nothing sent by the refused click', seen.some((s) => s.startsWith('/sent')), false);

  const clicked = await call('act_window', { window_id: windowId, view_id: typed.body.view_id, action: { kind: 'click', target: button } });
  check('click', [clicked.error, clicked.error ? clicked.body : 'ok'], [false, 'ok']);
  await until('the site to see the sent name', () => seen.includes('/sent?name=' + encodeURIComponent('김하늘')), 20)
    .catch((e) => failures.push(e.message + '; the site saw ' + JSON.stringify(seen)));

  // A picture of the view comes with the read when asked.
  const pictured = await call('read_window', { window_id: windowId, image: true });
  check('read with a picture', pictured.error, false);
  const image = pictured.reply.content?.find((c) => c.type === 'image');
  check('a PNG in the read', [image?.mimeType, image?.data?.startsWith('iVBORw0KGgo')], ['image/png', true]);

  // A sandbox app whose page is one green button; its press writes "pressed" into the window's state.
  const pageHtml = '<!doctype html><html><body style="margin:0">' +
    '<button style="display:block;width:100%;height:100vh;border:0;background:rgb(20,160,90);color:#fff" ' +
    'onclick="window.quorvellanta.setState(\'pressed\', \'눌림\')">누르기</button></body></html>';
  const uploadedPage = await call('upload_asset', {
    id: 'press-page', version: 1, format: 'html', sha256: createHash('sha256').update(pageHtml, 'utf8').digest('hex'),
    source: 'e2e', license: 'CC0', data_base64: Buffer.from(pageHtml, 'utf8').toString('base64'),
  });
  check('upload_asset', uploadedPage.error, false);
  const pressApp = {
    id: 'frame-press', name: '누르는 판', requires: { blocks: 71, modules: { assets: 1 } }, permissions: [],
    state: { pressed: '' }, assets: [{ id: 'press-page', version: 1 }],
    ui: { type: 'sandbox', asset: 'press-page', state_keys: ['pressed'], title: '누르는 페이지', height: 200 },
  };
  const uploadedApp = await call('upload_app', { definition: pressApp, open: false });
  check('upload_app', uploadedApp.error, false);
  // the uploaded app reaches the core's catalogue a moment after the server stored it
  let lastOpen;
  const pressOpened = await until('the uploaded app to open', async () => {
    lastOpen = await core({ op: 'window.open', desktop_id: snapshot.shared.desktops[0].id, app_id: pressApp.id });
    return lastOpen.status === 200 ? lastOpen : null;
  }, 20).catch((e) => { throw new Error(e.message + '; last answer ' + JSON.stringify(lastOpen?.body)); });
  const pressWindow = pressOpened.body.window.id;
  check('share.set of the sandbox app', (await core({ op: 'share.set', window_id: pressWindow, on: true })).status, 200);
  const pressedState = async () => {
    const { body } = await core({ op: 'state.get' });
    return body.snapshot.shared.windows.find((w) => w.id === pressWindow)?.state?.pressed ?? '';
  };

  // The agent looks at the picture until the page has drawn its button, and points at the button's middle.
  const green = ([r, g, b]) => Math.abs(r - 20) < 24 && Math.abs(g - 160) < 24 && Math.abs(b - 90) < 24;
  let lastShot;
  const target = await until('the sandbox page on the window picture', async () => {
    lastShot = await call('read_window', { window_id: pressWindow, image: true });
    const png = lastShot.reply.content?.find((c) => c.type === 'image');
    if (lastShot.error || !png) return null;
    const picture = decodePng(Buffer.from(png.data, 'base64'));
    let minX = Infinity, minY = Infinity, maxX = -1, maxY = -1;
    for (let y = 0; y < picture.height; y += 2) {
      for (let x = 0; x < picture.width; x += 2) {
        if (!green(picture.at(x, y))) continue;
        minX = Math.min(minX, x); minY = Math.min(minY, y); maxX = Math.max(maxX, x); maxY = Math.max(maxY, y);
      }
    }
    if (maxX - minX < 40 || maxY - minY < 40) return null;
    return { viewId: lastShot.body.view_id, x: Math.round((minX + maxX) / 2), y: Math.round((minY + maxY) / 2) };
  }, 30).catch((e) => { throw new Error(e.message + '; last answer ' + JSON.stringify(lastShot?.body)); });
  check('nothing pressed before the point', await pressedState(), '');
  const pointed = await call('act_window', { window_id: pressWindow, view_id: target.viewId, action: { kind: 'point', x: target.x, y: target.y, gesture: 'click' } });
  check('point', [pointed.error, pointed.error ? pointed.body : 'ok'], [false, 'ok']);
  await until('the press inside the frame to reach the window state', async () => (await pressedState()) === '눌림', 20)
    .catch((e) => failures.push(e.message));
} catch (e) {
  if (!skipped) failures.push(`unexpected: ${e.stack ?? e}\n${stderr.slice(-4000)}`);
}

if (client) await client.close().catch(() => {});
shell.kill('SIGTERM');
const code = await Promise.race([exited, sleep(30000).then(() => 'timeout')]);
if (code === 'timeout') shell.kill('SIGKILL');
if (!skipped) check('qv-shell exit', code, 0);
xvfb.kill('SIGTERM');
site.close();
rmSync(dataDir, { recursive: true, force: true });
for (const f of failures) console.log(f);
process.exit(skipped ? 77 : failures.length ? 1 : 0);
