#!/usr/bin/env node
// Evaluates a batch of JSONata expressions with the reference evaluator.
//
//   node eval_batch.js IN.json OUT.json
//
// IN:  {"datasets": [value, ...], "cases": [{"expr": "...", "data": INDEX?, "bindings": {...}?}, ...]}
//      (no "data": the input is undefined)
// OUT: one entry per case, in order:
//      {"value": V}            a defined result (functions inside it become {"$function": true})
//      {"undefined": true}     no result
//      {"code": "T2001", "message": "..."}  an error (code "JS" for an error without a code)
'use strict';
const fs = require('fs');
const jsonata = require('jsonata');

function plain(v) {
  if (typeof v === 'function') return { $function: true };
  if (v && typeof v === 'object') {
    if (v._jsonata_lambda || v._jsonata_function) return { $function: true };
    if (Array.isArray(v)) return v.map(plain);
    const o = {};
    for (const k of Object.keys(v)) {
      if (v[k] !== undefined) o[k] = plain(v[k]);
    }
    return o;
  }
  if (typeof v === 'number' && !Number.isFinite(v)) return { $number: String(v) };
  return v;
}

async function main() {
  const [inFile, outFile] = process.argv.slice(2);
  const batch = JSON.parse(fs.readFileSync(inFile, 'utf8'));
  const out = [];
  for (const c of batch.cases) {
    let entry;
    try {
      const expr = jsonata(c.expr);
      const input = c.data === undefined || c.data === null ? undefined : batch.datasets[c.data];
      const r = await expr.evaluate(input, c.bindings || {});
      entry = r === undefined ? { undefined: true } : { value: plain(r) };
    } catch (e) {
      entry = { code: (e && e.code) || 'JS', message: String((e && e.message) || e) };
    }
    out.push(entry);
  }
  fs.writeFileSync(outFile, JSON.stringify(out));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
