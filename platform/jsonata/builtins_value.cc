// Built-in functions over any value: $boolean, $not, $exists, $type, $error, $assert, $eval.
#include <cmath>

#include "platform/jsonata/ast.h"

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- boolean
QV_JSONATA_BUILTIN(builtin_boolean) { return to_boolean(arg(a, 0)); }
// An undefined argument gives undefined, not true, so a missing field stays distinct from a false
// one.
QV_JSONATA_BUILTIN(builtin_not) {
  if (arg(a, 0).is_undefined()) return Value();
  return Value::boolean(!truthy(arg(a, 0)));
}
QV_JSONATA_BUILTIN(builtin_exists) { return Value::boolean(!arg(a, 0).is_undefined()); }

QV_JSONATA_BUILTIN(builtin_error) {
  Failure f;
  f.code = "D3137";
  f.detail = arg(a, 0).is_string() ? arg(a, 0).as_string() : "$error() function evaluated";
  throw f;
}

QV_JSONATA_BUILTIN(builtin_assert) {
  if (!truthy(arg(a, 0))) {
    Failure f;
    f.code = "D3141";
    f.detail = arg(a, 1).is_string() ? arg(a, 1).as_string() : "$assert() statement failed";
    throw f;
  }
  return Value();
}

QV_JSONATA_BUILTIN(builtin_type) {
  if (arg(a, 0).is_undefined()) return Value();
  // NaN and the infinities are numbers by type, but they are refused here with D1001.
  if (arg(a, 0).is_number() && !std::isfinite(arg(a, 0).as_number())) fail_value("D1001", -1, arg(a, 0));
  return Value(type_name(arg(a, 0)));
}

// --- eval
QV_JSONATA_BUILTIN(builtin_eval) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  std::shared_ptr<Program> prog;
  try {
    prog = parse(x.as_string());
  } catch (Failure& f) {
    Failure g;
    g.code = "D3120";
    g.detail = message_for(f);
    throw g;
  }
  // The context keeps the program, because lambdas made by this evaluation point into its tree and
  // may be called after this function returns.
  ctx.eval_programs.push_back(prog);
  Value focus = a.size() > 1 && !arg(a, 1).is_undefined() ? arg(a, 1) : input;
  // An array focus becomes the one item of an outer wrapper, so `$` in the evaluated text means
  // the whole array.
  if (focus.is_array() && !focus.as_array().sequence && a.size() > 1) {
    Value w = make_sequence(focus);
    w.as_array().outer_wrapper = true;
    focus = w;
  }
  try {
    return evaluate(ctx, prog->root, focus, env);
  } catch (Failure& f) {
    // U1001 reports the depth and time limits, and it must pass through without being renamed
    // D3121.
    if (f.code == "U1001") throw;
    Failure g;
    g.code = "D3121";
    g.detail = message_for(f);
    throw g;
  }
}

}  // namespace qv::jsonata::detail
