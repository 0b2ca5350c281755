// The evaluator: expressions, operators and constructors, the scopes of an evaluation, and
// variable lookup.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/evaluator.h"

namespace qv::jsonata::detail {

Value Evaluator::eval(const Node* expr, const Value& input, Frame* env) {
  DepthGuard guard(ctx_);
  if (ctx_.maxDepth > 0 && ctx_.depth > ctx_.maxDepth) fail("U1001", expr->position);
  checkStack(expr->position);
  if (ctx_.timed && (++ctx_.tick & 63) == 0) ctx_.checkTime();

  Value result = evalInner(expr, input, env);

  if (!expr->predicates.empty()) {
    for (const Node* p : expr->predicates) result = evalFilter(p, result, env);
  }
  if (expr->type != NT::Path && expr->group) result = evalGroup(expr->group->pairs, result, env);

  if (result.isArray()) {
    ArrayData& a = mutArray(result);
    if (a.sequence && !a.tupleStream) {
      if (expr->keepArray) a.keepSingleton = true;
      if (a.items.empty()) return Value();
      if (a.items.size() == 1) {
        if (a.keepSingleton) return result;
        Value single = a.items[0];
        return single;
      }
    }
  }
  return result;
}

const Value* Evaluator::peekLeaf(const Node* expr, const Value& input) const {
  static const Value undefined;
  // the same depth accounting as a full evaluation (a path counts its node and its steps)
  if (ctx_.maxDepth > 0 && ctx_.depth + 2 > ctx_.maxDepth) return nullptr;
  if (!expr->predicates.empty() || expr->group || expr->keepArray) return nullptr;
  switch (expr->type) {
    case NT::String:
    case NT::Number:
    case NT::Literal:
      return expr->literal.isArray() ? nullptr : &expr->literal;
    case NT::Path: {
      if (!expr->simple || expr->items.size() != 1 || !input.isObject()) return nullptr;
      const Node* step = expr->items[0];
      if (step->type != NT::Name) return nullptr;
      const Value* v = input.asObject().find(step->str);
      if (!v) return &undefined;
      return v->isArray() ? nullptr : v;
    }
    default:
      return nullptr;
  }
}

Value Evaluator::evalInner(const Node* expr, const Value& input, Frame* env) {
  switch (expr->type) {
    case NT::Path:
      return evalPath(expr, input, env);
    case NT::Name:
      return lookupField(input, expr->str);
    case NT::String:
    case NT::Number:
    case NT::Literal:
      return expr->literal;
    case NT::Variable:
      if (expr->str.empty()) {
        if (input.isArray() && input.asArray().outerWrapper && !input.asArray().items.empty())
          return input.asArray().items[0];
        return input;
      }
      return lookupVariable(ctx_, env, expr->str, expr->builtin);
    case NT::Wildcard:
      return evalWildcard(input);
    case NT::Descendant:
      return evalDescendants(input);
    case NT::Parent:
      return lookupVariable(ctx_, env, expr->slot->label);
    case NT::Regex: {
      auto* f = new FunctionData(FunctionData::Kind::Regex);
      f->regex = expr->regex;
      return Value(f);
    }
    case NT::Arith:
      return evalArith(expr, input, env);
    case NT::Compare:
      return evalCompare(expr, input, env);
    case NT::Equal:
    case NT::NotEqual: {
      Value lh, rh;
      const Value& l = operand(expr->lhs, input, env, lh);
      const Value& r = operand(expr->rhs, input, env, rh);
      bool eq;
      if (l.isUndefined() || r.isUndefined()) return Value::boolean(false);
      eq = deepEqual(l, r);
      return Value::boolean(expr->type == NT::Equal ? eq : !eq);
    }
    case NT::Concat: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      std::string s;
      if (!l.isUndefined()) s = l.isString() ? l.asString() : stringify(l, false, expr->position);
      if (!r.isUndefined()) s += r.isString() ? r.asString() : stringify(r, false, expr->position);
      checkStringSize(s.size(), expr->position);
      return Value(std::move(s));
    }
    case NT::And: {
      Value lh, rh;
      if (!truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(false);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NT::Or: {
      Value lh, rh;
      if (truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(true);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NT::In: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      if (l.isUndefined() || r.isUndefined()) return Value::boolean(false);
      auto same = [&](const Value& x) {
        if (x.type() != l.type()) return false;
        switch (x.type()) {
          case Value::Type::Null: return true;
          case Value::Type::Boolean: return x.asBool() == l.asBool();
          case Value::Type::Number: return x.asNumber() == l.asNumber();
          case Value::Type::String: return x.asString() == l.asString();
          default: return x.heap() == l.heap();
        }
      };
      if (r.isArray()) {
        for (const Value& x : r.asArray().items)
          if (same(x)) return Value::boolean(true);
        return Value::boolean(false);
      }
      return Value::boolean(same(r));
    }
    case NT::Range:
      return evalRange(expr, input, env);
    case NT::Coalesce: {
      Value l = eval(expr->lhs, input, env);
      if (!l.isUndefined()) return l;
      return eval(expr->rhs, input, env);
    }
    case NT::Elvis: {
      Value l = eval(expr->lhs, input, env);
      if (truthy(l)) return l;
      return eval(expr->rhs, input, env);
    }
    case NT::Negate: {
      Value v = eval(expr->lhs, input, env);
      if (v.isUndefined()) return v;
      if (!v.isNumber() || std::isnan(v.asNumber())) failValue("D1002", expr->position, v, "-");
      if (std::isinf(v.asNumber())) failValue("D1001", expr->position, v);
      return Value(-v.asNumber());
    }
    case NT::ArrayCons:
      return evalArray(expr, input, env);
    case NT::ObjectCons:
      return evalGroup(expr->pairs, input, env);
    case NT::Block: {
      Ref<Frame> frame = newFrame(env);
      Value result;
      for (const Node* e : expr->items) result = eval(e, input, frame.get());
      return result;
    }
    case NT::Bind: {
      Value v = eval(expr->rhs, input, env);
      env->bind(expr->lhs->str, v);
      if (!env->registry && (v.isFunction() || v.isArray() || v.isObject())) ctx_.registerFrame(env);
      return v;
    }
    case NT::Condition: {
      Value c = eval(expr->lhs, input, env);
      if (truthy(c)) return eval(expr->rhs, input, env);
      if (expr->third) return eval(expr->third, input, env);
      return Value();
    }
    case NT::Call:
      return evalFunctionCall(expr, input, env, nullptr);
    case NT::Partial:
      return evalPartial(expr, input, env);
    case NT::Lambda: {
      auto* f = new FunctionData(FunctionData::Kind::Lambda);
      f->node = expr;
      f->input = input;
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NT::Apply:
      return evalApply(expr, input, env);
    case NT::Sort:
      return evalSort(expr, input, env);
    case NT::Transform: {
      auto* f = new FunctionData(FunctionData::Kind::Transform);
      f->node = expr;
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NT::Placeholder:
    case NT::Binary:
      break;
  }
  failToken("S0206", expr->position, expr->str);
}

Value Evaluator::evalArray(const Node* expr, const Value& input, Frame* env) {
  Value result = makeArray();
  auto& out = mutArray(result).items;
  for (const Node* item : expr->items) {
    Value v = eval(item, input, env);
    if (v.isUndefined()) continue;
    if (item->type == NT::ArrayCons) {
      out.push_back(std::move(v));
    } else if (v.isArray()) {
      checkItems(out.size() + v.asArray().items.size(), expr->position);
      for (const Value& x : v.asArray().items) out.push_back(x);
    } else {
      out.push_back(std::move(v));
    }
  }
  if (expr->consarray) mutArray(result).cons = true;
  return result;
}

Value Evaluator::evalRange(const Node* expr, const Value& input, Frame* env) {
  Value l = eval(expr->lhs, input, env);
  Value r = eval(expr->rhs, input, env);
  if (!l.isUndefined() && (!l.isNumber() || l.asNumber() != std::floor(l.asNumber())))
    failValue("T2003", expr->position, l);
  if (!r.isUndefined() && (!r.isNumber() || r.asNumber() != std::floor(r.asNumber())))
    failValue("T2004", expr->position, r);
  if (l.isUndefined() || r.isUndefined()) return Value();
  double a = l.asNumber(), b = r.asNumber();
  if (a > b) return Value();
  double size = b - a + 1;
  if (size > 1e7) failValue("D2014", expr->position, Value(size));
  if (size > 1e5 && ctx_.timed) ctx_.checkTime();
  Value result = makeArray();
  auto& out = mutArray(result).items;
  out.reserve(static_cast<size_t>(size));
  for (double x = a; x <= b; x += 1) out.emplace_back(x);
  return result;
}

Value Evaluator::evalArith(const Node* expr, const Value& input, Frame* env) {
  Value lh, rh;
  const Value& l = operand(expr->lhs, input, env, lh);
  const Value& r = operand(expr->rhs, input, env, rh);
  char op = expr->op;
  std::string tok(1, op);
  if (!l.isUndefined() && !isNumeric(l)) failValue("T2001", expr->position, l, tok);
  if (!r.isUndefined() && !isNumeric(r)) failValue("T2002", expr->position, r, tok);
  if (l.isUndefined() || r.isUndefined()) return Value();
  double a = l.asNumber(), b = r.asNumber();
  switch (op) {
    case '+': return Value(a + b);
    case '-': return Value(a - b);
    case '*': return Value(a * b);
    case '/': return Value(a / b);
    case '%': return Value(std::fmod(a, b));
  }
  return Value();
}

Value Evaluator::evalCompare(const Node* expr, const Value& input, Frame* env) {
  Value lh, rh;
  const Value& l = operand(expr->lhs, input, env, lh);
  const Value& r = operand(expr->rhs, input, env, rh);
  std::string tok = expr->op == 'l' ? "<=" : expr->op == 'g' ? ">=" : std::string(1, expr->op);
  bool lc = l.isUndefined() || l.isString() || l.isNumber();
  bool rc = r.isUndefined() || r.isString() || r.isNumber();
  if (!lc || !rc) failValue("T2010", expr->position, lc ? r : l, tok);
  if (l.isUndefined() || r.isUndefined()) return Value();
  if (l.type() != r.type()) {
    Failure f;
    f.code = "T2009";
    f.position = expr->position;
    f.value = l;
    f.value2 = r;
    f.hasValue = true;
    f.token = tok;
    f.hasToken = true;
    throw f;
  }
  int c;
  if (l.isNumber()) {
    double a = l.asNumber(), b = r.asNumber();
    switch (expr->op) {
      case '<': return Value::boolean(a < b);
      case '>': return Value::boolean(a > b);
      case 'l': return Value::boolean(a <= b);
      default: return Value::boolean(a >= b);
    }
  }
  c = l.asString().compare(r.asString());
  switch (expr->op) {
    case '<': return Value::boolean(c < 0);
    case '>': return Value::boolean(c > 0);
    case 'l': return Value::boolean(c <= 0);
    default: return Value::boolean(c >= 0);
  }
}

// ------------------------------------------------------------ shared entry points

Frame::~Frame() {
  if (registry) {
    if (regPrev) regPrev->regNext = regNext;
    else registry->boundFrames = regNext;
    if (regNext) regNext->regPrev = regPrev;
  }
}

void Ctx::registerFrame(Frame* f) {
  f->registry = this;
  f->regPrev = nullptr;
  f->regNext = boundFrames;
  if (boundFrames) boundFrames->regPrev = f;
  boundFrames = f;
}

void Ctx::releaseFrames() {
  while (boundFrames) {
    Ref<Frame> hold(boundFrames);
    Frame* f = boundFrames;
    boundFrames = f->regNext;
    if (boundFrames) boundFrames->regPrev = nullptr;
    f->registry = nullptr;
    f->regNext = f->regPrev = nullptr;
    f->vars.clearValues();
  }
}

void Ctx::checkTime() {
  if (std::chrono::steady_clock::now() > deadline) {
    Failure f;
    f.code = "U1001";
    f.detail = "Expression evaluation timeout: Check for infinite loop";
    throw f;
  }
}

Value evaluate(Ctx& ctx, const Node* expr, const Value& input, Frame* env) {
  Evaluator ev(ctx);
  return ev.eval(expr, input, env);
}

Value lookupVariable(Ctx& ctx, Frame* env, std::string_view name, const Value* builtin) {
  for (Frame* f = env; f; f = f->parent.get()) {
    if (const Value* v = f->lookupLocal(name)) return *v;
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
  return builtinValue(name);
}

}  // namespace qv::jsonata::detail
