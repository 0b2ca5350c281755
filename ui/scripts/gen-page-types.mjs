// Writes src/runtime/generated/definition.ts (the app definition and one type per block kind),
// src/runtime/generated/pageEvents.ts (the events the core sends to the page, one union tagged by "event")
// and src/runtime/generated/records.ts (every record the core's operation table names, for the operation
// types of core.ts) from the JSON Schemas that the core's own descriptions give (qv-schema, qv-schema
// --page-events, qv-schema --core-records with the names the table's generator lists), so a field renamed
// in a description fails the page's type check. qv-schema is the one built in the build
// tree: QV_SCHEMA names it, else ../build/bin/qv-schema.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { pageModules, recordsModule } from "./schema-types.mjs";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const out = resolve(ui, "src/runtime/generated");
const tool = process.env.QV_SCHEMA || resolve(ui, "../build/bin/qv-schema");
if (!existsSync(tool)) {
  console.error("gen-page-types: " + tool + " is missing: build it first (cmake --build build --target qv-schema), or name it in QV_SCHEMA");
  process.exit(1);
}
const schema = (...args) => JSON.parse(execFileSync(tool, args, { encoding: "utf8", maxBuffer: 64 << 20 }));
const definitionSchema = schema();
const eventSchema = schema("--page-events");
const modules = pageModules({ definitionSchema, eventSchema, source: "qv-schema" });
const table = resolve(ui, "../contract/core_request");
const recordNames = execFileSync(process.env.PYTHON ?? "python3", [
  resolve(table, "gen_operations.py"),
  "--operations", resolve(table, "operations.tsv"),
  "--replies", resolve(table, "replies.tsv"),
  "--list-records",
], { encoding: "utf8" }).split("\n").filter(Boolean);
const records = recordsModule({ recordSchema: schema("--core-records", ...recordNames), definitionSchema, eventSchema, source: "qv-schema" });

// Written only when changed, so that an unchanged description rebuilds nothing.
const write = (name, text) => {
  const path = resolve(out, name);
  if (existsSync(path) && readFileSync(path, "utf8") === text) return;
  writeFileSync(path, text);
};
mkdirSync(out, { recursive: true });
write("definition.ts", modules.definition);
write("pageEvents.ts", modules.events);
write("records.ts", records);
