// Built-in functions over any value: $boolean, $not, $exists, $type, $error, $assert, $eval.
#include <cmath>

#include "platform/jsonata/ast.h"

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- boolean
QV_JSONATA_BUILTIN(fBoolean) { return toBoolean(arg(a, 0)); }
QV_JSONATA_BUILTIN(fNot) {
  if (arg(a, 0).isUndefined()) return Value();
  return Value::boolean(!truthy(arg(a, 0)));
}
QV_JSONATA_BUILTIN(fExists) { return Value::boolean(!arg(a, 0).isUndefined()); }

QV_JSONATA_BUILTIN(fError) {
  Failure f;
  f.code = "D3137";
  f.detail = arg(a, 0).isString() ? arg(a, 0).asString() : "$error() function evaluated";
  throw f;
}

QV_JSONATA_BUILTIN(fAssert) {
  if (!truthy(arg(a, 0))) {
    Failure f;
    f.code = "D3141";
    f.detail = arg(a, 1).isString() ? arg(a, 1).asString() : "$assert() statement failed";
    throw f;
  }
  return Value();
}

QV_JSONATA_BUILTIN(fType) {
  if (arg(a, 0).isUndefined()) return Value();
  if (arg(a, 0).isNumber() && !std::isfinite(arg(a, 0).asNumber())) failValue("D1001", -1, arg(a, 0));
  return Value(typeName(arg(a, 0)));
}

// --- eval
QV_JSONATA_BUILTIN(fEval) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::shared_ptr<Program> prog;
  try {
    prog = parse(x.asString());
  } catch (Failure& f) {
    Failure g;
    g.code = "D3120";
    g.detail = messageFor(f);
    throw g;
  }
  ctx.evalPrograms.push_back(prog);
  Value focus = a.size() > 1 && !arg(a, 1).isUndefined() ? arg(a, 1) : input;
  if (focus.isArray() && !focus.asArray().sequence && a.size() > 1) {
    Value w = makeSequence(focus);
    w.asArray().outerWrapper = true;
    focus = w;
  }
  try {
    return evaluate(ctx, prog->root, focus, env);
  } catch (Failure& f) {
    if (f.code == "U1001") throw;
    Failure g;
    g.code = "D3121";
    g.detail = messageFor(f);
    throw g;
  }
}

}  // namespace qv::jsonata::detail
