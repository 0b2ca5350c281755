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

inline ArrayData& mut_array(const Value& v) { return v.as_array(); }

struct DepthGuard {
  EvalContext& ctx;
  explicit DepthGuard(EvalContext& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
};

// Appends the items of an array; an array nobody else holds gives its items up instead of
// having them copied.
inline void append_items(std::vector<Value>& out, Value&& array) {
  auto& items = mut_array(array).items;
  if (array.unique())
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  else
    out.insert(out.end(), items.begin(), items.end());
}


inline Ref<Frame> new_frame(Frame* parent) {
  Ref<Frame> f(new Frame());
  f->parent = Ref<Frame>(parent);
  return f;
}

inline Ref<Frame> frame_from_tuple(Frame* env, const Value& tuple) {
  Ref<Frame> f = new_frame(env);
  if (tuple.is_object())
    for (auto& [k, v] : tuple.as_object().members) f->vars.emplace_back(k, v);
  return f;
}

inline const Value& tuple_at(const Value& tuple) {
  static const Value undef;
  const Value* v = tuple.as_object().find("@");
  return v ? *v : undef;
}

inline Value new_tuple() { return make_object(); }

inline bool is_numeric(const Value& v) {
  if (!v.is_number()) return false;
  double d = v.as_number();
  if (std::isnan(d)) return false;
  if (!std::isfinite(d)) fail_value("D1001", -1, v);
  return true;
}

class Evaluator {
 public:
  explicit Evaluator(EvalContext& ctx) : ctx_(ctx) {}

  Value eval(const Node* expr, const Value& input, Frame* env);

 private:
  Value eval_inner(const Node* expr, const Value& input, Frame* env);
  Value eval_path(const Node* expr, const Value& input, Frame* env);
  Value eval_step(const Node* step, const Value& input, Frame* env, bool last_step);
  Value eval_tuple_step(const Node* step, const Value& input, Value tuples, Frame* env);
  Value eval_stages(const std::vector<Stage>& stages, Value input, Frame* env);
  Value eval_filter(const Node* pred, const Value& input, Frame* env);
  Value eval_group(const std::vector<std::pair<Node*, Node*>>& pairs, const Value& input, Frame* env);
  Value eval_sort(const Node* step, const Value& input, Frame* env);
  Value eval_function_call(const Node* expr, const Value& input, Frame* env, const Value* apply_to);
  Value eval_partial(const Node* expr, const Value& input, Frame* env);
  Value eval_apply(const Node* expr, const Value& input, Frame* env);
  Value eval_range(const Node* expr, const Value& input, Frame* env);
  Value eval_arith(const Node* expr, const Value& input, Frame* env);
  Value eval_compare(const Node* expr, const Value& input, Frame* env);
  Value eval_array(const Node* expr, const Value& input, Frame* env);
  Value eval_wildcard(const Value& input);
  Value eval_descendants(const Value& input);
  // The value of an operand: a literal or a plain field of an object context is read in place
  // (no copy, no nested evaluation); anything else is evaluated into `held`.
  const Value& operand(const Node* expr, const Value& input, Frame* env, Value& held) {
    if (const Value* v = peek_leaf(expr, input)) return *v;
    held = eval(expr, input, env);
    return held;
  }
  const Value* peek_leaf(const Node* expr, const Value& input) const;

  EvalContext& ctx_;
};

Value lookup_field(const Value& input, const std::string& key);
void flatten_into(const Value& v, std::vector<Value>& out);
void recurse_descendants(const Value& input, std::vector<Value>& out);
Value reduce_tuple_stream(const Value& stream);
std::string proc_name(const Node* proc);
void name_from_partial(Failure& f, const Value& proc);

}  // namespace qv::jsonata::detail
