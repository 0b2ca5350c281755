#!/usr/bin/env node
// The reference evaluator's side of bench_jsonata.
//
//   node bench.js WORKLOAD.json
//
// WORKLOAD: {"datasets": {name: value}, "conformance": {"repeat": R, "cases": [{"expr", "data"?, "dataset"?,
//   "bindings"?}]}, "window": {"repeat": N, "state": value, "bindings": [expr, ...]}}
// Prints one JSON line: {"conformance": {"ms", "evals", "errors"}, "window": {"ms", "evals", "errors",
//   "undefined", "perBinding": [ms, ...]}}
'use strict';
const fs = require('fs');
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
  const out = {};

  // (a) conformance cases: compiled once, evaluated `repeat` times each (after one warm-up run)
  {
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
    for (const it of items) await run(it.compiled, it.input, it.bindings);
    let errors = 0;
    let evals = 0;
    const t0 = now();
    for (const it of items) {
      for (let i = 0; i < w.conformance.repeat; ++i) {
        if ((await run(it.compiled, it.input, it.bindings)) === 'error') ++errors;
        ++evals;
      }
    }
    out.conformance = { ms: now() - t0, evals, errors };
  }

  // (b) window bindings over one state
  {
    const state = w.window.state;
    const compiled = w.window.bindings.map((e) => jsonata(e));
    for (const c of compiled) await run(c, state, {});
    const perBinding = new Array(compiled.length).fill(0);
    const kinds = { value: 0, undefined: 0, error: 0 };
    let evals = 0;
    const t0 = now();
    for (let r = 0; r < w.window.repeat; ++r) {
      for (let i = 0; i < compiled.length; ++i) {
        const s = now();
        kinds[await run(compiled[i], state, {})]++;
        perBinding[i] += now() - s;
        ++evals;
      }
    }
    out.window = { ms: now() - t0, evals, errors: kinds.error, undefined: kinds.undefined, perBinding };
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

main().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + '\n');
  process.exit(1);
});
