/*
 * Makes the URL functions callable from JSONata expressions. Each call turns the evaluator's
 * values into plain arguments, runs call_url_function, and turns its result or error back into the
 * evaluator's types, so the functions themselves need not know the evaluator.
 */
#include "contract/expression/register.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "contract/expression/url_functions.h"

namespace qv::expression {

namespace {

qv::jsonata::NativeErrorKind native_kind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError: return qv::jsonata::NativeErrorKind::TypeError;
    case ErrorKind::ReferenceError: return qv::jsonata::NativeErrorKind::ReferenceError;
    case ErrorKind::EvaluationError: return qv::jsonata::NativeErrorKind::EvaluationError;
  }
  // Reached only by a value outside the listed kinds; it still yields a usable error.
  return qv::jsonata::NativeErrorKind::EvaluationError;
}

qv::jsonata::NativeFunction make_body(UrlFunction function) {
  // Captures a copy, because the returned body outlives this call's parameter.
  return [function](std::span<const qv::jsonata::Value> args) -> qv::jsonata::NativeResult {
    std::vector<Argument> plain;
    plain.reserve(args.size());
    for (const qv::jsonata::Value& v : args) {
      if (v.is_undefined()) plain.push_back({Argument::Kind::Undefined, {}});
      else if (v.is_string()) plain.push_back({Argument::Kind::String, v.as_string()});
      else plain.push_back({Argument::Kind::Other, {}});
    }
    CallResult r = call_url_function(function, plain);
    if (!r) return qv::Err(qv::jsonata::NativeError{native_kind(r.error().kind), r.error().message});
    // Success may still hold no text: an engaged optional becomes a string, an empty one becomes
    // undefined.
    if (*r) return qv::jsonata::Value(std::move(**r));
    return qv::jsonata::Value();
  };
}

}  // namespace

void register_url_functions(qv::jsonata::Functions& evaluator) {
  for (const UrlFunction& function : {kEncodeUrlComponent, kEncodeUrl}) {
    if (!evaluator.add(std::string(function.name), make_body(function))) {
      // The name is printed with an explicit length, so it need not end in a zero byte.
      std::fprintf(stderr, "URL 인코딩 함수 등록 실패: %.*s\n", static_cast<int>(function.name.size()),
                   function.name.data());
      std::abort();
    }
  }
}

}  // namespace qv::expression
