// Comparing an evaluation result with an expected JSON value, for the conformance runner and the
// differential test.
//
// Numbers match within a relative tolerance; members whose value is undefined do not count; member order
// does not count. With `markers`, a one-member object stands for what JSON cannot hold:
// {"$function": true}, {"$undefined": true}, {"$number": "NaN" | "Infinity" | "-Infinity"}.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/jsonata/jsonata.h"

namespace qv::jsonata::testing {

struct MatchOptions {
  double tolerance = 1e-13;
  bool markers = false;
};

inline bool numbers_close(double a, double b, double tolerance) {
  if (a == b) return true;
  return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b));
}

inline bool matches(const Value& got, const json::Value& want, const MatchOptions& o) {
  switch (want.kind()) {
    case json::Kind::Null:
      return got.is_null();
    case json::Kind::Bool:
      return got.is_bool() && got.as_bool() == want.as_bool();
    case json::Kind::Uint:
    case json::Kind::Int:
    case json::Kind::Double:
      return got.is_number() && numbers_close(got.as_number(), want.as_double(), o.tolerance);
    case json::Kind::String:
      return got.is_string() && got.as_string() == want.as_string();
    case json::Kind::Array: {
      if (!got.is_array()) return false;
      auto items = want.items();
      const auto& mine = got.as_array().items;
      if (items.size() != mine.size()) return false;
      for (size_t i = 0; i < items.size(); ++i)
        if (!matches(mine[i], items[i], o)) return false;
      return true;
    }
    case json::Kind::Object: {
      if (o.markers && want.size() == 1) {
        if (const auto* f = want.find("$function"); f && f->is_bool()) return got.is_function();
        if (const auto* u = want.find("$undefined"); u && u->is_bool()) return got.is_undefined();
        if (const auto* n = want.find("$number"); n && n->is_string()) {
          if (!got.is_number() || std::isfinite(got.as_number())) return false;
          std::string_view t = n->as_string();
          return t == "NaN" ? std::isnan(got.as_number()) : (t[0] == '-') == (got.as_number() < 0);
        }
      }
      if (!got.is_object()) return false;
      size_t defined = 0;
      for (const auto& m : got.as_object().members)
        if (!m.second.is_undefined()) ++defined;
      if (defined != want.size()) return false;
      for (const auto& m : want.members()) {
        const Value* v = got.as_object().find(m.key());
        if (!v || !matches(*v, m.value, o)) return false;
      }
      return true;
    }
  }
  return false;
}

// A short text of a result for failure reports.
inline std::string show(const Value& v, size_t limit = 400) {
  if (v.is_undefined()) return "undefined";
  std::string s = json::to_string(to_json(v));
  return s.size() > limit ? s.substr(0, limit) + "..." : s;
}

}  // namespace qv::jsonata::testing
