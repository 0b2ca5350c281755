#!/usr/bin/env python3
"""Generates the core request and reply types from operations.tsv and replies.tsv.

From the one table come: the CoreOp enumeration, the op-name matcher (a switch on the length, then
whole-text comparisons), the request variants and their codec descriptions, the reply variants and
theirs, the per-operation facts (window field, reply index, handler, route), and per handler
family the function that hands each of its requests to the call that answers it (operation_families_gen.h).

The records are described in a few sources (operations_gen_<n>.cc), each holding whole handler families
of about SOURCE_SIZE operations in all, so that no single file is a long compile; operations_gen.cc
holds the tables, the matcher and the two unions, which reach each record through the alternative its
source defines (operations_gen_parts.h). `--list-sources` prints the names of the generated sources,
one a line, for the build to list them."""
import argparse
import os
import sys

# Operations per generated source: few enough for a short compile of each, enough that the sources'
# common headers are not parsed too many times over.
SOURCE_SIZE = 20

SCALARS = {
    "str": "std::string", "u16": "std::uint16_t", "u32": "std::uint32_t", "u64": "std::uint64_t",
    "usize": "qv::codec::Usize", "i64": "std::int64_t", "f64": "double", "bool": "bool",
    "json": "qv::json::Value", "jsonmap": "std::map<std::string, qv::json::Value>",
    "strs": "std::vector<std::string>", "bytes": "std::vector<std::uint8_t>",
}
# The records the tables name, from records.tsv: name -> (C++ type, header). A `rec:` field of a reply
# holds the record itself; a `checked:` field of a request holds the JSON value that was sent, read first
# through the record's own description (its failures are the request's), so handlers get the value
# unchanged; a bare name is the record itself.
RECORDS = {}


def read_records(path):
    for cols in read_table(path, 3):
        if len(cols) != 3 or not all(cols):
            sys.exit("records.tsv: want name, type and header: " + "\t".join(cols))
        if cols[0] in RECORDS:
            sys.exit("records.tsv: %s listed twice" % cols[0])
        RECORDS[cols[0]] = (cols[1], cols[2])


def record_type(name, t):
    if name not in RECORDS:
        sys.exit("unknown record: " + t)
    return RECORDS[name][0]


# The route column: answered by the handler family, by the core itself, or a state command of the
# core's commit path with its save written at once or left to the storage thread.
ROUTES = {"family": "Family", "core": "Core", "tracked": "Tracked", "deferred": "Deferred"}


def cpp_type(t):
    if t.startswith("list:"):
        return "std::vector<%s>" % cpp_type(t[5:])
    if t.startswith("checked:"):
        return "CheckedValue<%s>" % record_type(t[8:], t)
    if t.startswith("rec:"):
        return record_type(t[4:], t)
    if t in SCALARS:
        return SCALARS[t]
    if t in RECORDS:
        return RECORDS[t][0]
    sys.exit("unknown field type: " + t)


def variant_name(op):
    words = op.replace("_", ".").split(".")
    if op.startswith("connection.realtime."):
        words = words[1:]
    return "".join(w[:1].upper() + w[1:] for w in words)


def parse_fields(text):
    fields = []
    for part in filter(None, (p.strip() for p in text.split(";"))):
        bits = part.split()
        name, typ = bits[0], bits[1]
        mod = bits[2] if len(bits) > 2 else ""
        fields.append((name, typ, mod))
    return fields


def read_table(path, ncols):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            cols += [""] * (ncols - len(cols))
            rows.append(cols)
    return rows


def group_families(ops):
    """Whole handler families packed into groups of at most SOURCE_SIZE operations (a larger family
    alone), largest first, each into the first group with room: one generated source per group."""
    sizes = {}
    for o in ops:
        sizes[o["handler"]] = sizes.get(o["handler"], 0) + 1
    groups = []
    for family in sorted(sizes, key=lambda f: (-sizes[f], f)):
        for g in groups:
            if g["size"] + sizes[family] <= SOURCE_SIZE:
                g["families"].append(family)
                g["size"] += sizes[family]
                break
        else:
            groups.append({"families": [family], "size": sizes[family]})
    return [sorted(g["families"]) for g in groups]


# The page's types of the fields: scalars as JSON writes them; records by their names, typed by the
# page's generated record module (made from the records' own descriptions).
TS_SCALARS = {
    "str": "string", "u16": "number", "u32": "number", "u64": "number", "usize": "number", "i64": "number",
    "f64": "number", "bool": "boolean", "json": "Json", "jsonmap": "{ [key: string]: Json }",
    "strs": "string[]", "bytes": "number[]",
}


# A request's JSON members take any value the page holds (it is written with JSON.stringify and read by
# the core); a reply's are JSON as parsed.
TS_REQUEST_JSON = {"json": "unknown", "jsonmap": "{ [key: string]: unknown }"}


def ts_type(t, request=False):
    if t.startswith("list:"):
        inner = ts_type(t[5:], request)
        return "Array<%s>" % inner
    if request and t in TS_REQUEST_JSON:
        return TS_REQUEST_JSON[t]
    for prefix in ("checked:", "rec:"):
        if t.startswith(prefix):
            name = t[len(prefix):]
            record_type(name, t)
            return 'RecordOf<"%s">' % name
    if t in SCALARS:
        return TS_SCALARS[t]
    if t in RECORDS:
        return 'RecordOf<"%s">' % t
    sys.exit("unknown field type: " + t)


def ts_request_member(name, typ, mod):
    # required: a key that must be there; opt and dabs: none as null or left out; dflt: left out for the
    # member's default (a null goes to the member's own reader).
    if mod in ("opt", "dabs"):
        return "%s?: %s | null;" % (name, ts_type(typ, True))
    if mod == "dflt":
        return "%s?: %s;" % (name, ts_type(typ, True))
    if mod:
        sys.exit("unknown presence: " + mod)
    return "%s: %s;" % (name, ts_type(typ, True))


def ts_reply_member(name, typ, form):
    # plain: always written; null: null when absent; omit: left out when absent; true: written only when true.
    if form == "null":
        return "%s: %s | null;" % (name, ts_type(typ))
    if form == "omit":
        return "%s?: %s;" % (name, ts_type(typ))
    if form == "true":
        if typ != "bool":
            sys.exit("form true on a field that is not bool: " + name)
        return "%s?: true;" % name
    if form:
        sys.exit("unknown reply form: " + form)
    return "%s: %s;" % (name, ts_type(typ))


def record_names(ops, replies):
    """Every record the tables name (in requests and replies, inside lists too), sorted."""
    names = set()
    for rows in (ops, replies):
        for row in rows:
            for _, typ, _ in row["fields"]:
                t = typ
                while t.startswith("list:"):
                    t = t[5:]
                for prefix in ("checked:", "rec:"):
                    if t.startswith(prefix):
                        names.add(t[len(prefix):])
                if t in RECORDS:
                    names.add(t)
    return sorted(names)


def ts_module(ops, replies):
    """The page's side of the same table: a request and a reply type per operation, one union per
    direction tagged by "op", and the map from an operation to its reply. Object types rather than
    interfaces, so that each is also a plain JSON object ({ op: string; [key: string]: unknown })."""
    reply_of = {r["op"]: r for r in replies}
    out = []
    w = out.append
    w("// Generated from contract/core_request/operations.tsv and replies.tsv by gen_operations.py. Do not edit.")
    w("/** A JSON value as parsed. */")
    w("export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };")
    w('import type { CoreRecords } from "./records";')
    w("")
    w("/** A record the table names, typed from its description (generated/records.ts). */")
    w("export type RecordOf<K extends keyof CoreRecords> = CoreRecords[K];")
    w("")
    w("export const CORE_OPS = [")
    for o in ops:
        w('  "%s",' % o["op"])
    w("] as const;")
    w("export type CoreOp = (typeof CORE_OPS)[number];")
    w("")
    for o in ops:
        w("export type %sRequest = {" % o["variant"])
        w('  op: "%s";' % o["op"])
        for name, typ, mod in o["fields"]:
            w("  " + ts_request_member(name, typ, mod))
        w("};")
        r = reply_of[o["op"]]
        w("export type %sReply = {" % o["variant"])
        w('  op: "%s";' % o["op"])
        for name, typ, form in r["fields"]:
            w("  " + ts_reply_member(name, typ, form))
        w("};")
    w("")
    w("/** Every request of the page to the core, tagged by \"op\". */")
    w("export type CoreRequest =")
    for o in ops:
        w("  | %sRequest" % o["variant"])
    w(";")
    w("/** Every reply of the core, tagged by \"op\". */")
    w("export type CoreResponse =")
    for o in ops:
        w("  | %sReply" % o["variant"])
    w(";")
    w("/** The request of one operation. */")
    w('export type RequestOf<O extends CoreOp> = Extract<CoreRequest, { op: O }>;')
    w("/** The reply to one operation. */")
    w('export type ReplyOf<O extends CoreOp> = Extract<CoreResponse, { op: O }>;')
    w("")
    return "\n".join(out)


def write_file(path, text):
    """Writes the text unless the file already holds it (so that an unchanged table rebuilds nothing)."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--operations", required=True)
    ap.add_argument("--replies", required=True)
    ap.add_argument("--records", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "records.tsv"),
                    help="the table of the records' names, C++ types and headers (records.tsv beside this script)")
    ap.add_argument("--header")
    ap.add_argument("--source")
    ap.add_argument("--ts", help="write the page's request and reply types (TypeScript) to this path")
    ap.add_argument("--list-sources", action="store_true", help="print the generated sources' names and stop")
    ap.add_argument("--list-records", action="store_true", help="print the names of the records the tables name and stop")
    a = ap.parse_args()
    read_records(a.records)

    ops = []
    for idx, op, reply, handler, route, fields in read_table(a.operations, 6):
        if int(idx) != len(ops):
            sys.exit("operations out of order at " + op)
        if route not in ROUTES:
            sys.exit("unknown route of %s: %s" % (op, route))
        ops.append(dict(index=int(idx), op=op, reply=int(reply), handler=handler, route=route,
                        variant=variant_name(op), fields=parse_fields(fields)))
    replies = []
    for idx, op, fields in read_table(a.replies, 3):
        if int(idx) != len(replies):
            sys.exit("replies out of order at " + op)
        replies.append(dict(index=int(idx), op=op, variant=variant_name(op), fields=parse_fields(fields)))
    by_op = {o["op"]: o for o in ops}
    if sorted(r["op"] for r in replies) != sorted(by_op):
        sys.exit("replies and operations name different ops")
    for r in replies:
        if by_op[r["op"]]["reply"] != r["index"]:
            sys.exit("reply index of %s differs" % r["op"])
    handlers = sorted({o["handler"] for o in ops})
    groups = group_families(ops)
    if a.list_records:
        print("\n".join(record_names(ops, replies)))
        return
    if a.list_sources:
        print("\n".join(["operations_gen.cc"] + ["operations_gen_%d.cc" % (i + 1) for i in range(len(groups))]))
        return
    if a.ts:
        write_file(a.ts, ts_module(ops, replies))
        if not a.header and not a.source:
            return
    if not a.header or not a.source:
        sys.exit("--header and --source are needed")
    for r in replies:
        r["handler"] = by_op[r["op"]]["handler"]

    h = []
    w = h.append
    w("// Generated from operations.tsv and replies.tsv by gen_operations.py. Do not edit.")
    w("#pragma once")
    w("#include <cstddef>\n#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>")
    w("#include <string_view>\n#include <variant>\n#include <vector>\n")
    named = record_names(ops, replies)
    headers = {"contract/codec/describe.h", "contract/core_request/checked_value.h", "contract/core_request/one_of.h",
               "platform/json/value.h"} | {RECORDS[n][1] for n in named}
    for x in sorted(headers):
        w('#include "%s"' % x)
    w("")
    w("namespace qv::core_request {\n")
    w("inline constexpr std::size_t kCoreOpCount = %d;" % len(ops))
    w("enum class CoreOp : std::uint8_t {")
    for o in ops:
        w("  %s = %d," % (o["variant"], o["index"]))
    w("};")
    w("enum class CoreHandler : std::uint8_t {")
    for x in handlers:
        w("  %s," % "".join(p.title() for p in x.split("_")))
    w("};")
    w("std::string_view core_op_name(CoreOp op);")
    w("std::string_view core_handler_name(CoreHandler h);")
    w("// The operation named exactly `name` (no folding, no trimming), or none.")
    w("std::optional<CoreOp> match_core_op(std::string_view name);")
    w("// Facts of each operation, from the table.")
    w("// How an operation is answered: by its handler family, by the core itself, or as a state command")
    w("// through the core's commit path, its save written at once (Tracked) or left to the storage thread")
    w("// (Deferred).")
    w("enum class OpRoute : std::uint8_t { Family, Core, Tracked, Deferred };")
    w("struct CoreOpInfo {\n  std::string_view name;\n  std::string_view variant;\n  std::uint8_t reply_index;")
    w("  CoreHandler handler;\n  bool window_field;  // declares a top-level `window_id`\n  std::uint8_t field_count;")
    w("  OpRoute route;\n};")
    w("const CoreOpInfo& core_op_info(CoreOp op);\n")

    def emit_struct(name, fields, index):
        w("struct %s {" % name)
        w("  static constexpr std::size_t kIndex = %d;" % index)
        for fname, typ, mod in fields:
            t = cpp_type(typ)
            if mod in ("opt", "dabs", "null", "omit"):
                t = "std::optional<%s>" % t
            w("  %s %s{};" % (t, fname))
        w("  friend bool operator==(const %s&, const %s&) = default;" % (name, name))
        w("};")
        w("const qv::codec::TypeDesc& qv_describe(const %s*);" % name)

    w("// ---- requests -------------------------------------------------------------------------")
    for o in ops:
        emit_struct(o["variant"], o["fields"], o["index"])
    w("// One request: the operation and its fields.")
    w("class CoreRequest : public OneOf<CoreRequest> {\n public:\n  using OneOf::OneOf;")
    w("  static constexpr std::size_t kCount = kCoreOpCount;")
    w("  static const BoxOps& ops(std::size_t index);")
    w("  CoreOp op() const { return static_cast<CoreOp>(index()); }\n};")
    w("const qv::codec::TypeDesc& qv_describe(const CoreRequest*);")
    w("// The request's own `window_id`, when its operation declares one and it is given.")
    w("const std::string* request_window_id(const CoreRequest& r);\n")
    w("// ---- replies --------------------------------------------------------------------------")
    w("namespace reply {")
    for r in replies:
        emit_struct(r["variant"], r["fields"], r["index"])
    w("}  // namespace reply")
    w("// One reply, in the order of the reply table.")
    w("class CoreResponse : public OneOf<CoreResponse> {\n public:\n  using OneOf::OneOf;")
    w("  static constexpr std::size_t kCount = kCoreOpCount;")
    w("  static const BoxOps& ops(std::size_t index);\n};")
    w("const qv::codec::TypeDesc& qv_describe(const CoreResponse*);")
    w("// The reply that carries only its op, for operations whose reply has no fields; none otherwise.")
    w("std::optional<CoreResponse> bare_reply(CoreOp op);")
    w("\n}  // namespace qv::core_request")

    def camel(handler):
        return "".join(p.title() for p in handler.split("_"))

    def emit_desc(w, name, fields, union, is_reply):
        qual = "reply::" if is_reply else ""
        w("const qv::codec::TypeDesc& %sqv_describe(const %s*) {" % (qual, name))
        short = name.split("::")[-1]
        w('  static const auto d = qv::codec::Record<%s>::variant_of("%s", "%s")' % (name, union, short))
        for fname, typ, mod in fields:
            opts = []
            if mod == "dabs" or mod == "dflt":
                opts.append(".presence = qv::codec::Presence::Defaulted")
            if mod == "omit":
                opts.append(".omit = qv::codec::Omit::IfNone")
            if mod == "true":
                opts.append(".omit = qv::codec::Omit::IfFalse")
            o = (", {%s}" % ", ".join(opts)) if opts else ""
            w('      .field<&%s::%s>("%s"%s)' % (name, fname, fname, o))
        w("      .build();\n  return d;\n}")

    # The alternatives of both unions, each defined beside its record's description.
    p = []
    w = p.append
    w("// Generated from operations.tsv and replies.tsv by gen_operations.py. Do not edit.")
    w("// The alternative of each request and reply, defined in the source of its handler family.")
    w("#pragma once")
    w('#include "contract/core_request/operations_gen.h"\n')
    w("namespace qv::core_request {\n")
    for o in ops:
        w("extern const OneOfAlternative k%sAlternative;" % o["variant"])
    w("\nnamespace reply {")
    for r in replies:
        w("extern const OneOfAlternative k%sAlternative;" % r["variant"])
    w("}  // namespace reply\n")
    w("}  // namespace qv::core_request")
    parts_name = a.header[: -len("operations_gen.h")] + "operations_gen_parts.h"

    # One source per group of handler families: their records' descriptions and alternatives.
    group_sources = []
    for families in groups:
        c = []
        w = c.append
        w("// Generated from operations.tsv and replies.tsv by gen_operations.py. Do not edit.")
        w("// The requests and replies of the handlers %s." % ", ".join(families))
        w('#include "contract/core_request/operations_gen_parts.h"\n')
        w("namespace qv::core_request {\n")
        for o in ops:
            if o["handler"] not in families:
                continue
            emit_desc(w, o["variant"], o["fields"], "CoreRequest", False)
            w("constinit const OneOfAlternative k%sAlternative = one_of_alternative<CoreRequest, %s>();\n"
              % (o["variant"], o["variant"]))
        for r in replies:
            if r["handler"] not in families:
                continue
            emit_desc(w, "reply::" + r["variant"], r["fields"], "CoreResponse", True)
            w("constinit const OneOfAlternative reply::k%sAlternative = one_of_alternative<CoreResponse, reply::%s>();\n"
              % (r["variant"], r["variant"]))
        w("}  // namespace qv::core_request")
        group_sources.append(c)

    c = []
    w = c.append
    w("// Generated from operations.tsv and replies.tsv by gen_operations.py. Do not edit.")
    w('#include "%s"\n#include <cstring>\n' % "contract/core_request/operations_gen_parts.h")
    w("namespace qv::core_request {\nnamespace {")
    w("constexpr CoreOpInfo kInfo[] = {")
    for o in ops:
        w('    {"%s", "%s", %d, CoreHandler::%s, %s, %d, OpRoute::%s},' % (
            o["op"], o["variant"], o["reply"], camel(o["handler"]),
            "true" if any(f[0] == "window_id" for f in o["fields"]) else "false", len(o["fields"]),
            ROUTES[o["route"]]))
    w("};")
    w("constexpr std::string_view kHandlers[] = {%s};" % ", ".join('"%s"' % x for x in handlers))
    w("}  // namespace\n")
    w("std::string_view core_op_name(CoreOp op) { return kInfo[static_cast<std::size_t>(op)].name; }")
    w("std::string_view core_handler_name(CoreHandler h) { return kHandlers[static_cast<std::size_t>(h)]; }")
    w("const CoreOpInfo& core_op_info(CoreOp op) { return kInfo[static_cast<std::size_t>(op)]; }\n")
    # The matcher: a switch on the length, then fixed-length comparisons.
    by_len = {}
    for o in ops:
        by_len.setdefault(len(o["op"]), []).append(o)
    w("std::optional<CoreOp> match_core_op(std::string_view s) {")
    w("  const char* p = s.data();")
    w("  switch (s.size()) {")
    for n in sorted(by_len):
        w("    case %d:" % n)
        for o in by_len[n]:
            w('      if (std::memcmp(p, "%s", %d) == 0) return CoreOp::%s;' % (o["op"], n, o["variant"]))
        w("      return std::nullopt;")
    w("    default:\n      return std::nullopt;\n  }\n}\n")

    for uname, items, prefix in (("CoreRequest", ops, ""), ("CoreResponse", replies, "reply::")):
        w("namespace {")
        w("constexpr const OneOfAlternative* k%sAlternatives[] = {" % uname)
        for it in items:
            w("    &%sk%sAlternative," % (prefix, it["variant"]))
        w("};\n")
        w("qv::codec::TypeDesc describe_%s() {" % uname)
        w("  qv::codec::TypeDesc d;\n  d.kind = qv::codec::DescKind::Union;")
        w('  d.name = "%s";\n  d.style = qv::codec::TagStyle::Internal;\n  d.tag_key = "op";' % uname)
        w('  d.expecting = "internally tagged enum %s";' % uname)
        w("  d.index_of = [](const void* obj) { return static_cast<const %s*>(obj)->index(); };" % uname)
        for i, it in enumerate(items):
            w('  qv::codec::detail::add_variant(d, "%s", k%sAlternatives[%d]->variant);' % (it["op"], uname, i))
        w("  d.finish();\n  return d;\n}\n}  // namespace")
        w("const qv::codec::TypeDesc& qv_describe(const %s*) {" % uname)
        w("  static const auto d = describe_%s();\n  return d;\n}" % uname)
        w("const BoxOps& %s::ops(std::size_t index) { return k%sAlternatives[index]->box; }" % (uname, uname))

    w("const std::string* request_window_id(const CoreRequest& r) {")
    w("  switch (r.index()) {")
    for o in ops:
        f = [x for x in o["fields"] if x[0] == "window_id"]
        if not f:
            continue
        if f[0][2]:
            w("    case %d: { const auto& v = r.get<%s>().window_id; return v ? &*v : nullptr; }" % (o["index"], o["variant"]))
        else:
            w("    case %d: return &r.get<%s>().window_id;" % (o["index"], o["variant"]))
    w("    default: return nullptr;\n  }\n}\n")

    w("std::optional<CoreResponse> bare_reply(CoreOp op) {")
    w("  switch (kInfo[static_cast<std::size_t>(op)].reply_index) {")
    for r in replies:
        if not r["fields"]:
            w("    case %d: return CoreResponse(reply::%s{});" % (r["index"], r["variant"]))
    w("    default: return std::nullopt;\n  }\n}\n")
    w("}  // namespace qv::core_request")

    # Files are rewritten only when their text changes, so that a change of one family rebuilds few sources.
    def put(path, lines):
        text = "\n".join(lines) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    put(a.header, h)
    put(parts_name, p)
    put(a.header[: -len("operations_gen.h")] + "operation_families_gen.h", family_header(ops, handlers))
    put(a.header[: -len("operations_gen.h")] + "core_record_table_gen.h", record_table_header())
    put(a.source, c)
    base = a.source[: -len(".cc")]
    for i, lines in enumerate(group_sources):
        put("%s_%d.cc" % (base, i + 1), lines)


def record_table_header():
    """The schema tool's table: every record of records.tsv by its name (sorted), with its description."""
    t = []
    w = t.append
    w("// Generated from records.tsv by gen_operations.py. Do not edit.")
    w("#pragma once")
    w("#include <string_view>\n")
    for x in sorted({"contract/codec/describe.h"} | {h for _, h in RECORDS.values()}):
        w('#include "%s"' % x)
    w("\nnamespace qv::core_request {\n")
    w("// A record the tables may name, and its description.")
    w("struct CoreRecordEntry {\n  std::string_view name;\n  const qv::codec::TypeDesc* (*desc)();\n};")
    w("inline constexpr CoreRecordEntry kCoreRecords[] = {")
    for name in sorted(RECORDS):
        w('    {"%s", &qv::codec::desc_of<%s>},' % (name, RECORDS[name][0]))
    w("};\n")
    w("}  // namespace qv::core_request")
    return t


def family_header(ops, handlers):
    """Per handler family (the rows its feature answers), for the operations the core answers itself,
    and for the state commands of the commit path, a function that hands each request to `answer`,
    called with the operation's own record: the code gives one overload per operation, so a row of the
    table without its code does not compile."""
    f = []
    w = f.append
    w("// Generated from operations.tsv by gen_operations.py. Do not edit.")
    w("#pragma once")
    w('#include "contract/core_request/operations_gen.h"\n')
    w("namespace qv::core_request {\n")
    w("// A set of calls, one per record type, for the `answer` of a family: `Answers{[&](X& q) {...}, ...}`.")
    w("template <class... F>\nstruct Answers : F... {\n  using F::operator()...;\n};")
    w("template <class... F>\nAnswers(F...) -> Answers<F...>;\n")
    w("// `answer_<family>(request, answer, other)`: `answer(record)` for each operation of the family, each")
    w("// with its own record type (an overload set or a generic call that has one overload per operation);")
    w("// `other(request)` for a request of another family.")
    groups = [(x, [o for o in ops if o["handler"] == x and o["route"] == "family"]) for x in handlers]
    groups.append(("core", [o for o in ops if o["route"] == "core"]))
    groups.append(("state_commands", [o for o in ops if o["route"] in ("tracked", "deferred")]))
    for name, members in groups:
        if not members:
            continue
        w("template <class Answer, class Other>")
        w("auto answer_%s(CoreRequest& request, Answer&& answer, Other&& other) -> decltype(other(request)) {" % name)
        w("  switch (request.op()) {")
        for o in members:
            w("    case CoreOp::%s: return answer(request.get<%s>());" % (o["variant"], o["variant"]))
        w("    default: return other(request);\n  }\n}\n")
    w("}  // namespace qv::core_request")
    return f


if __name__ == "__main__":
    main()
