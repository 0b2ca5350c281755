#!/usr/bin/env node
// Evaluates a batch of JSONata expressions with the reference evaluator.
//
//   node eval_batch.js IN.json OUT.json
//
// IN:  {"datasets": [value, ...], "cases": [{"expr": "...", "data": INDEX?, "bindings": {...}?}, ...]}
//      (no "data": the input is undefined)
// OUT: one entry per case, in order:
//      {"value": V}            a defined result (functions inside it become {"$function": true},
//                              non-finite numbers {"$number": "Infinity"})
//      {"undefined": true}     no result
//      {"code": "T2001", "message": "..."}  an error (code "JS" for an error without a code)
//      {"hung": true}          no answer within 5 s (the case is then skipped)
// An undefined item of an array becomes {"$undefined": true}.
// A string holding half of a UTF-16 surrogate pair becomes {"$utf16": text with U+FFFD in its place}.
// Cases run in a worker thread; a worker that stops answering is ended and a new one goes on
// with the next case.
'use strict';
const fs = require('fs');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

const CASE_LIMIT_MS = 5000;
const LONE = '[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]';
const LONE_SURROGATE = new RegExp(LONE);
const LONE_SURROGATE_G = new RegExp(LONE, 'g');

function plain(v) {
  if (typeof v === 'function') return { $function: true };
  if (v && typeof v === 'object') {
    if (v._jsonata_lambda || v._jsonata_function) return { $function: true };
    if (Array.isArray(v)) return v.map((x) => (x === undefined ? { $undefined: true } : plain(x)));
    const o = {};
    for (const k of Object.keys(v)) {
      if (v[k] !== undefined) o[k] = plain(v[k]);
    }
    return o;
  }
  if (typeof v === 'number' && !Number.isFinite(v)) return { $number: String(v) };
  if (typeof v === 'string' && LONE_SURROGATE.test(v)) return { $utf16: v.replace(LONE_SURROGATE_G, '\ufffd') };
  return v;
}

async function worker() {
  const jsonata = require('jsonata');
  const batch = JSON.parse(fs.readFileSync(workerData.inFile, 'utf8'));
  for (let i = workerData.from; i < batch.cases.length; ++i) {
    const c = batch.cases[i];
    let entry;
    try {
      const expr = jsonata(c.expr);
      const input = c.data === undefined || c.data === null ? undefined : batch.datasets[c.data];
      const r = await expr.evaluate(input, c.bindings || {});
      entry = r === undefined ? { undefined: true } : { value: plain(r) };
    } catch (e) {
      entry = { code: (e && e.code) || 'JS', message: String((e && e.message) || e) };
    }
    let text;
    try {
      text = JSON.stringify(entry);
    } catch (e) {
      text = JSON.stringify({ code: 'JS', message: 'result not serialisable: ' + e.message });
    }
    parentPort.postMessage({ index: i, text });
  }
  parentPort.postMessage({ done: true });
}

function main() {
  const [inFile, outFile] = process.argv.slice(2);
  const count = JSON.parse(fs.readFileSync(inFile, 'utf8')).cases.length;
  const out = new Array(count);
  let next = 0;
  const start = () => {
    if (next >= count) return finish();
    const w = new Worker(__filename, { workerData: { inFile, from: next }, resourceLimits: { maxOldGenerationSizeMb: 1024 } });
    let timer;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        out[next] = '{"hung":true}';
        next += 1;
        w.removeAllListeners();
        w.terminate().then(start);
      }, CASE_LIMIT_MS);
    };
    arm();
    w.on('message', (m) => {
      if (m.done) {
        clearTimeout(timer);
        w.removeAllListeners();
        w.terminate().then(finish);
        return;
      }
      out[m.index] = m.text;
      next = m.index + 1;
      arm();
    });
    w.on('error', (e) => {
      clearTimeout(timer);
      out[next] = JSON.stringify({ code: 'JS', message: String(e && e.message) });
      next += 1;
      w.removeAllListeners();
      start();
    });
  };
  const finish = () => {
    fs.writeFileSync(outFile, '[' + out.map((t) => t || '{"hung":true}').join(',') + ']');
  };
  start();
}

if (isMainThread) main();
else worker().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + '\n');
  process.exit(1);
});
