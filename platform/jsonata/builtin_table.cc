// The table of built-in functions: names, signatures and implementations, and their function values.
#include <memory>
#include <unordered_map>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

[[noreturn]] void formatFailure(const format::FormatError& e) {
  Failure f;
  f.code = e.code;
  f.detail = e.message;
  if (!e.value.empty()) {
    f.value = Value(e.value);
    f.hasValue = true;
  }
  throw f;
}

namespace {

std::vector<BuiltinDef> makeTable() {
  std::vector<BuiltinDef> t = {
      {"sum", "<a<n>:n>", fSum, nullptr},
      {"count", "<a:n>", fCount, nullptr},
      {"max", "<a<n>:n>", fMax, nullptr},
      {"min", "<a<n>:n>", fMin, nullptr},
      {"average", "<a<n>:n>", fAverage, nullptr},
      {"string", "<x-b?:s>", fString, nullptr},
      {"substring", "<s-nn?:s>", fSubstring, nullptr},
      {"substringBefore", "<s-s:s>", fSubstringBefore, nullptr},
      {"substringAfter", "<s-s:s>", fSubstringAfter, nullptr},
      {"lowercase", "<s-:s>", fLowercase, nullptr},
      {"uppercase", "<s-:s>", fUppercase, nullptr},
      {"length", "<s-:n>", fLength, nullptr},
      {"trim", "<s-:s>", fTrim, nullptr},
      {"pad", "<s-ns?:s>", fPad, nullptr},
      {"match", "<s-f<s:o>n?:a<o>>", fMatch, nullptr},
      {"contains", "<s-(sf):b>", fContains, nullptr},
      {"replace", "<s-(sf)(sf)n?:s>", fReplace, nullptr},
      {"split", "<s-(sf)n?:a<s>>", fSplit, nullptr},
      {"join", "<a<s>s?:s>", fJoin, nullptr},
      {"formatNumber", "<n-so?:s>", fFormatNumber, nullptr},
      {"formatBase", "<n-n?:s>", fFormatBase, nullptr},
      {"formatInteger", "<n-s:s>", fFormatInteger, nullptr},
      {"parseInteger", "<s-s:n>", fParseInteger, nullptr},
      {"number", "<(nsb)-:n>", fNumber, nullptr},
      {"floor", "<n-:n>", fFloor, nullptr},
      {"ceil", "<n-:n>", fCeil, nullptr},
      {"round", "<n-n?:n>", fRound, nullptr},
      {"abs", "<n-:n>", fAbs, nullptr},
      {"sqrt", "<n-:n>", fSqrt, nullptr},
      {"power", "<n-n:n>", fPower, nullptr},
      {"random", "<:n>", fRandom, nullptr},
      {"boolean", "<x-:b>", fBoolean, nullptr},
      {"not", "<x-:b>", fNot, nullptr},
      {"map", "<af>", fMap, nullptr},
      {"zip", "<a+>", fZip, nullptr},
      {"filter", "<af>", fFilter, nullptr},
      {"single", "<af?>", fSingle, nullptr},
      {"reduce", "<afj?:j>", fReduce, nullptr},
      {"sift", "<o-f?:o>", fSift, nullptr},
      {"keys", "<x-:a<s>>", fKeys, nullptr},
      {"lookup", "<x-s:x>", fLookup, nullptr},
      {"append", "<xx:a>", fAppend, nullptr},
      {"exists", "<x:b>", fExists, nullptr},
      {"spread", "<x-:a<o>>", fSpread, nullptr},
      {"merge", "<a<o>:o>", fMerge, nullptr},
      {"reverse", "<a:a>", fReverse, nullptr},
      {"each", "<o-f:a>", fEach, nullptr},
      {"error", "<s?:x>", fError, nullptr},
      {"assert", "<bs?:x>", fAssert, nullptr},
      {"type", "<x:s>", fType, nullptr},
      {"sort", "<af?:a>", fSort, nullptr},
      {"shuffle", "<a:a>", fShuffle, nullptr},
      {"distinct", "<x:x>", fDistinct, nullptr},
      {"base64encode", "<s-:s>", fBase64encode, nullptr},
      {"base64decode", "<s-:s>", fBase64decode, nullptr},
      {"decodeUrlComponent", "<s-:s>", fDecodeUrlComponent, nullptr},
      {"decodeUrl", "<s-:s>", fDecodeUrl, nullptr},
      {"eval", "<sx?:x>", fEval, nullptr},
      {"toMillis", "<s-s?:n>", fToMillis, nullptr},
      {"fromMillis", "<n-s?s?:s>", fFromMillis, nullptr},
      {"now", "<s?s?:s>", fNow, nullptr},
      {"millis", "<:n>", fMillis, nullptr},
  };
  for (auto& d : t) d.sig = parseSignature(d.signature, 0);
  return t;
}

struct BuiltinValues {
  std::vector<BuiltinDef> table = makeTable();
  std::vector<std::unique_ptr<FunctionData>> owned;  // outlives `values`
  std::unordered_map<std::string, Value> values;
  BuiltinValues() {
    for (auto& d : table) {
      owned.push_back(std::make_unique<FunctionData>(FunctionData::Kind::Builtin));
      FunctionData* f = owned.back().get();
      f->builtin = &d;
      f->name = d.name;
      f->refs.fetch_add(1 << 30);  // owned here: counting never frees it
      values.emplace(d.name, Value(f));
    }
  }
};

const BuiltinValues& builtins() {
  static const BuiltinValues b;
  return b;
}

}  // namespace

const std::vector<BuiltinDef>& builtinTable() { return builtins().table; }

const BuiltinDef* findBuiltin(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : it->second.asFunction().builtin;
}

const Value* builtinPointer(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? nullptr : &it->second;
}

Value builtinValue(std::string_view name) {
  auto& v = builtins().values;
  auto it = v.find(std::string(name));
  return it == v.end() ? Value() : it->second;
}


}  // namespace qv::jsonata::detail
