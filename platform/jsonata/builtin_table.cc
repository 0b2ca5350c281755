// The table of built-in functions: names, signatures and implementations, and their function values.
#include <memory>
#include <unordered_map>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// Holds the fixed list of built-in functions and serves lookups in it by name, without the `$`.
// The first lookup builds one shared object: make_table writes the rows and parses their
// signatures, then the constructor wraps each row in a function value that points back to it.
// Later lookups only read that object, so the pointers they hand out stay good as long as it
// lives. Apart from the table, format_failure rethrows a formatting error as a Failure, attaching
// the offending value only when its text is not empty.
[[noreturn]] void format_failure(const format::FormatError& e) {
  Failure f;
  f.code = e.code;
  f.detail = e.message;
  if (!e.value.empty()) {
    f.value = Value(e.value);
    f.has_value = true;
  }
  throw f;
}

namespace {

// Each row gives the name, signature text, implementation and an empty slot for the parsed
// signature. In the text, `-` lets the context stand in for a missing argument, `?` marks an
// optional one and `+` one or more. `<s-nn?:s>` is thus a string, a number and an optional number,
// returning a string.
std::vector<BuiltinDef> make_table() {
  std::vector<BuiltinDef> t = {
      {"sum", "<a<n>:n>", builtin_sum, nullptr},
      {"count", "<a:n>", builtin_count, nullptr},
      {"max", "<a<n>:n>", builtin_max, nullptr},
      {"min", "<a<n>:n>", builtin_min, nullptr},
      {"average", "<a<n>:n>", builtin_average, nullptr},
      {"string", "<x-b?:s>", builtin_string, nullptr},
      {"substring", "<s-nn?:s>", builtin_substring, nullptr},
      {"substringBefore", "<s-s:s>", builtin_substring_before, nullptr},
      {"substringAfter", "<s-s:s>", builtin_substring_after, nullptr},
      {"lowercase", "<s-:s>", builtin_lowercase, nullptr},
      {"uppercase", "<s-:s>", builtin_uppercase, nullptr},
      {"length", "<s-:n>", builtin_length, nullptr},
      {"trim", "<s-:s>", builtin_trim, nullptr},
      {"pad", "<s-ns?:s>", builtin_pad, nullptr},
      {"match", "<s-f<s:o>n?:a<o>>", builtin_match, nullptr},
      {"contains", "<s-(sf):b>", builtin_contains, nullptr},
      {"replace", "<s-(sf)(sf)n?:s>", builtin_replace, nullptr},
      {"split", "<s-(sf)n?:a<s>>", builtin_split, nullptr},
      {"join", "<a<s>s?:s>", builtin_join, nullptr},
      {"formatNumber", "<n-so?:s>", builtin_format_number, nullptr},
      {"formatBase", "<n-n?:s>", builtin_format_base, nullptr},
      {"formatInteger", "<n-s:s>", builtin_format_integer, nullptr},
      {"parseInteger", "<s-s:n>", builtin_parse_integer, nullptr},
      {"number", "<(nsb)-:n>", builtin_number, nullptr},
      {"floor", "<n-:n>", builtin_floor, nullptr},
      {"ceil", "<n-:n>", builtin_ceil, nullptr},
      {"round", "<n-n?:n>", builtin_round, nullptr},
      {"abs", "<n-:n>", builtin_abs, nullptr},
      {"sqrt", "<n-:n>", builtin_sqrt, nullptr},
      {"power", "<n-n:n>", builtin_power, nullptr},
      {"random", "<:n>", builtin_random, nullptr},
      {"boolean", "<x-:b>", builtin_boolean, nullptr},
      {"not", "<x-:b>", builtin_not, nullptr},
      {"map", "<af>", builtin_map, nullptr},
      {"zip", "<a+>", builtin_zip, nullptr},
      {"filter", "<af>", builtin_filter, nullptr},
      {"single", "<af?>", builtin_single, nullptr},
      {"reduce", "<afj?:j>", builtin_reduce, nullptr},
      {"sift", "<o-f?:o>", builtin_sift, nullptr},
      {"keys", "<x-:a<s>>", builtin_keys, nullptr},
      {"lookup", "<x-s:x>", builtin_lookup, nullptr},
      {"append", "<xx:a>", builtin_append, nullptr},
      {"exists", "<x:b>", builtin_exists, nullptr},
      {"spread", "<x-:a<o>>", builtin_spread, nullptr},
      {"merge", "<a<o>:o>", builtin_merge, nullptr},
      {"reverse", "<a:a>", builtin_reverse, nullptr},
      {"each", "<o-f:a>", builtin_each, nullptr},
      {"error", "<s?:x>", builtin_error, nullptr},
      {"assert", "<bs?:x>", builtin_assert, nullptr},
      {"type", "<x:s>", builtin_type, nullptr},
      {"sort", "<af?:a>", builtin_sort, nullptr},
      {"shuffle", "<a:a>", builtin_shuffle, nullptr},
      {"distinct", "<x:x>", builtin_distinct, nullptr},
      {"base64encode", "<s-:s>", builtin_base64encode, nullptr},
      {"base64decode", "<s-:s>", builtin_base64decode, nullptr},
      {"decodeUrlComponent", "<s-:s>", builtin_decode_url_component, nullptr},
      {"decodeUrl", "<s-:s>", builtin_decode_url, nullptr},
      {"eval", "<sx?:x>", builtin_eval, nullptr},
      {"toMillis", "<s-s?:n>", builtin_to_millis, nullptr},
      {"fromMillis", "<n-s?s?:s>", builtin_from_millis, nullptr},
      {"now", "<s?s?:s>", builtin_now, nullptr},
      {"millis", "<:n>", builtin_millis, nullptr},
  };
  // Parsed once here, so calls need not parse the text again; apply_inner and function_arity
  // dereference sig without a null check, so no row may be left without it.
  for (auto& d : t) d.sig = parse_signature(d.signature, 0);
  return t;
}

// Member order matters: table must exist before the constructor body runs, and values, declared
// last, is destroyed first, while the function data it refers to is still there.
struct BuiltinValues {
  std::vector<BuiltinDef> table = make_table();
  std::vector<std::unique_ptr<FunctionData>> owned;  // outlives `values`
  std::unordered_map<std::string, Value> values;
  BuiltinValues() {
    // Taken by reference because the address of the row is stored below; a copy would leave
    // f->builtin dangling. For the same reason table must not grow or be reordered afterwards.
    for (auto& d : table) {
      owned.push_back(std::make_unique<FunctionData>(FunctionData::Kind::Builtin));
      FunctionData* f = owned.back().get();
      f->builtin = &d;
      f->name = d.name;
      f->refs.fetch_add(1 << 30);  // owned here: counting never frees it
      // A repeated name would keep its first entry, since emplace does not overwrite.
      values.emplace(d.name, Value(f));
    }
  }
};

// Built on first use, which C++ makes safe between threads, and constructed in place, so the
// stored row addresses hold.
const BuiltinValues& builtins() {
  static const BuiltinValues b;
  return b;
}

}  // namespace

const std::vector<BuiltinDef>& builtin_table() { return builtins().table; }

const BuiltinDef* find_builtin(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  // Goes from the function value back to its table row; an unknown name gives null.
  return it == v.end() ? nullptr : it->second.as_function().builtin;
}

// Gives the address of the shared value itself, or null for an unknown name. The map does not
// change after construction, so a caller may keep the pointer without a further lookup.
const Value* builtin_pointer(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : &it->second;
}

// Returns a Value by copy, and undefined instead of null when the name is unknown.
Value builtin_value(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? Value() : it->second;
}


}  // namespace qv::jsonata::detail
