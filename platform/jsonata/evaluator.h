// Internal: the evaluator of the processed syntax tree, split by stage over evaluator.cc
// (expressions and operators), path.cc (paths, steps, predicates, grouping, sorting) and apply.cc
// (function calls, partial application, the ~> chain), and the helpers they share.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/jsonata/ast.h"
#include "platform/jsonata/eval.h"

namespace qv::jsonata::detail {

inline ArrayData& mutArray(const Value& v) { return v.asArray(); }

struct DepthGuard {
  Ctx& ctx;
  explicit DepthGuard(Ctx& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
};

// Appends the items of an array; an array nobody else holds gives its items up instead of
// having them copied.
inline void appendItems(std::vector<Value>& out, Value&& array) {
  auto& items = mutArray(array).items;
  if (array.unique())
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  else
    out.insert(out.end(), items.begin(), items.end());
}


inline Ref<Frame> newFrame(Frame* parent) {
  Ref<Frame> f(new Frame());
  f->parent = Ref<Frame>(parent);
  return f;
}

inline Ref<Frame> frameFromTuple(Frame* env, const Value& tuple) {
  Ref<Frame> f = newFrame(env);
  if (tuple.isObject())
    for (auto& [k, v] : tuple.asObject().members) f->vars.emplace_back(k, v);
  return f;
}

inline const Value& tupleAt(const Value& tuple) {
  static const Value undef;
  const Value* v = tuple.asObject().find("@");
  return v ? *v : undef;
}

inline Value newTuple() { return makeObject(); }

inline bool isNumeric(const Value& v) {
  if (!v.isNumber()) return false;
  double d = v.asNumber();
  if (std::isnan(d)) return false;
  if (!std::isfinite(d)) failValue("D1001", -1, v);
  return true;
}

class Evaluator {
 public:
  explicit Evaluator(Ctx& ctx) : ctx_(ctx) {}

  Value eval(const Node* expr, const Value& input, Frame* env);

 private:
  Value evalInner(const Node* expr, const Value& input, Frame* env);
  Value evalPath(const Node* expr, const Value& input, Frame* env);
  Value evalStep(const Node* step, const Value& input, Frame* env, bool lastStep);
  Value evalTupleStep(const Node* step, const Value& input, Value tuples, Frame* env);
  Value evalStages(const std::vector<Stage>& stages, Value input, Frame* env);
  Value evalFilter(const Node* pred, const Value& input, Frame* env);
  Value evalGroup(const std::vector<std::pair<Node*, Node*>>& pairs, const Value& input, Frame* env);
  Value evalSort(const Node* step, const Value& input, Frame* env);
  Value evalFunctionCall(const Node* expr, const Value& input, Frame* env, const Value* applyTo);
  Value evalPartial(const Node* expr, const Value& input, Frame* env);
  Value evalApply(const Node* expr, const Value& input, Frame* env);
  Value evalRange(const Node* expr, const Value& input, Frame* env);
  Value evalArith(const Node* expr, const Value& input, Frame* env);
  Value evalCompare(const Node* expr, const Value& input, Frame* env);
  Value evalArray(const Node* expr, const Value& input, Frame* env);
  Value evalWildcard(const Value& input);
  Value evalDescendants(const Value& input);
  // The value of an operand: a literal or a plain field of an object context is read in place
  // (no copy, no nested evaluation); anything else is evaluated into `held`.
  const Value& operand(const Node* expr, const Value& input, Frame* env, Value& held) {
    if (const Value* v = peekLeaf(expr, input)) return *v;
    held = eval(expr, input, env);
    return held;
  }
  const Value* peekLeaf(const Node* expr, const Value& input) const;

  Ctx& ctx_;
};

Value lookupField(const Value& input, const std::string& key);
void flattenInto(const Value& v, std::vector<Value>& out);
void recurseDescendants(const Value& input, std::vector<Value>& out);
Value reduceTupleStream(const Value& stream);
std::string procName(const Node* proc);
void nameFromPartial(Failure& f, const Value& proc);

}  // namespace qv::jsonata::detail
