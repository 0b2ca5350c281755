#!/usr/bin/env node
// The reference evaluator's side of bench_view_bindings.
//
//   node bench.js REFERENCE_DIR WORKLOAD.json
//
// WORKLOAD: {"repeat": N, "variables": {name: value}, "expressions": [text, ...]}
// Every expression is compiled once, then each computation evaluates all of them with the variables
// bound and no input. Prints one JSON line: {"ms", "evals", "values", "undefined", "errors"}.
'use strict';
const fs = require('fs');
const path = require('path');
const jsonata = require(require.resolve('jsonata', { paths: [path.resolve(process.argv[2])] }));

function now() {
  return Number(process.hrtime.bigint()) / 1e6;
}

async function run(compiled, variables) {
  try {
    const r = await compiled.evaluate(undefined, variables);
    return r === undefined ? 'undefined' : 'values';
  } catch (e) {
    return 'errors';
  }
}

async function main() {
  const w = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
  const compiled = w.expressions.map((e) => jsonata(e));
  for (const c of compiled) await run(c, w.variables);  // warm-up
  const kinds = { values: 0, undefined: 0, errors: 0 };
  let evals = 0;
  const t0 = now();
  for (let r = 0; r < w.repeat; ++r) {
    for (const c of compiled) {
      kinds[await run(c, w.variables)]++;
      ++evals;
    }
  }
  const ms = now() - t0;
  process.stdout.write(JSON.stringify({ ms, evals, ...kinds }) + '\n');
}

main().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + '\n');
  process.exit(1);
});
