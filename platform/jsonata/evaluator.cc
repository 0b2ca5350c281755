// The evaluator: expressions, operators and constructors, the scopes of an evaluation, and
// variable lookup.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/evaluator.h"

namespace qv::jsonata::detail {

// Walks the processed syntax tree recursively. Each call to eval applies the depth, stack and time
// guards, lets eval_inner switch on the node type, then runs predicates and grouping over the
// result and collapses short sequences. Operators can read simple operands in place through
// operand() and peek_leaf, which skips a nested eval. Scopes are reference-counted frames chained
// by parent: a binding writes to the current frame and lookup_variable walks outwards. Frames that
// receive a function, array or object are also linked into a list in the context, so that
// release_frames can empty them and break reference cycles.
Value Evaluator::eval(const Node* expr, const Value& input, Frame* env) {
  DepthGuard guard(ctx_);
  // The guard has already counted this node, so a max_depth of 1 admits one level and fails on the
  // second; 0 turns the limit off.
  if (ctx_.max_depth > 0 && ctx_.depth > ctx_.max_depth) fail("U1001", expr->position);
  check_stack(expr->position);
  // Reading the clock is kept to one eval in 64: the masked counter is zero at ticks 64, 128 and
  // so on.
  if (ctx_.timed && (++ctx_.tick & 63) == 0) ctx_.check_time();

  Value result = eval_inner(expr, input, env);

  // Predicates run in order, each filtering what the one before it left, and grouping comes after
  // them, so it sees the filtered result.
  if (!expr->predicates.empty()) {
    for (const Node* p : expr->predicates) result = eval_filter(p, result, env);
  }
  if (expr->type != NodeType::Path && expr->group) result = eval_group(expr->group->pairs, result, env);

  if (result.is_array()) {
    ArrayData& a = mut_array(result);
    // Just arrays flagged as sequences collapse: an empty one becomes undefined and a one-item one
    // becomes its item, so a sequence holding 5 returns plain 5. Tuple streams keep their array
    // form whatever their length.
    if (a.sequence && !a.tuple_stream) {
      // Has to be set before the size test below, or a one-item sequence would be unwrapped
      // despite keep_array.
      if (expr->keep_array) a.keep_singleton = true;
      if (a.items.empty()) return Value();
      if (a.items.size() == 1) {
        if (a.keep_singleton) return result;
        Value single = a.items[0];
        return single;
      }
    }
  }
  return result;
}

// Null means "evaluate this normally", while a missing field gives a pointer to the static
// undefined value, so callers must not confuse the two. The pointer borrows from the tree or from
// the input and is good just as long as those stay alive and unchanged. Near the depth limit it
// also returns null, so that the full evaluation raises the error.
const Value* Evaluator::peek_leaf(const Node* expr, const Value& input) const {
  static const Value undefined;
  // the same depth accounting as a full evaluation (a path counts its node and its steps)
  if (ctx_.max_depth > 0 && ctx_.depth + 2 > ctx_.max_depth) return nullptr;
  if (!expr->predicates.empty() || expr->group || expr->keep_array) return nullptr;
  switch (expr->type) {
    case NodeType::String:
    case NodeType::Number:
    case NodeType::Literal:
      // Arrays take the full route because the end of eval may have to collapse a sequence, which
      // a borrowed pointer would bypass.
      return expr->literal.is_array() ? nullptr : &expr->literal;
    case NodeType::Path: {
      if (!expr->simple || expr->items.size() != 1 || !input.is_object()) return nullptr;
      const Node* step = expr->items[0];
      if (step->type != NodeType::Name) return nullptr;
      const Value* v = input.as_object().find(step->str);
      if (!v) return &undefined;
      return v->is_array() ? nullptr : v;
    }
    default:
      return nullptr;
  }
}

Value Evaluator::eval_inner(const Node* expr, const Value& input, Frame* env) {
  switch (expr->type) {
    case NodeType::Path:
      return eval_path(expr, input, env);
    case NodeType::Name:
      return lookup_field(input, expr->str);
    case NodeType::String:
    case NodeType::Number:
    case NodeType::Literal:
      return expr->literal;
    case NodeType::Variable:
      if (expr->str.empty()) {
        // A variable with an empty name stands for the context; if that is a non-empty array
        // marked outer_wrapper, its first item is returned instead of the wrapper.
        if (input.is_array() && input.as_array().outer_wrapper && !input.as_array().items.empty())
          return input.as_array().items[0];
        return input;
      }
      return lookup_variable(ctx_, env, expr->str, expr->builtin);
    case NodeType::Wildcard:
      return eval_wildcard(input);
    case NodeType::Descendant:
      return eval_descendants(input);
    case NodeType::Parent:
      return lookup_variable(ctx_, env, expr->slot->label);
    case NodeType::Regex: {
      auto* f = new FunctionData(FunctionData::Kind::Regex);
      f->regex = expr->regex;
      return Value(f);
    }
    case NodeType::Arith:
      return eval_arith(expr, input, env);
    case NodeType::Compare:
      return eval_compare(expr, input, env);
    case NodeType::Equal:
    case NodeType::NotEqual: {
      Value lh, rh;
      const Value& l = operand(expr->lhs, input, env, lh);
      const Value& r = operand(expr->rhs, input, env, rh);
      bool eq;
      // An undefined side gives false for both operators, so comparing a missing field with 1 is
      // false under equality and under inequality alike.
      if (l.is_undefined() || r.is_undefined()) return Value::boolean(false);
      eq = deep_equal(l, r);
      return Value::boolean(expr->type == NodeType::Equal ? eq : !eq);
    }
    case NodeType::Concat: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      std::string s;
      // An undefined side contributes nothing, so two undefined sides give an empty string rather
      // than undefined.
      if (!l.is_undefined()) s = l.is_string() ? l.as_string() : stringify(l, false, expr->position);
      if (!r.is_undefined()) s += r.is_string() ? r.as_string() : stringify(r, false, expr->position);
      check_string_size(s.size(), expr->position);
      return Value(std::move(s));
    }
    case NodeType::And: {
      Value lh, rh;
      // The right side is evaluated just when the left is truthy, so its errors and bindings do
      // not happen otherwise.
      if (!truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(false);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NodeType::Or: {
      Value lh, rh;
      if (truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(true);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NodeType::In: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      if (l.is_undefined() || r.is_undefined()) return Value::boolean(false);
      auto same = [&](const Value& x) {
        if (x.type() != l.type()) return false;
        switch (x.type()) {
          case Value::Type::Null: return true;
          case Value::Type::Boolean: return x.as_bool() == l.as_bool();
          case Value::Type::Number: return x.as_number() == l.as_number();
          case Value::Type::String: return x.as_string() == l.as_string();
          // Arrays, objects and functions match by identity: a separately built object with equal
          // members is not found, unlike with deep_equal above.
          default: return x.heap() == l.heap();
        }
      };
      if (r.is_array()) {
        for (const Value& x : r.as_array().items)
          if (same(x)) return Value::boolean(true);
        return Value::boolean(false);
      }
      // A right side that is not an array is treated like a list of one item.
      return Value::boolean(same(r));
    }
    case NodeType::Range:
      return eval_range(expr, input, env);
    case NodeType::Coalesce: {
      Value l = eval(expr->lhs, input, env);
      if (!l.is_undefined()) return l;
      return eval(expr->rhs, input, env);
    }
    case NodeType::Elvis: {
      Value l = eval(expr->lhs, input, env);
      if (truthy(l)) return l;
      return eval(expr->rhs, input, env);
    }
    case NodeType::Negate: {
      Value v = eval(expr->lhs, input, env);
      if (v.is_undefined()) return v;
      if (!v.is_number() || std::isnan(v.as_number())) fail_value("D1002", expr->position, v, "-");
      if (std::isinf(v.as_number())) fail_value("D1001", expr->position, v);
      return Value(-v.as_number());
    }
    case NodeType::ArrayCons:
      return eval_array(expr, input, env);
    case NodeType::ObjectCons:
      return eval_group(expr->pairs, input, env);
    case NodeType::Block: {
      // The block's own frame keeps its bindings from leaking into the enclosing scope. The value
      // is that of the last expression, or undefined for an empty block.
      Ref<Frame> frame = new_frame(env);
      Value result;
      for (const Node* e : expr->items) result = eval(e, input, frame.get());
      return result;
    }
    case NodeType::Bind: {
      Value v = eval(expr->rhs, input, env);
      env->bind(expr->lhs->str, v);
      // A scalar cannot refer back to the frame, so it needs no registration. Testing registry
      // first matters: linking a frame twice would corrupt the list.
      if (!env->registry && (v.is_function() || v.is_array() || v.is_object())) ctx_.register_frame(env);
      return v;
    }
    case NodeType::Condition: {
      Value c = eval(expr->lhs, input, env);
      if (truthy(c)) return eval(expr->rhs, input, env);
      if (expr->third) return eval(expr->third, input, env);
      return Value();
    }
    case NodeType::Call:
      return eval_function_call(expr, input, env, nullptr);
    case NodeType::Partial:
      return eval_partial(expr, input, env);
    case NodeType::Lambda: {
      auto* f = new FunctionData(FunctionData::Kind::Lambda);
      f->node = expr;
      f->input = input;
      // The counted reference keeps the defining scope alive after its block has returned. If the
      // lambda is then bound in that same frame, the two hold each other until release_frames
      // clears the frame.
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NodeType::Apply:
      return eval_apply(expr, input, env);
    case NodeType::Sort:
      return eval_sort(expr, input, env);
    case NodeType::Transform: {
      auto* f = new FunctionData(FunctionData::Kind::Transform);
      f->node = expr;
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NodeType::Placeholder:
    case NodeType::Binary:
      break;
  }
  fail_token("S0206", expr->position, expr->str);
}

// Undefined items are dropped. An item written as an array constructor stays nested, while an
// array from another expression is spliced in: [[1,2],3] has two items, but [a,3] with a holding 1
// and 2 has three.
Value Evaluator::eval_array(const Node* expr, const Value& input, Frame* env) {
  Value result = make_array();
  auto& out = mut_array(result).items;
  for (const Node* item : expr->items) {
    Value v = eval(item, input, env);
    if (v.is_undefined()) continue;
    if (item->type == NodeType::ArrayCons) {
      out.push_back(std::move(v));
    } else if (v.is_array()) {
      check_items(out.size() + v.as_array().items.size(), expr->position);
      for (const Value& x : v.as_array().items) out.push_back(x);
    } else {
      out.push_back(std::move(v));
    }
  }
  if (expr->consarray) mut_array(result).cons = true;
  return result;
}

Value Evaluator::eval_range(const Node* expr, const Value& input, Frame* env) {
  Value l = eval(expr->lhs, input, env);
  Value r = eval(expr->rhs, input, env);
  // Both bounds are checked before undefined is considered, so a string on the left raises T2003
  // even if the right side is missing. NaN fails here too, as it never equals its own floor.
  if (!l.is_undefined() && (!l.is_number() || l.as_number() != std::floor(l.as_number())))
    fail_value("T2003", expr->position, l);
  if (!r.is_undefined() && (!r.is_number() || r.as_number() != std::floor(r.as_number())))
    fail_value("T2004", expr->position, r);
  if (l.is_undefined() || r.is_undefined()) return Value();
  double a = l.as_number(), b = r.as_number();
  if (a > b) return Value();
  // Both ends are included, so 3..6 has size 6 - 3 + 1 = 4. The limit is tested before the
  // reserve, so an oversized range fails without allocating.
  double size = b - a + 1;
  if (size > 1e7) fail_value("D2014", expr->position, Value(size));
  // The fill loop never goes through eval and so never checks the deadline; long ranges check it
  // once up front.
  if (size > 1e5 && ctx_.timed) ctx_.check_time();
  Value result = make_array();
  auto& out = mut_array(result).items;
  out.reserve(static_cast<size_t>(size));
  for (double x = a; x <= b; x += 1) out.emplace_back(x);
  return result;
}

Value Evaluator::eval_arith(const Node* expr, const Value& input, Frame* env) {
  // Each side needs its own holder, because operand may return a reference into it and both values
  // are used together.
  Value lh, rh;
  const Value& l = operand(expr->lhs, input, env, lh);
  const Value& r = operand(expr->rhs, input, env, rh);
  char op = expr->op;
  std::string tok(1, op);
  // Type errors win over undefined: a string plus a missing field fails, while a number plus a
  // missing field gives undefined. An infinite operand raises D1001 from within is_numeric.
  if (!l.is_undefined() && !is_numeric(l)) fail_value("T2001", expr->position, l, tok);
  if (!r.is_undefined() && !is_numeric(r)) fail_value("T2002", expr->position, r, tok);
  if (l.is_undefined() || r.is_undefined()) return Value();
  double a = l.as_number(), b = r.as_number();
  switch (op) {
    case '+': return Value(a + b);
    case '-': return Value(a - b);
    case '*': return Value(a * b);
    case '/': return Value(a / b);
    case '%': return Value(std::fmod(a, b));
  }
  return Value();
}

Value Evaluator::eval_compare(const Node* expr, const Value& input, Frame* env) {
  Value lh, rh;
  const Value& l = operand(expr->lhs, input, env, lh);
  const Value& r = operand(expr->rhs, input, env, rh);
  // The node stores <= as 'l' and >= as 'g'; the error token needs the written form.
  std::string tok = expr->op == 'l' ? "<=" : expr->op == 'g' ? ">=" : std::string(1, expr->op);
  bool lc = l.is_undefined() || l.is_string() || l.is_number();
  bool rc = r.is_undefined() || r.is_string() || r.is_number();
  if (!lc || !rc) fail_value("T2010", expr->position, lc ? r : l, tok);
  if (l.is_undefined() || r.is_undefined()) return Value();
  if (l.type() != r.type()) {
    // Built by hand because fail_value carries a single value, and this message shows both sides.
    Failure f;
    f.code = "T2009";
    f.position = expr->position;
    f.value = l;
    f.value2 = r;
    f.has_value = true;
    f.token = tok;
    f.has_token = true;
    throw f;
  }
  int c;
  if (l.is_number()) {
    double a = l.as_number(), b = r.as_number();
    switch (expr->op) {
      case '<': return Value::boolean(a < b);
      case '>': return Value::boolean(a > b);
      case 'l': return Value::boolean(a <= b);
      default: return Value::boolean(a >= b);
    }
  }
  // Strings are ordered by code unit, not by locale, so "Z" sorts before "a".
  c = l.as_string().compare(r.as_string());
  switch (expr->op) {
    case '<': return Value::boolean(c < 0);
    case '>': return Value::boolean(c > 0);
    case 'l': return Value::boolean(c <= 0);
    default: return Value::boolean(c >= 0);
  }
}

// ------------------------------------------------------------ shared entry points

Frame::~Frame() {
  // The context's list holds plain pointers, so a registered frame must unlink itself before it
  // dies. Having no reg_prev means it is the head.
  if (registry) {
    if (reg_prev) reg_prev->reg_next = reg_next;
    else registry->bound_frames = reg_next;
    if (reg_next) reg_next->reg_prev = reg_prev;
  }
}

// Pushes the frame at the head without taking a reference. The frame must not be registered
// already.
void EvalContext::register_frame(Frame* f) {
  f->registry = this;
  f->reg_prev = nullptr;
  f->reg_next = bound_frames;
  if (bound_frames) bound_frames->reg_prev = f;
  bound_frames = f;
}

void EvalContext::release_frames() {
  while (bound_frames) {
    // Clearing the values may drop a lambda that owned the last reference to this very frame, so
    // one is held until the iteration ends.
    Ref<Frame> hold(bound_frames);
    Frame* f = bound_frames;
    bound_frames = f->reg_next;
    if (bound_frames) bound_frames->reg_prev = nullptr;
    // Unlinking comes before clearing, so the frame's destructor will not touch the list again.
    // Other frames freed by the clearing unlink themselves, which is why the loop rereads the head
    // each time.
    f->registry = nullptr;
    f->reg_next = f->reg_prev = nullptr;
    f->vars.clear_values();
  }
}

void EvalContext::check_time() {
  if (std::chrono::steady_clock::now() > deadline) {
    Failure f;
    f.code = "U1001";
    f.detail = "Expression evaluation timeout: Check for infinite loop";
    throw f;
  }
}

// The evaluator holds nothing but a reference to the context, so depth and tick carry on across
// nested calls that share it.
Value evaluate(EvalContext& ctx, const Node* expr, const Value& input, Frame* env) {
  Evaluator ev(ctx);
  return ev.eval(expr, input, env);
}

// The innermost binding wins, even one whose value is undefined. After the frames come the builtin
// handed in by the caller, then registered natives, and last the lookup of a builtin by name.
Value lookup_variable(EvalContext& ctx, Frame* env, std::string_view name, const Value* builtin) {
  for (Frame* f = env; f; f = f->parent.get()) {
    if (const Value* v = f->lookup_local(name)) return *v;
  }
  if (builtin) return *builtin;  // built-in names cannot be registered as native functions
  if (ctx.natives && !ctx.natives->empty()) {
    auto it = ctx.natives->find(std::string(name));
    if (it != ctx.natives->end()) {
      auto* fd = new FunctionData(FunctionData::Kind::Native);
      fd->native = it->second;
      fd->name = std::string(name);
      return Value(fd);
    }
  }
  return builtin_value(name);
}

}  // namespace qv::jsonata::detail
