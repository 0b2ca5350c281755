// Outside check of the printed schemas: every schema compiles under a JSON Schema 2020-12
// validator; every definition of the corpus is accepted by the app definition schema, and each
// wrong definition is refused; every event the core writes (contract/page_events/tests/data) is accepted
// by the page events' schema.
// A definition of the corpus is checked as written back by `qv-validate --read-only` (the written
// form: objects, never the positional arrays that the readers also take).
//   node check_schemas.mjs QV_SCHEMA_BIN CORPUS_DIR QV_VALIDATE_BIN
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import Ajv2020 from "ajv/dist/2020.js";

const [bin, corpusDir, validateBin] = process.argv.slice(2);
let failures = 0;
const fail = (msg) => {
  failures++;
  console.error("FAIL " + msg);
};

function print(args) {
  return JSON.parse(execFileSync(bin, args, { encoding: "utf8", maxBuffer: 64 << 20 }));
}

function compile(name, schema) {
  // Formats such as "uint32" and "double" are annotations here.
  const ajv = new Ajv2020({ strict: false, validateFormats: false, allErrors: true });
  try {
    return ajv.compile(schema);
  } catch (e) {
    fail(`${name}: does not compile: ${e.message}`);
    return null;
  }
}

const app = print([]);
const validate = compile("app definition", app);
const tools = execFileSync(bin, ["--tools"], { encoding: "utf8" }).split("\n").filter(Boolean);
for (const tool of tools) compile(`tool ${tool}`, print(["--tool", tool]));

const validateEvent = compile("page events", print(["--page-events"]));
if (validateEvent) {
  const samples = JSON.parse(readFileSync(new URL("../../../../contract/page_events/tests/data/written_events.json", import.meta.url), "utf8"));
  for (const event of samples) {
    if (!validateEvent(event)) fail(`event refused: ${JSON.stringify(event).slice(0, 120)}: ${JSON.stringify(validateEvent.errors.slice(0, 3))}`);
  }
}

// Older definitions may give a tree a folder `root`; the readers still take it, but the schema offers
// agents the folder kind for that and the tree kind declares no `root`. Such a definition is checked
// twice: refused as it is, accepted once the tree roots are taken out.
function withoutTreeRoots(v) {
  let found = false;
  const walk = (x) => {
    if (Array.isArray(x)) return x.map(walk);
    if (x === null || typeof x !== "object") return x;
    const out = {};
    for (const [k, val] of Object.entries(x)) {
      if (k === "root" && x.type === "tree") {
        found = true;
        continue;
      }
      out[k] = walk(val);
    }
    return out;
  };
  const copy = walk(v);
  return { found, copy };
}

if (validate) {
  const files = readdirSync(corpusDir).filter((f) => f.endsWith(".json")).sort();
  if (files.length === 0) fail("the corpus is empty");
  for (const f of files) {
    const def = JSON.parse(
      execFileSync(validateBin, ["--read-only", join(corpusDir, f)], { encoding: "utf8", maxBuffer: 64 << 20 }),
    );
    const { found, copy } = withoutTreeRoots(def);
    if (found && validate(def)) fail(`${f}: a tree with a folder root accepted`);
    if (!validate(copy)) fail(`${f}: refused: ${JSON.stringify(validate.errors.slice(0, 3))}`);
  }
  const wrongs = JSON.parse(readFileSync(new URL("./wrong_definitions.json", import.meta.url), "utf8"));
  for (const w of wrongs) {
    if (validate(w.definition)) fail(`wrong definition accepted: ${w.name}`);
  }
}

if (failures) process.exit(1);
console.log(`ok: ${tools.length + 2} schemas compile`);
