#!/usr/bin/env node
// The reference evaluator's side of bench_jsonata, taking turns with ours.
//
//   node bench.js WORKLOAD.json
//
// WORKLOAD: {"datasets": {name: value}, "conformance": {"repeat": R, "cases": [{"expr", "data"?, "dataset"?,
//   "bindings"?}]}, "window": {"repeat": N, "state": value, "bindings": [expr, ...]}}
// Compiles everything, prints "ready", then answers one JSON line per line read from stdin:
//   "warm-a"  each conformance case evaluated once: {"evals", "errors"}
//   "a"       one pass of the conformance cases (each evaluated R times): {"evals", "errors"}
//   "b"       one pass of the window bindings (each evaluated N times): {"evals", "errors", "undefined"}
//   "report"  {"perBinding": [ms per evaluation, ...]} over every pass of "b" so far
'use strict';
const fs = require('fs');
const readline = require('readline');
const jsonata = require('jsonata');

function now() {
  return Number(process.hrtime.bigint()) / 1e6;
}

async function run(compiled, input, bindings) {
  try {
    const r = await compiled.evaluate(input, bindings);
    return r === undefined ? 'undefined' : 'value';
  } catch (e) {
    return 'error';
  }
}

async function main() {
  const w = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

  const items = [];
  for (const c of w.conformance.cases) {
    let compiled;
    try {
      compiled = jsonata(c.expr);
    } catch (e) {
      continue;
    }
    const input = c.data !== undefined ? c.data : c.dataset ? w.datasets[c.dataset] : undefined;
    items.push({ compiled, input, bindings: c.bindings || {} });
  }
  const state = w.window.state;
  const window = w.window.bindings.map((e) => jsonata(e));
  const perBinding = new Array(window.length).fill(0);
  let windowEvals = 0;

  async function conformance(repeat) {
    let errors = 0;
    let evals = 0;
    for (const it of items) {
      for (let i = 0; i < repeat; ++i) {
        if ((await run(it.compiled, it.input, it.bindings)) === 'error') ++errors;
        ++evals;
      }
    }
    return { evals, errors };
  }

  async function windowPass() {
    const kinds = { value: 0, undefined: 0, error: 0 };
    let evals = 0;
    for (let r = 0; r < w.window.repeat; ++r) {
      for (let i = 0; i < window.length; ++i) {
        const s = now();
        kinds[await run(window[i], state, {})]++;
        perBinding[i] += now() - s;
        ++evals;
      }
    }
    windowEvals += w.window.repeat;
    return { evals, errors: kinds.error, undefined: kinds.undefined };
  }

  process.stdout.write('ready\n');
  const lines = readline.createInterface({ input: process.stdin, terminal: false });
  for await (const line of lines) {
    let out;
    if (line === 'a') out = await conformance(w.conformance.repeat);
    else if (line === 'warm-a') out = await conformance(1);
    else if (line === 'b') out = await windowPass();
    else if (line === 'report') out = { perBinding: perBinding.map((ms) => (windowEvals ? ms / windowEvals : 0)) };
    else out = { problem: 'unknown command: ' + line };
    process.stdout.write(JSON.stringify(out) + '\n');
  }
}

main().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + '\n');
  process.exit(1);
});
