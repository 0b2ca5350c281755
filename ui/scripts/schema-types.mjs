// Turns the JSON Schemas that qv-schema prints (made from the core's type descriptions) into TypeScript
// types: every named definition one exported type, records as object types whose keys are the
// described fields (a field the reader does not require is optional), enumerations and constants as
// literal unions, tagged unions as unions of their records. A slot that takes any JSON value is
// `unknown`, so the page still checks what it reads there.

const IDENT = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

/** The definition's name from a "$ref" of the same document. */
function refName(ref) {
  const m = /^#\/\$defs\/(.+)$/.exec(ref);
  if (!m || !IDENT.test(m[1])) throw new Error("unsupported reference " + ref);
  return m[1];
}

function docComment(text, indent) {
  if (typeof text !== "string" || text === "") return "";
  const lines = text.replaceAll("*/", "*\\/").split("\n");
  if (lines.length === 1) return indent + "/** " + lines[0] + " */\n";
  return indent + "/**\n" + lines.map((l) => (indent + " * " + l).trimEnd()).join("\n") + "\n" + indent + " */\n";
}

const key = (name) => (IDENT.test(name) ? name : JSON.stringify(name));

/** A union of members, `unknown` when any member takes every value. */
function union(members) {
  const out = [];
  for (const m of members) {
    if (m === "unknown") return "unknown";
    if (m !== "never" && !out.includes(m)) out.push(m);
  }
  if (out.length === 0) return "never";
  return out.length === 1 ? out[0] : out.map((m) => (m.includes("|") && !m.startsWith("{") ? "(" + m + ")" : m)).join(" | ");
}

const SIMPLE = { string: "string", integer: "number", number: "number", boolean: "boolean", null: "null" };

/** The type of one schema, written in place; `indent` is the indentation of the line it stands on. */
export function typeOf(schema, indent = "") {
  if (schema === true) return "unknown";
  if (schema === false) return "never";
  if (typeof schema !== "object" || schema === null) throw new Error("not a schema: " + JSON.stringify(schema));
  if (schema.$ref) return refName(schema.$ref);
  if ("const" in schema) return JSON.stringify(schema.const);
  if (Array.isArray(schema.enum)) return union(schema.enum.map((v) => JSON.stringify(v)));
  const alternatives = schema.oneOf ?? schema.anyOf;
  if (Array.isArray(alternatives)) return union(alternatives.map((a) => typeOf(a, indent)));
  const types = Array.isArray(schema.type) ? schema.type : schema.type === undefined ? [] : [schema.type];
  if (types.length === 0) {
    if (schema.properties || schema.additionalProperties !== undefined) return objectType(schema, indent);
    return "unknown";
  }
  return union(
    types.map((t) => {
      if (t in SIMPLE) return SIMPLE[t];
      if (t === "array") {
        const item = typeOf(schema.items ?? true, indent);
        return /^[A-Za-z0-9_"]+$/.test(item) ? item + "[]" : "Array<" + item + ">";
      }
      if (t === "object") return objectType(schema, indent);
      throw new Error("unsupported type " + t);
    }),
  );
}

/** A record: its described keys (optional unless required), or a map of its values. */
function objectType(schema, indent) {
  const props = schema.properties ?? {};
  const required = new Set(schema.required ?? []);
  const names = Object.keys(props);
  const extra = schema.additionalProperties;
  if (names.length === 0) {
    if (extra === false) return "{ [key: string]: never }";
    return "{ [key: string]: " + typeOf(extra === undefined ? true : extra, indent) + " }";
  }
  const inner = indent + "  ";
  let out = "{\n";
  for (const name of names) {
    const p = props[name];
    out += docComment(p.description, inner);
    out += inner + key(name) + (required.has(name) ? "" : "?") + ": " + typeOf(p, inner) + ";\n";
  }
  if (extra !== undefined && extra !== false && extra !== true) out += inner + "[key: string]: unknown;\n";
  return out + indent + "}";
}

/** The body of a root schema, without the keywords that only a root has. */
export function rootBody(schema) {
  const { $schema: _s, $defs: _d, title: _t, ...body } = schema;
  return body;
}

/**
 * One module of types: `defs` maps names to schemas, each written as an exported type, except the names
 * in `imported` (name -> module), which are imported from there instead.
 */
export function writeModule({ header, defs, imported = {}, extra = [] }) {
  const out = [header, ""];
  const byModule = new Map();
  for (const [name, from] of Object.entries(imported)) {
    if (!byModule.has(from)) byModule.set(from, []);
    byModule.get(from).push(name);
  }
  for (const [from, names] of byModule) out.push("import type { " + names.sort().join(", ") + ' } from "' + from + '";');
  if (byModule.size) out.push("");
  for (const [name, schema] of Object.entries(defs)) {
    if (name in imported) continue;
    out.push(docComment(schema.description, "") + "export type " + name + " = " + typeOf(schema, "") + ";");
  }
  out.push(...extra, "");
  return out.join("\n");
}

/** The alternatives of a union tagged by `tag` inside its records, each with its tag's value. */
export function taggedAlternatives(schema, tag) {
  const alternatives = schema.oneOf;
  if (!Array.isArray(alternatives)) throw new Error("not a tagged union");
  return alternatives.map((a) => {
    const value = a.properties?.[tag]?.const;
    if (typeof value !== "string") throw new Error("an alternative without a constant " + tag);
    return { value, schema: a };
  });
}

/** "files.changed" -> "FilesChanged", "button_grid" -> "ButtonGrid". */
export function pascal(name) {
  return name
    .split(/[._-]/)
    .filter(Boolean)
    .map((p) => p[0].toUpperCase() + p.slice(1))
    .join("");
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Types the page takes from the error table's module (generated/errors.ts) rather than from their
 * description: a failure as the core writes it (`details` always, `id` left out when none), where the
 * description gives what its reader takes. The described keys must be the table's.
 */
const FROM_ERRORS = { CoreError: ["id", "code", "message", "details"] };

/** Moves the types of FROM_ERRORS out of `defs` into `imported`, once their keys are checked. */
function takeFromErrors(defs, imported) {
  for (const [name, keys] of Object.entries(FROM_ERRORS)) {
    if (!(name in defs)) continue;
    const described = Object.keys(defs[name].properties ?? {});
    if (!same(described, keys)) throw new Error("the description of " + name + " has keys " + described.join(", ") + ", the error table " + keys.join(", "));
    delete defs[name];
    imported[name] = "./errors";
  }
}

/**
 * The two modules: `definition` (the app definition and every type it reaches; the block union as one
 * named record per kind) and `events` (the page events, one named record per event; the types the
 * definition module holds too are imported from it).
 */
export function pageModules({ definitionSchema, eventSchema, source }) {
  const header = (what) => "// Generated from the core's type descriptions (" + source + ") by ui/scripts/gen-page-types.mjs: " + what + ". Do not edit.";

  const defDefs = { [definitionSchema.title]: rootBody(definitionSchema), ...definitionSchema.$defs };
  const kinds = taggedAlternatives(defDefs.Block, "type");
  const blockDefs = {};
  for (const [name, schema] of Object.entries(defDefs)) {
    if (name !== "Block") {
      blockDefs[name] = schema;
      continue;
    }
    for (const k of kinds) blockDefs[pascal(k.value) + "Block"] = k.schema;
    blockDefs.Block = { description: schema.description, anyOf: kinds.map((k) => ({ $ref: "#/$defs/" + pascal(k.value) + "Block" })) };
  }
  const definition = writeModule({
    header: header("the app definition and its blocks"),
    defs: blockDefs,
    extra: [
      "",
      "/** The blocks' kinds (their \"type\"). */",
      "export const BLOCK_TYPES = [",
      ...kinds.map((k) => "  " + JSON.stringify(k.value) + ","),
      "] as const;",
      "export type BlockType = (typeof BLOCK_TYPES)[number];",
      "/** The block of one kind. */",
      "export type BlockOf<T extends BlockType> = Extract<Block, { type: T }>;",
    ],
  });

  const eventDefs = {};
  const imported = {};
  for (const [name, schema] of Object.entries(eventSchema.$defs ?? {})) {
    if (name in defDefs) {
      if (!same(schema, defDefs[name])) throw new Error("the events and the definition describe " + name + " differently");
      imported[name] = "./definition";
      continue;
    }
    eventDefs[name] = schema;
  }
  const events = taggedAlternatives(rootBody(eventSchema), "event");
  takeFromErrors(eventDefs, imported);
  for (const e of events) eventDefs[pascal(e.value) + "Event"] = e.schema;
  eventDefs[eventSchema.title] = { anyOf: events.map((e) => ({ $ref: "#/$defs/" + pascal(e.value) + "Event" })) };
  // Only the definition's types that the events reach are imported.
  const used = new Set();
  const walk = (schema) => {
    if (typeof schema !== "object" || schema === null) return;
    if (typeof schema.$ref === "string") used.add(refName(schema.$ref));
    for (const v of Object.values(schema)) walk(v);
  };
  for (const schema of Object.values(eventDefs)) walk(schema);
  const eventModule = writeModule({
    header: header("the events the core sends to the page"),
    defs: eventDefs,
    imported: Object.fromEntries(Object.entries(imported).filter(([name]) => used.has(name))),
    extra: [
      "",
      "/** The events' names. */",
      "export const PAGE_EVENT_NAMES = [",
      ...events.map((e) => "  " + JSON.stringify(e.value) + ","),
      "] as const;",
      "export type PageEventName = (typeof PAGE_EVENT_NAMES)[number];",
      "/** The event of one name. */",
      "export type PageEventOf<N extends PageEventName> = Extract<" + eventSchema.title + ", { event: N }>;",
    ],
  });
  return { definition, events: eventModule };
}

/**
 * The module of the records the core's operation table names (`recordSchema`: qv-schema --core-records):
 * every definition it reaches, except those the definition and event modules hold alike (imported from
 * there), and `CoreRecords`, the map from each table name to its type, that the operation types read.
 */
export function recordsModule({ recordSchema, definitionSchema, eventSchema, source }) {
  const header = "// Generated from the core's type descriptions (" + source + ") by ui/scripts/gen-page-types.mjs: the records the core's operations carry. Do not edit.";
  const elsewhere = [
    ["./definition", { [definitionSchema.title]: rootBody(definitionSchema), ...definitionSchema.$defs }],
    ["./pageEvents", eventSchema.$defs ?? {}],
  ];
  const defs = {};
  const imported = {};
  for (const [name, schema] of Object.entries(recordSchema.$defs ?? {})) {
    const from = elsewhere.find(([, d]) => name in d && same(d[name], schema));
    if (from) imported[name] = from[0];
    else defs[name] = schema;
  }
  takeFromErrors(defs, imported);
  for (const [name, from] of Object.entries(imported)) if (from === "./pageEvents" && FROM_ERRORS[name]) imported[name] = "./errors";
  const used = new Set();
  const walk = (schema) => {
    if (typeof schema !== "object" || schema === null) return;
    if (typeof schema.$ref === "string") used.add(refName(schema.$ref));
    for (const v of Object.values(schema)) walk(v);
  };
  for (const schema of Object.values(defs)) walk(schema);
  const table = Object.entries(recordSchema.properties ?? {}).map(([name, ref]) => {
    const target = refName(ref.$ref);
    used.add(target);
    return "  " + name + ": " + target + ";";
  });
  return writeModule({
    header,
    defs,
    imported: Object.fromEntries(Object.entries(imported).filter(([name]) => used.has(name))),
    extra: ["", "/** The records of the core's operation table, by the table's names. */", "export interface CoreRecords {", ...table, "}"],
  });
}
