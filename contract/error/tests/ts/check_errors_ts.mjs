// Checks the generated front-end error module: it type-checks under strict settings, loads, and its
// formatter fills messages the way the C++ constructors do.
// Usage: node check_errors_ts.mjs <path to errors.ts>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
// The TypeScript compiler comes from this folder's npm packages; without them the check is skipped (exit 77).
let ts;
try {
  ts = (await import("typescript")).default;
} catch {
  console.log("skipped: the npm packages of this folder are not installed (npm ci)");
  process.exit(77);
}

const file = process.argv[2];
if (!file || !fs.existsSync(file)) {
  console.error(`errors.ts not found: ${file}`);
  process.exit(1);
}

const program = ts.createProgram([file], {
  strict: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  lib: ["lib.es2022.d.ts"],
  types: [],
});
const diagnostics = ts.getPreEmitDiagnostics(program);
if (diagnostics.length) {
  console.error(ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (f) => f, getCurrentDirectory: () => process.cwd(), getNewLine: () => "\n",
  }));
  process.exit(1);
}

const js = ts.transpileModule(fs.readFileSync(file, "utf8"), {
  compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
}).outputText;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qv-errors-"));
const out = path.join(dir, "errors.mjs");
fs.writeFileSync(out, js);
const m = await import(pathToFileURL(out).href);
fs.rmSync(dir, { recursive: true, force: true });

let passed = 0;
let failed = 0;
function check(name, fn) {
  try {
    fn();
    passed++;
  } catch (e) {
    failed++;
    console.error(`FAILED ${name}: ${e.message}`);
  }
}

check("kinds", () => {
  assert.equal(m.ERROR_KINDS.length, 17);
  assert.equal(m.ERROR_KINDS[2], "not_found");
  assert.equal(m.ERROR_KINDS[16], "trash_unavailable");
});
check("every entry has a known kind and as many placeholders as arguments", () => {
  const ids = Object.keys(m.ERROR_CATALOGUE);
  assert.ok(ids.length > 300);
  for (const id of ids) {
    const e = m.ERROR_CATALOGUE[id];
    assert.ok(m.ERROR_KINDS.includes(e.kind), id);
    assert.equal(e.message.split("{}").length - 1, e.args.length, id);
  }
});
check("formats arguments in order, numbers in decimal", () => {
  assert.equal(
    m.formatErrorMessage("APP_WINDOW_SIZE_TOO_SMALL", -5, 240),
    "앱 정의의 window_size -5×240는 쉘 최소 크기 360×240보다 작습니다. width와 height를 각각 최소 360과 240으로 고치세요.");
});
check("fills fixed values itself", () => {
  assert.equal(
    m.formatErrorMessage("APP_BADGE_VERSION_LOW"),
    "앱 정의의 badge는 블록 세트 39판부터입니다. requires.blocks를 39 이상으로 고치세요.");
});
check("builds the record", () => {
  assert.deepEqual(m.catalogueError("STORECLIENT_FORMAT_UNSUPPORTED", [2], ["d"]), {
    id: "STORECLIENT_FORMAT_UNSUPPORTED",
    code: "unavailable",
    message: "스토어가 형식 2판입니다. 쉘을 업데이트하세요.",
    details: ["d"],
  });
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
