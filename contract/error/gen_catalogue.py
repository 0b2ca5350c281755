#!/usr/bin/env python3
"""Generates the error catalogue's C++ constructors and the front end's TypeScript module.

Usage: gen_catalogue.py --catalogue DIR --cpp-header H --cpp-source CC --ts TS

Reads every *.tsv file of DIR (row format: contract/error/catalogue/README.md).
"""
import argparse
import glob
import json
import os
import re
import sys

KINDS = [
    "invalid_request", "unauthorized", "not_found", "invalid_app_definition", "unsupported_app",
    "permission_denied", "not_granted", "path_outside_root", "conflict", "login_required",
    "binding_conflict", "io", "server", "unavailable", "invalid_name", "file_busy", "trash_unavailable",
]
ARG_TYPES = {"text": "std::string_view", "int": "std::int64_t", "uint": "std::uint64_t", "json": "std::string_view"}
HEADER = ["id", "kind", "args", "details", "message"]
ID_RE = re.compile(r"^[A-Z][A-Z0-9_]*$")
NAME_RE = re.compile(r"^[a-z_][a-z0-9_]*$")
CPP_KEYWORDS = {"default", "delete", "new", "class", "template", "namespace", "operator", "private", "public",
                "this", "union", "register", "auto", "char", "int", "long", "short", "signed", "unsigned",
                "void", "bool", "true", "false", "case", "switch", "return", "static", "const"}


class RowError(Exception):
    pass


def parse_arg(item):
    m = re.fullmatch(r"([a-z_][a-z0-9_]*):(text|int|uint|json)(?:=(.*))?", item.strip())
    if not m:
        raise RowError(f"bad argument {item!r} (want name:type or name:type=value)")
    name, typ, fixed = m.group(1), m.group(2), m.group(3)
    if fixed is not None and typ in ("int", "uint") and not re.fullmatch(r"-?[0-9]+", fixed):
        raise RowError(f"fixed value of {name} is not a whole number: {fixed!r}")
    return {"name": name, "type": typ, "fixed": fixed}


def parse_detail(item, arg_names):
    optional = item.startswith("?")
    if optional:
        item = item[1:]
    kind, sep, rest = item.partition(":")
    if not sep:
        raise RowError(f"bad detail item {item!r}")
    d = {"kind": kind, "optional": optional}
    if kind in ("text", "io", "lines", "error", "errdetails"):
        if not NAME_RE.fullmatch(rest):
            raise RowError(f"bad parameter name in detail item {item!r}")
        d["name"] = rest
        if optional and kind in ("lines", "error", "errdetails"):
            raise RowError(f"detail item {kind} cannot be optional")
    elif kind == "line":
        name, sep2, template = rest.partition(":")
        if not sep2 or template.count("{}") != 1:
            raise RowError(f"bad line item {item!r} (want line:NAME:TEMPLATE with one {{}})")
        typ = "text"
        if "/" in name:
            name, typ = name.split("/", 1)
            if typ not in ("text", "int", "uint"):
                raise RowError(f"bad type in {item!r}")
        if not NAME_RE.fullmatch(name):
            raise RowError(f"bad parameter name in detail item {item!r}")
        d.update(name=name, type=typ, template=template, from_arg=name in arg_names)
        if d["from_arg"] and optional:
            raise RowError(f"line item naming a message argument cannot be optional: {item!r}")
    else:
        raise RowError(f"unknown detail item kind {kind!r}")
    return d


def read_catalogue(folder):
    files = sorted(glob.glob(os.path.join(folder, "*.tsv")))
    if not files:
        raise SystemExit(f"gen_catalogue: no *.tsv files in {folder}")
    rows, seen = [], {}
    for path in files:
        header_seen = False
        with open(path, encoding="utf-8") as f:
            for lineno, raw in enumerate(f, 1):
                line = raw.rstrip("\n").rstrip("\r")
                if not line.strip() or line.startswith("#"):
                    continue
                where = f"{path}:{lineno}"
                cols = line.split("\t")
                if not header_seen:
                    if cols != HEADER:
                        raise SystemExit(f"{where}: header must be {' '.join(HEADER)} separated by TABs")
                    header_seen = True
                    continue
                try:
                    rows.append(parse_row(cols, seen, where))
                except RowError as e:
                    raise SystemExit(f"{where}: {e}")
    return rows, files


def parse_row(cols, seen, where):
    if len(cols) != 5:
        raise RowError(f"want 5 TAB-separated columns, got {len(cols)}")
    rid, kind, args_s, details_s, message = cols
    if not ID_RE.fullmatch(rid):
        raise RowError(f"bad id {rid!r}")
    if rid in seen:
        raise RowError(f"duplicate id {rid} (also at {seen[rid]})")
    seen[rid] = where
    if kind not in KINDS:
        raise RowError(f"unknown kind {kind!r}")
    args = [] if args_s.strip() in ("", "-") else [parse_arg(a) for a in args_s.split(",")]
    names = [a["name"] for a in args]
    if len(set(names)) != len(names):
        raise RowError("duplicate argument name")
    if message.count("{}") != len(args):
        raise RowError(f"message has {message.count('{}')} placeholders but {len(args)} arguments")
    details = [] if details_s.strip() in ("", "-") else [parse_detail(d.strip(), set(names)) for d in details_s.split(";")]
    params = [a["name"] for a in args if a["fixed"] is None]
    for d in details:
        if d["kind"] == "line" and d["from_arg"]:
            continue
        if d["name"] in params:
            raise RowError(f"parameter {d['name']} introduced twice")
        params.append(d["name"])
    for p in params:
        if p in CPP_KEYWORDS:
            raise RowError(f"parameter name {p!r} is a C++ keyword")
    return {"id": rid, "kind": kind, "args": args, "details": details, "message": message,
            "args_src": args_s, "details_src": details_s}


def cpp_str(s):
    out = ['"']
    for b in s.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def param_decl(row):
    ps = []
    for a in row["args"]:
        if a["fixed"] is None:
            ps.append(f"{ARG_TYPES[a['type']]} {a['name']}")
    for d in row["details"]:
        k = d["kind"]
        if k == "line" and d["from_arg"]:
            continue
        if k == "line":
            t = ARG_TYPES[d["type"]]
        elif k == "text":
            t = "std::string_view"
        elif k == "io":
            t = "const IoError&"
        elif k == "lines":
            t = "std::vector<std::string>"
        else:
            t = "const CoreError&"
        if d["optional"]:
            t = "std::optional<" + t.replace("const ", "").replace("&", "") + ">"
        ps.append(f"{t} {d['name']}")
    return ", ".join(ps)


def text_of(typ, expr):
    if typ in ("int", "uint"):
        return f"std::to_string({expr})"
    return f"std::string({expr})"


def arg_expr(typ, expr):
    return {"int": f"arg_int({expr})", "uint": f"arg_uint({expr})"}.get(typ, f"arg_text({expr})")


def constructor_items(r):
    args = []
    for a in r["args"]:
        if a["fixed"] is not None:
            args.append(f"arg_text({cpp_str(a['fixed'])})")
        else:
            args.append(arg_expr(a["type"], a["name"]))
    argtypes = {a["name"]: a for a in r["args"]}
    details = []
    for d in r["details"]:
        k, n = d["kind"], d["name"]
        val = f"*{n}" if d["optional"] else n
        if k == "text":
            item = f"detail_text({val})"
        elif k == "io":
            item = f"detail_io({val})"
        elif k == "lines":
            item = f"detail_lines({n})"
        elif k == "error":
            item = f"detail_error({n})"
        elif k == "errdetails":
            item = f"detail_error_details({n})"
        else:  # line
            if d["from_arg"]:
                a = argtypes[n]
                v = f"arg_text({cpp_str(a['fixed'])})" if a["fixed"] is not None else arg_expr(a["type"], n)
            else:
                v = arg_expr(d["type"], val)
            item = f"detail_line({cpp_str(d['template'])}, {v})"
        if d["optional"]:
            item = f"{n} ? {item} : detail_skip()"
        details.append(item)
    return args, details


def cpp_sv(s):
    return f"std::string_view({cpp_str(s)}, {len(s.encode('utf-8'))})"


def gen_cpp(rows, header_path, source_path, shards=1):
    h = ["// Generated by contract/error/gen_catalogue.py from contract/error/catalogue/*.tsv. Do not edit.",
         "#pragma once", "",
         "#include <cstdint>", "#include <optional>", "#include <span>", "#include <string>",
         "#include <string_view>", "#include <vector>", "",
         '#include "contract/error/core_error.h"', '#include "contract/error/message.h"',
         '#include "contract/error/source_error.h"', "",
         "namespace qv {", "",
         "std::span<const CatalogueEntry> catalogue_entries();",
         "// The entry of an id, or nullptr.",
         "const CatalogueEntry* find_catalogue_entry(std::string_view id);", ""]
    for r in rows:
        h.append(f"CoreError err_{r['id'].lower()}({param_decl(r)});")
    h += ["", "// The whole-number arguments an entry fixes (the edition it names), for the checks that compare with them.",
          "namespace catalogue_fixed {", ""]
    for r in rows:
        for a in r["args"]:
            if a["fixed"] is not None and a["type"] in ("int", "uint"):
                t = "std::int64_t" if a["type"] == "int" else "std::uint64_t"
                h.append(f"inline constexpr {t} {r['id'].lower()}_{a['name']} = {a['fixed']};")
    h += ["", "}  // namespace catalogue_fixed", "", "}  // namespace qv", ""]

    banner = "// Generated by contract/error/gen_catalogue.py from contract/error/catalogue/*.tsv. Do not edit."
    c = [banner, '#include "contract/error/catalogue_gen.h"', "", "#include <algorithm>", "",
         '#include "contract/error/error_kinds.h"', "",
         "namespace qv::catalogue_detail {", "",
         "extern const CatalogueEntry kEntries[];",
         "const CatalogueEntry kEntries[] = {"]
    order = sorted(range(len(rows)), key=lambda i: rows[i]["id"])
    index_of = {}
    for pos, i in enumerate(order):
        r = rows[i]
        index_of[r["id"]] = pos
        c.append(f"    {{{cpp_sv(r['id'])}, ErrorCode::{camel(r['kind'])}, {cpp_sv(r['message'])},"
                 f" {cpp_sv(r['args_src'])}, {cpp_sv(r['details_src'])}}},")
    c += ["};", "", "}  // namespace qv::catalogue_detail", "",
          "namespace qv {", "",
          "using catalogue_detail::kEntries;", "",
          "std::span<const CatalogueEntry> catalogue_entries() { return kEntries; }", "",
          "const CatalogueEntry* find_catalogue_entry(std::string_view id) {",
          "  auto it = std::lower_bound(std::begin(kEntries), std::end(kEntries), id,",
          "                             [](const CatalogueEntry& e, std::string_view k) { return e.id < k; });",
          "  return it != std::end(kEntries) && it->id == id ? &*it : nullptr;",
          "}", ""]
    c += ["// ErrorCode numbers the kinds in the order of the generator's list."]
    c += [f"static_assert(static_cast<int>(ErrorCode::{camel(k)}) == {i});" for i, k in enumerate(KINDS)]
    c += [f"static_assert(kErrorCodeCount == {len(KINDS)});", "",
          "const ErrorKindNames kErrorKindNames[kErrorCodeCount] = {"]
    c += [f"    {{{cpp_sv(k)}, {cpp_sv(camel(k))}}}," for k in KINDS]
    c += ["};", "", "}  // namespace qv", ""]
    parts = [[] for _ in range(shards)]
    for n, r in enumerate(sorted(rows, key=lambda r: r["id"])):
        parts[n * shards // len(rows)].append(r)
    shard_sources = []
    for k, part in enumerate(parts):
        sc = [banner, '#include "contract/error/catalogue_gen.h"', "",
              "namespace qv::catalogue_detail {", "extern const CatalogueEntry kEntries[];", "}", "",
              "namespace qv {", "", "using namespace catalogue_detail;", ""]
        for r in part:
            args, details = constructor_items(r)
            sc.append(f"CoreError err_{r['id'].lower()}({param_decl(r)}) {{")
            sc.append(f"  return build_catalogue_error(kEntries[{index_of[r['id']]}], {{{', '.join(args)}}},")
            sc.append(f"                               {{{', '.join(details)}}});")
            sc.append("}")
            sc.append("")
        sc += ["}  // namespace qv", ""]
        shard_sources.append("\n".join(sc))
    write_if_changed(header_path, "\n".join(h))
    write_if_changed(source_path, "\n".join(c))
    base, ext = os.path.splitext(source_path)
    for k, text in enumerate(shard_sources):
        write_if_changed(f"{base}_{k}{ext}", text)


def camel(kind):
    return "".join(p.capitalize() for p in kind.split("_"))


def gen_ts(rows, ts_path):
    entries = {}
    for r in sorted(rows, key=lambda r: r["id"]):
        entries[r["id"]] = {
            "kind": r["kind"],
            "message": r["message"],
            "args": [a["name"] for a in r["args"]],
            "fixed": {a["name"]: a["fixed"] for a in r["args"] if a["fixed"] is not None},
        }
    body = "{\n" + ",\n".join(f"  {json.dumps(k)}: {json.dumps(v, ensure_ascii=False)}" for k, v in entries.items()) + "\n}"
    t = f"""// Generated by contract/error/gen_catalogue.py from contract/error/catalogue/*.tsv. Do not edit.

export const ERROR_KINDS = {json.dumps(KINDS)} as const;
export type ErrorKind = (typeof ERROR_KINDS)[number];

export interface CatalogueEntry {{
  kind: ErrorKind;
  /** Korean message with one {{}} per argument. */
  message: string;
  /** Argument names in the order of the message's placeholders. */
  args: string[];
  /** Arguments whose value is fixed by the entry. */
  fixed: Record<string, string>;
}}

export const ERROR_CATALOGUE = {body} as const satisfies Record<string, CatalogueEntry>;

export type ErrorId = keyof typeof ERROR_CATALOGUE;

export interface CoreError {{
  id?: string;
  code: ErrorKind;
  message: string;
  details: string[];
}}

/** Replaces each {{}} of the template, in order, by the next value (numbers in decimal). */
export function fillTemplate(template: string, values: ReadonlyArray<string | number | bigint>): string {{
  const parts = template.split("{{}}");
  let out = parts[0];
  for (let i = 1; i < parts.length; i++) {{
    const v = values[i - 1];
    out += (v === undefined ? "" : String(v)) + parts[i];
  }}
  return out;
}}

/**
 * The message of a catalogue entry. `values` are the entry's non-fixed arguments in order;
 * fixed ones are filled in by the entry itself.
 */
export function formatErrorMessage(id: ErrorId, ...values: Array<string | number | bigint>): string {{
  const e: CatalogueEntry = ERROR_CATALOGUE[id];
  const all: Array<string | number | bigint> = [];
  let next = 0;
  for (const name of e.args) {{
    if (Object.prototype.hasOwnProperty.call(e.fixed, name)) all.push(e.fixed[name]);
    else all.push(values[next++] ?? "");
  }}
  return fillTemplate(e.message, all);
}}

/** Builds the record of a catalogue entry, as the core builds it. */
export function catalogueError(id: ErrorId, values: Array<string | number | bigint> = [], details: string[] = []): CoreError {{
  return {{ id, code: ERROR_CATALOGUE[id].kind, message: formatErrorMessage(id, ...values), details: [...details] }};
}}
"""
    write_if_changed(ts_path, t)


def sample_value(typ, name):
    """A C++ expression for a sample argument, and its expected text."""
    if typ == "int":
        return "-7", "-7"
    if typ == "uint":
        return "42", "42"
    if typ == "json":
        return cpp_str('"' + name + '"'), '"' + name + '"'
    return cpp_str("<" + name + ">"), "<" + name + ">"


def gen_samples(rows, path):
    """Test support: every constructor called with sample values, with the record it should give."""
    c = ["// Generated by contract/error/gen_catalogue.py. Do not edit.",
         '#include "contract/error/tests/catalogue_samples.h"', "",
         '#include "contract/error/catalogue_gen.h"', "",
         "namespace qv::testing {", "namespace {", "",
         "const char* const kNone[] = {nullptr};", ""]
    table = []
    for n, r in enumerate(rows):
        call, values = [], []
        for a in r["args"]:
            if a["fixed"] is not None:
                values.append(a["fixed"])
            else:
                expr, text = sample_value(a["type"], a["name"])
                call.append(expr)
                values.append(text)
        arg_text = {a["name"]: (a["fixed"] if a["fixed"] is not None else sample_value(a["type"], a["name"])[1])
                    for a in r["args"]}
        details, prep = [], []
        for d in r["details"]:
            k, nm = d["kind"], d["name"]
            if k == "text":
                call.append(cpp_str("<" + nm + ">"))
                details.append("<" + nm + ">")
            elif k == "io":
                call.append(f"IoError::other({cpp_str('io <' + nm + '>')})")
                details.append("io <" + nm + ">")
            elif k == "lines":
                prep.append(f"  std::vector<std::string> {nm}_lines;")
                prep.append(f"  {nm}_lines.emplace_back({cpp_str('<' + nm + '> 1')});")
                prep.append(f"  {nm}_lines.emplace_back({cpp_str('<' + nm + '> 2')});")
                call.append(f"std::move({nm}_lines)")
                details += ["<" + nm + "> 1", "<" + nm + "> 2"]
            elif k in ("error", "errdetails"):
                prep.append(f"  CoreError {nm}_error = core_error_new(\"X\", ErrorCode::Io, {cpp_str('<' + nm + '> m')});")
                prep.append(f"  {nm}_error.details.emplace_back({cpp_str('<' + nm + '> d')});")
                call.append(f"{nm}_error")
                if k == "error":
                    details.append("<" + nm + "> m")
                details.append("<" + nm + "> d")
            else:
                if d["from_arg"]:
                    v = arg_text[nm]
                else:
                    expr, v = sample_value(d["type"], nm)
                    call.append(expr)
                details.append(d["template"].replace("{}", v, 1))
        c.append(f"CoreError build{n}() {{")
        c += prep
        c.append(f"  return err_{r['id'].lower()}({', '.join(call)});")
        c.append("}")
        vname = f"kValues{n}" if values else "kNone"
        dname = f"kDetails{n}" if details else "kNone"
        if values:
            c.append(f"const char* const kValues{n}[] = {{{', '.join(cpp_str(v) for v in values)}}};")
        if details:
            c.append(f"const char* const kDetails{n}[] = {{{', '.join(cpp_str(v) for v in details)}}};")
        table.append(f"    {{build{n}, {cpp_str(r['id'])}, {vname}, {len(values)}, {dname}, {len(details)}}},")
    c += ["", "struct Row {", "  CoreError (*build)();", "  const char* id;", "  const char* const* values;",
          "  int value_count;", "  const char* const* details;", "  int detail_count;", "};", "",
          "const Row kRows[] = {"] + table + ["};", "", "}  // namespace", "",
          "std::vector<CatalogueSample> catalogue_samples() {",
          "  std::vector<CatalogueSample> out;",
          "  for (const Row& r : kRows) {",
          "    CatalogueSample s{r.build(), r.id, {}, {}};",
          "    for (int i = 0; i < r.value_count; ++i) s.values.emplace_back(r.values[i]);",
          "    for (int i = 0; i < r.detail_count; ++i) s.details.emplace_back(r.details[i]);",
          "    out.push_back(std::move(s));",
          "  }",
          "  return out;",
          "}", "", "}  // namespace qv::testing", ""]
    write_if_changed(path, "\n".join(c))


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--catalogue", required=True)
    ap.add_argument("--cpp-header")
    ap.add_argument("--cpp-source")
    ap.add_argument("--shards", type=int, default=1, help="also write the constructors into N files <source>_K")
    ap.add_argument("--ts")
    ap.add_argument("--test-samples", help="write the test support source of the whole-catalogue test")
    ap.add_argument("--list-files", action="store_true", help="print the table files, one a line")
    a = ap.parse_args()
    rows, files = read_catalogue(a.catalogue)
    if a.list_files:
        print("\n".join(files))
        return
    if a.cpp_header and a.cpp_source:
        gen_cpp(rows, a.cpp_header, a.cpp_source, a.shards)
    if a.ts:
        gen_ts(rows, a.ts)
    if a.test_samples:
        gen_samples(rows, a.test_samples)


if __name__ == "__main__":
    main()
