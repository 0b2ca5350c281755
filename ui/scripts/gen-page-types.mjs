// Writes src/runtime/generated/definition.ts (the app definition and one type per block kind) and
// src/runtime/generated/pageEvents.ts (the events the core sends to the page, one union tagged by "event")
// from the JSON Schemas that the core's own descriptions give (qv-schema, and qv-schema --page-events), so
// a field renamed in a description fails the page's type check. qv-schema is the one built in the build
// tree: QV_SCHEMA names it, else ../build/bin/qv-schema.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { pageModules } from "./schema-types.mjs";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = resolve(ui, "src/runtime/generated");
const tool = process.env.QV_SCHEMA || resolve(ui, "../build/bin/qv-schema");
if (!existsSync(tool)) {
  console.error("gen-page-types: " + tool + " is missing: build it first (cmake --build build --target qv-schema), or name it in QV_SCHEMA");
  process.exit(1);
}
const schema = (...args) => JSON.parse(execFileSync(tool, args, { encoding: "utf8", maxBuffer: 64 << 20 }));
const modules = pageModules({ definitionSchema: schema(), eventSchema: schema("--page-events"), source: "qv-schema" });

// Written only when changed, so that an unchanged description rebuilds nothing.
const write = (name, text) => {
  const path = resolve(out, name);
  if (existsSync(path) && readFileSync(path, "utf8") === text) return;
  writeFileSync(path, text);
};
mkdirSync(out, { recursive: true });
write("definition.ts", modules.definition);
write("pageEvents.ts", modules.events);
