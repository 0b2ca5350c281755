#!/usr/bin/env node
// The reference evaluator's side of bench_view_bindings, taking turns with ours.
//
//   node bench.js REFERENCE_DIR WORKLOAD.json
//
// WORKLOAD: {"repeat": N, "variables": {name: value}, "expressions": [text, ...]}
// Every expression is compiled once; then "ready" is printed, and each line read from stdin runs N
// computations, each evaluating all of the expressions with the variables bound and no input, and is
// answered with one JSON line: {"evals", "values", "undefined", "errors"}.
'use strict';
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const jsonata = require(require.resolve('jsonata', { paths: [path.resolve(process.argv[2])] }));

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
  process.stdout.write('ready\n');
  const lines = readline.createInterface({ input: process.stdin, terminal: false });
  for await (const _line of lines) {
    const kinds = { values: 0, undefined: 0, errors: 0 };
    let evals = 0;
    for (let r = 0; r < w.repeat; ++r) {
      for (const c of compiled) {
        kinds[await run(c, w.variables)]++;
        ++evals;
      }
    }
    process.stdout.write(JSON.stringify({ evals, ...kinds }) + '\n');
  }
}

main().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + '\n');
  process.exit(1);
});
