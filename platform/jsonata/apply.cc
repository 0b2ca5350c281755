// Function application: calls, partial application and the ~> chain in an expression; applying
// any kind of function value (lambda, built-in, native, partial, regex, transform, composition).
#include <unordered_set>

#include "platform/jsonata/evaluator.h"
#include "platform/jsonata/jsonata.h"
#include "platform/jsonata/regex.h"
#include "platform/jsonata/signature.h"

namespace qv::jsonata::detail {

std::string procName(const Node* proc) {
  if (proc->type == NT::Path && !proc->items.empty()) return proc->items[0]->str;
  return proc->str;
}

// Names a failure of a call that has no name of its own where the function called is a partial
// application: the name of the function it applies (`$substring(?, 0, 2)(5)` names "substring").
void nameFromPartial(Failure& f, const Value& proc) {
  if (f.hasToken && !f.token.empty()) return;
  if (f.code != "T0410" && f.code != "T0411" && f.code != "T0412") return;
  if (!proc.isFunction() || proc.asFunction().kind != FunctionData::Kind::Partial) return;
  if (proc.asFunction().name.empty()) return;
  f.token = proc.asFunction().name;
  f.hasToken = true;
}

Value Evaluator::evalFunctionCall(const Node* expr, const Value& input, Frame* env, const Value* applyTo) {
  Value proc = eval(expr->body, input, env);
  if (proc.isUndefined() && expr->body->type == NT::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NT::Name) {
    if (!lookupVariable(ctx_, env, expr->body->items[0]->str).isUndefined())
      failToken("T1005", expr->position, expr->body->items[0]->str);
  }
  std::vector<Value> args;
  args.reserve(expr->items.size() + 1);
  if (applyTo) args.push_back(*applyTo);
  for (const Node* a : expr->items) args.push_back(eval(a, input, env));
  try {
    return apply(ctx_, proc, args, input, env);
  } catch (Failure& f) {
    if (f.position < 0) f.position = expr->position;
    if (!f.hasToken) {
      f.token = procName(expr->body);
      f.hasToken = true;
    }
    nameFromPartial(f, proc);
    throw;
  }
}

Value Evaluator::evalPartial(const Node* expr, const Value& input, Frame* env) {
  Value proc = eval(expr->body, input, env);
  if (proc.isUndefined() && expr->body->type == NT::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NT::Name) {
    if (!lookupVariable(ctx_, env, expr->body->items[0]->str).isUndefined())
      failToken("T1007", expr->position, expr->body->items[0]->str);
  }
  if (!proc.isFunction()) failToken("T1008", expr->position, procName(expr->body));
  auto* f = new FunctionData(FunctionData::Kind::Partial);
  Value fv(f);
  f->proc = proc;
  f->name = procName(expr->body);
  if (f->name.empty()) f->name = proc.asFunction().name;
  for (const Node* a : expr->items) {
    if (a->type == NT::Placeholder) {
      f->args.emplace_back();
      f->holes.push_back(true);
    } else {
      f->args.push_back(eval(a, input, env));
      f->holes.push_back(false);
    }
  }
  return fv;
}

Value Evaluator::evalApply(const Node* expr, const Value& input, Frame* env) {
  Value lhs = eval(expr->lhs, input, env);
  if (expr->rhs->type == NT::Call) return evalFunctionCall(expr->rhs, input, env, &lhs);
  Value func = eval(expr->rhs, input, env);
  if (!func.isFunction()) failValue("T2006", expr->position, func);
  if (lhs.isFunction()) {
    auto* f = new FunctionData(FunctionData::Kind::Compose);
    f->proc = lhs;
    f->proc2 = func;
    return Value(f);
  }
  std::vector<Value> args{lhs};
  try {
    return apply(ctx_, func, args, Value(), env);
  } catch (Failure& f) {
    nameFromPartial(f, func);
    throw;
  }
}

Value applyInner(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env);

Value apply(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  Value result = applyInner(ctx, proc, args, input, env);
  while (result.isFunction() && result.asFunction().kind == FunctionData::Kind::Lambda &&
         result.asFunction().node->thunk) {
    FunctionData& th = result.asFunction();
    const Node* call = th.node->body;
    Value thInput = th.input;
    Ref<Frame> thEnv = th.env;
    Value next = evaluate(ctx, call->body, thInput, thEnv.get());
    if (next.isUndefined() && call->body->type == NT::Path && !call->body->items.empty() &&
        call->body->items[0]->type == NT::Name &&
        !lookupVariable(ctx, thEnv.get(), call->body->items[0]->str).isUndefined())
      failToken("T1005", call->position, call->body->items[0]->str);
    std::vector<Value> nargs;
    nargs.reserve(call->items.size());
    for (const Node* a : call->items) nargs.push_back(evaluate(ctx, a, thInput, thEnv.get()));
    try {
      result = applyInner(ctx, next, nargs, input, env);
    } catch (Failure& f) {
      if (f.position < 0) f.position = call->position;
      if (!f.hasToken) {
        f.token = procName(call->body);
        f.hasToken = true;
      }
      nameFromPartial(f, next);
      throw;
    }
  }
  return result;
}


Value runTransform(Ctx& ctx, const FunctionData& fn, const Value& obj);
Value callNative(Ctx& ctx, const FunctionData& fn, std::vector<Value>& args);

Value applyInner(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  if (!proc.isFunction()) {
    Failure f;
    f.code = "T1006";
    throw f;
  }
  FunctionData& fn = proc.asFunction();
  switch (fn.kind) {
    case FunctionData::Kind::Lambda: {
      const Node* node = fn.node;
      std::vector<Value> validated;
      const std::vector<Value>* use = &args;
      if (node->signature) {
        validated = validateArgs(*node->signature, args, input);
        use = &validated;
      }
      Ref<Frame> frame(new Frame());
      frame->parent = fn.env;
      frame->vars.reserve(node->params.size());
      for (size_t i = 0; i < node->params.size(); ++i)
        frame->vars.emplace_back(node->params[i], i < use->size() ? (*use)[i] : Value());
      return evaluate(ctx, node->body, fn.input, frame.get());
    }
    case FunctionData::Kind::Builtin: {
      std::vector<Value> validated = validateArgs(*fn.builtin->sig, args, input);
      return fn.builtin->impl(ctx, validated, input, env);
    }
    case FunctionData::Kind::Native:
      return callNative(ctx, fn, args);
    case FunctionData::Kind::Partial: {
      std::vector<Value> full;
      full.reserve(fn.args.size());
      size_t ai = 0;
      for (size_t i = 0; i < fn.args.size(); ++i) {
        if (fn.holes[i]) full.push_back(ai < args.size() ? args[ai++] : Value());
        else full.push_back(fn.args[i]);
      }
      return apply(ctx, fn.proc, full, input, env);
    }
    case FunctionData::Kind::Regex:
      return regexCall(fn, args);
    case FunctionData::Kind::RegexNext:
      return regexNextCall(fn);
    case FunctionData::Kind::Transform: {
      static const std::shared_ptr<Signature> sig = parseSignature("<(oa):o>", 0);
      std::vector<Value> validated = validateArgs(*sig, args, input);
      return runTransform(ctx, fn, validated[0]);
    }
    case FunctionData::Kind::Compose: {
      std::vector<Value> first = args;
      Value mid = apply(ctx, fn.proc, first, input, env);
      std::vector<Value> second{mid};
      return apply(ctx, fn.proc2, second, input, env);
    }
  }
  return Value();
}

int functionArity(const Value& f) {
  if (!f.isFunction()) return 0;
  const FunctionData& fn = f.asFunction();
  switch (fn.kind) {
    case FunctionData::Kind::Lambda: return static_cast<int>(fn.node->params.size());
    case FunctionData::Kind::Builtin: {
      int n = 0;
      for (const auto& p : fn.builtin->sig->params) n += p.modifier != '?';
      return n;
    }
    case FunctionData::Kind::Partial: {
      int n = 0;
      for (bool h : fn.holes) n += h;
      return n;
    }
    case FunctionData::Kind::Native: return 1;
    case FunctionData::Kind::Regex: return 1;
    case FunctionData::Kind::RegexNext: return 0;
    case FunctionData::Kind::Transform: return 1;
    case FunctionData::Kind::Compose: return 1;
  }
  return 1;
}

namespace {
// Spare argument lists, reused by the calls of higher-order functions on this thread.
thread_local std::vector<std::vector<Value>> tlsSpareArgs;
}  // namespace

Value callWithArity(Ctx& ctx, const Value& fn, const Value& a, const Value& b, const Value& c,
                    const Value& input, Frame* env) {
  int arity = functionArity(fn);
  std::vector<Value> args;
  if (!tlsSpareArgs.empty()) {
    args = std::move(tlsSpareArgs.back());
    tlsSpareArgs.pop_back();
  }
  args.push_back(a);
  if (arity >= 2) args.push_back(b);
  if (arity >= 3) args.push_back(c);
  Value r = apply(ctx, fn, args, input, env);
  args.clear();
  if (tlsSpareArgs.size() < 32) tlsSpareArgs.push_back(std::move(args));
  return r;
}

namespace {
bool holdsAny(const Value& v, const std::unordered_set<const Heap*>& set) {
  if (!v.isArray() && !v.isObject()) return false;
  checkStack(-1);
  if (set.count(v.heap())) return true;
  if (v.isArray()) {
    for (const Value& x : v.asArray().items)
      if (holdsAny(x, set)) return true;
  } else {
    for (auto& [k, x] : v.asObject().members)
      if (holdsAny(x, set)) return true;
  }
  return false;
}
}  // namespace

Value runTransform(Ctx& ctx, const FunctionData& fn, const Value& obj) {
  if (obj.isUndefined()) return Value();
  const Node* node = fn.node;
  Frame* env = fn.env.get();
  // only objects of this fresh copy are changed: never shared input or bound values
  std::unordered_set<const Heap*> owned;
  Value result = deepClone(obj, &owned);
  Value matches = evaluate(ctx, node->lhs, result, env);
  if (matches.isUndefined()) return result;
  std::vector<Value> list;
  if (matches.isArray()) list = matches.asArray().items;
  else list.push_back(matches);
  for (const Value& match : list) {
    bool mine = match.isObject() && owned.count(match.heap()) > 0;
    Value update = evaluate(ctx, node->rhs, match, env);
    if (!update.isUndefined()) {
      if (!update.isObject()) failValue("T2011", node->rhs->position, update);
      if (mine) {
        for (auto& [k, v] : update.asObject().members) {
          // a value holding part of the copy is copied again, so that no object contains itself
          if (holdsAny(v, owned)) match.asObject().set(k, deepClone(v));
          else match.asObject().set(k, v);
        }
      }
    }
    if (node->third) {
      Value dels = evaluate(ctx, node->third, match, env);
      if (!dels.isUndefined()) {
        Value val = dels;
        if (!dels.isArray()) dels = makeSequence(dels);
        if (!isArrayOfStrings(dels)) failValue("T2012", node->third->position, val);
        if (mine)
          for (const Value& d : dels.asArray().items) match.asObject().erase(d.asString());
      }
    }
  }
  return result;
}

// ------------------------------------------------------------ native functions

Value callNative(Ctx& ctx, const FunctionData& fn, std::vector<Value>& args) {
  NativeResult r = (*fn.native)(std::span<const Value>(args.data(), args.size()));
  if (!r) {
    Failure f;
    const NativeError& error = r.error();
    const std::string& msg = error.message;
    // a message that starts with an error code ("T0410: ...") keeps that code
    if (msg.size() > 6 && msg[5] == ':' && std::isupper(static_cast<unsigned char>(msg[0])) &&
        std::isdigit(static_cast<unsigned char>(msg[1]))) {
      f.code = msg.substr(0, 5);
      f.detail = msg.substr(msg[6] == ' ' ? 7 : 6);
    } else {
      switch (error.kind) {
        case NativeErrorKind::TypeError: f.code = "T0410"; break;
        case NativeErrorKind::ReferenceError: f.code = "T1005"; break;
        case NativeErrorKind::EvaluationError: f.code = "D3137"; break;
      }
      f.detail = msg;
    }
    f.token = fn.name;
    f.hasToken = true;
    f.useDetail = true;
    throw f;
  }
  return std::move(r).value();
}

}  // namespace qv::jsonata::detail
