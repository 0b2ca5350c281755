// Function application: calls, partial application and the ~> chain in an expression; applying
// any kind of function value (lambda, built-in, native, partial, regex, transform, composition).
#include <unordered_set>

#include "platform/jsonata/evaluator.h"
#include "platform/jsonata/jsonata.h"
#include "platform/jsonata/regex.h"
#include "platform/jsonata/signature.h"

namespace qv::jsonata::detail {

// Evaluates call, partial-application and `~>` nodes, and applies the function values they yield.
// The Evaluator methods work out the procedure and its arguments and pass them to apply, which has
// apply_inner run one call by kind and then keeps going while the result is a thunk, a tail call
// still to be made. Partials and compositions re-enter apply for the functions they wrap. Failures
// rise as exceptions: a lower level throws a code, and the levels that know the call node fill in
// position and token where these are still missing. The token comes from proc_name: the first step
// of a path, else the node's own text.
std::string proc_name(const Node* proc) {
  if (proc->type == NodeType::Path && !proc->items.empty()) return proc->items[0]->str;
  return proc->str;
}

// Names a failure of a call that has no name of its own where the function called is a partial
// application: the name of the function it applies (`$substring(?, 0, 2)(5)` names "substring").
void name_from_partial(Failure& f, const Value& proc) {
  // An empty token counts as no name, because callers run this after storing proc_name, which is
  // empty for a procedure without text of its own.
  if (f.has_token && !f.token.empty()) return;
  if (f.code != "T0410" && f.code != "T0411" && f.code != "T0412") return;
  if (!proc.is_function() || proc.as_function().kind != FunctionData::Kind::Partial) return;
  if (proc.as_function().name.empty()) return;
  f.token = proc.as_function().name;
  f.has_token = true;
}

// Evaluates the procedure first, then the arguments from left to right, and calls apply with the
// current input and frame. With apply_to set, that value goes in front: `x ~> $f(1)` calls `$f(x,
// 1)`.
Value Evaluator::eval_function_call(const Node* expr, const Value& input, Frame* env, const Value* apply_to) {
  Value proc = eval(expr->body, input, env);
  // Catches a function written without its `$`: `foo(1)` where no field foo exists but a variable
  // of that name does. With no such variable, the undefined procedure goes on to apply, which
  // throws T1006.
  if (proc.is_undefined() && expr->body->type == NodeType::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NodeType::Name) {
    if (!lookup_variable(ctx_, env, expr->body->items[0]->str).is_undefined())
      fail_token("T1005", expr->position, expr->body->items[0]->str);
  }
  std::vector<Value> args;
  args.reserve(expr->items.size() + 1);
  if (apply_to) args.push_back(*apply_to);
  for (const Node* a : expr->items) args.push_back(eval(a, input, env));
  try {
    return apply(ctx_, proc, args, input, env);
  } catch (Failure& f) {
    // A position that is already set belongs to a more deeply nested failure and is kept, so the
    // error points at the innermost call.
    if (f.position < 0) f.position = expr->position;
    if (!f.has_token) {
      f.token = proc_name(expr->body);
      f.has_token = true;
    }
    name_from_partial(f, proc);
    throw;
  }
}

// Builds a function value that remembers the given arguments and the places of the `?` ones. The
// given arguments are evaluated now, once, and not again at each later call.
Value Evaluator::eval_partial(const Node* expr, const Value& input, Frame* env) {
  Value proc = eval(expr->body, input, env);
  if (proc.is_undefined() && expr->body->type == NodeType::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NodeType::Name) {
    if (!lookup_variable(ctx_, env, expr->body->items[0]->str).is_undefined())
      fail_token("T1007", expr->position, expr->body->items[0]->str);
  }
  if (!proc.is_function()) fail_token("T1008", expr->position, proc_name(expr->body));
  auto* f = new FunctionData(FunctionData::Kind::Partial);
  // The Value takes hold of the new object before any argument is evaluated, so a throw from eval
  // below still releases it.
  Value fv(f);
  f->proc = proc;
  f->name = proc_name(expr->body);
  // When the procedure has no text of its own, as with a partial of a partial, the name of the
  // function value it gave is used instead.
  if (f->name.empty()) f->name = proc.as_function().name;
  for (const Node* a : expr->items) {
    if (a->type == NodeType::Placeholder) {
      // args and holes stay the same length; a hole stores an undefined filler. `$f(?, 2)` gives
      // args [undefined, 2] and holes [true, false].
      f->args.emplace_back();
      f->holes.push_back(true);
    } else {
      f->args.push_back(eval(a, input, env));
      f->holes.push_back(false);
    }
  }
  return fv;
}

Value Evaluator::eval_apply(const Node* expr, const Value& input, Frame* env) {
  Value lhs = eval(expr->lhs, input, env);
  // This test comes before the right side is evaluated, since a call on the right must receive the
  // left value as its first argument and not be run without it.
  if (expr->rhs->type == NodeType::Call) return eval_function_call(expr->rhs, input, env, &lhs);
  Value func = eval(expr->rhs, input, env);
  if (!func.is_function()) fail_value("T2006", expr->position, func);
  // Two functions make a new function instead of a call: `$trim ~> $uppercase` trims first and
  // then uppercases, so the left side goes in proc and the right in proc2.
  if (lhs.is_function()) {
    auto* f = new FunctionData(FunctionData::Kind::Compose);
    f->proc = lhs;
    f->proc2 = func;
    return Value(f);
  }
  std::vector<Value> args{lhs};
  try {
    // The function gets an undefined input here, unlike in eval_function_call, which passes its
    // own input on.
    return apply(ctx_, func, args, Value(), env);
  } catch (Failure& f) {
    name_from_partial(f, func);
    throw;
  }
}

Value apply_inner(EvalContext& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env);

// Calls a function and finishes any tail call it ends in. A lambda whose body ends in a call may
// return a thunk; running it in this loop, after apply_inner has returned, keeps the native stack
// from growing with each tail call. Code that needs a finished value must therefore use apply and
// not apply_inner.
Value apply(EvalContext& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  Value result = apply_inner(ctx, proc, args, input, env);
  while (result.is_function() && result.as_function().kind == FunctionData::Kind::Lambda &&
         result.as_function().node->thunk) {
    FunctionData& th = result.as_function();
    const Node* call = th.node->body;
    // Input and frame are held by their own references, because result, which owns the thunk, is
    // overwritten at the end of the pass.
    Value th_input = th.input;
    Ref<Frame> th_env = th.env;
    Value next = evaluate(ctx, call->body, th_input, th_env.get());
    if (next.is_undefined() && call->body->type == NodeType::Path && !call->body->items.empty() &&
        call->body->items[0]->type == NodeType::Name &&
        !lookup_variable(ctx, th_env.get(), call->body->items[0]->str).is_undefined())
      fail_token("T1005", call->position, call->body->items[0]->str);
    std::vector<Value> nargs;
    nargs.reserve(call->items.size());
    for (const Node* a : call->items) nargs.push_back(evaluate(ctx, a, th_input, th_env.get()));
    try {
      // One step only: if this call ends in another thunk, the loop condition picks it up. The
      // failure handling mirrors eval_function_call, with the call node taken from the thunk.
      result = apply_inner(ctx, next, nargs, input, env);
    } catch (Failure& f) {
      if (f.position < 0) f.position = call->position;
      if (!f.has_token) {
        f.token = proc_name(call->body);
        f.has_token = true;
      }
      name_from_partial(f, next);
      throw;
    }
  }
  return result;
}


Value run_transform(EvalContext& ctx, const FunctionData& fn, const Value& obj);
Value call_native(EvalContext& ctx, const FunctionData& fn, std::vector<Value>& args);

Value apply_inner(EvalContext& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  if (!proc.is_function()) {
    Failure f;
    // Thrown without position or name, as no call node is known here; the callers add them.
    f.code = "T1006";
    throw f;
  }
  FunctionData& fn = proc.as_function();
  switch (fn.kind) {
    case FunctionData::Kind::Lambda: {
      const Node* node = fn.node;
      std::vector<Value> validated;
      const std::vector<Value>* use = &args;
      if (node->signature) {
        // Validation returns its own argument list, which then replaces the caller's; without a
        // signature the arguments are used as they came.
        validated = validate_args(*node->signature, args, input);
        use = &validated;
      }
      Ref<Frame> frame(new Frame());
      // The parent is the frame where the lambda was created, not the caller's env, so free
      // variables resolve lexically. The body likewise runs on the input captured in fn.input.
      frame->parent = fn.env;
      frame->vars.reserve(node->params.size());
      // Binds by position: a missing argument becomes undefined and a surplus one is dropped. Two
      // parameters called with (1, 2, 3) get 1 and 2.
      for (size_t i = 0; i < node->params.size(); ++i)
        frame->vars.emplace_back(node->params[i], i < use->size() ? (*use)[i] : Value());
      return evaluate(ctx, node->body, fn.input, frame.get());
    }
    case FunctionData::Kind::Builtin: {
      std::vector<Value> validated = validate_args(*fn.builtin->sig, args, input);
      return fn.builtin->impl(ctx, validated, input, env);
    }
    case FunctionData::Kind::Native:
      return call_native(ctx, fn, args);
    case FunctionData::Kind::Partial: {
      std::vector<Value> full;
      full.reserve(fn.args.size());
      size_t ai = 0;
      for (size_t i = 0; i < fn.args.size(); ++i) {
        // Fills holes in order from the new arguments: `$f(?, 2)` called with (1) runs `$f(1, 2)`.
        // Holes left over become undefined, and arguments beyond the last hole are ignored.
        if (fn.holes[i]) full.push_back(ai < args.size() ? args[ai++] : Value());
        else full.push_back(fn.args[i]);
      }
      return apply(ctx, fn.proc, full, input, env);
    }
    case FunctionData::Kind::Regex:
      return regex_call(fn, args);
    case FunctionData::Kind::RegexNext:
      return regex_next_call(fn);
    case FunctionData::Kind::Transform: {
      static const std::shared_ptr<Signature> sig = parse_signature("<(oa):o>", 0);
      std::vector<Value> validated = validate_args(*sig, args, input);
      return run_transform(ctx, fn, validated[0]);
    }
    case FunctionData::Kind::Compose: {
      // Copied because apply takes the list by non-const reference. The first function receives
      // all the arguments, the second only the first one's result.
      std::vector<Value> first = args;
      Value mid = apply(ctx, fn.proc, first, input, env);
      std::vector<Value> second{mid};
      return apply(ctx, fn.proc2, second, input, env);
    }
  }
  return Value();
}

// The number of arguments a caller should offer: declared parameters for a lambda, non-optional
// ones for a built-in, open holes for a partial. `$string` with `<x-b?:s>` gives 1.
int function_arity(const Value& f) {
  if (!f.is_function()) return 0;
  const FunctionData& fn = f.as_function();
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
thread_local std::vector<std::vector<Value>> tls_spare_args;
}  // namespace

// Calls fn with as many of a, b and c as its arity asks for, though a is passed even at arity 0.
// This keeps extras such as an index out of a built-in's optional parameters.
Value call_with_arity(EvalContext& ctx, const Value& fn, const Value& a, const Value& b, const Value& c,
                    const Value& input, Frame* env) {
  int arity = function_arity(fn);
  std::vector<Value> args;
  if (!tls_spare_args.empty()) {
    // The list is moved out of the pool for the length of the call, so a nested call on this
    // thread takes a different one.
    args = std::move(tls_spare_args.back());
    tls_spare_args.pop_back();
  }
  args.push_back(a);
  if (arity >= 2) args.push_back(b);
  if (arity >= 3) args.push_back(c);
  Value r = apply(ctx, fn, args, input, env);
  // Clearing releases the values but keeps the capacity, which is what makes reuse worthwhile. The
  // pool stops at 32 lists; if apply throws, the list is simply destroyed.
  args.clear();
  if (tls_spare_args.size() < 32) tls_spare_args.push_back(std::move(args));
  return r;
}

namespace {
// Looks through nested arrays and objects for one of the given heap objects, by address and not by
// equal content. check_stack guards the recursion on deep values.
bool holds_any(const Value& v, const std::unordered_set<const Heap*>& set) {
  if (!v.is_array() && !v.is_object()) return false;
  check_stack(-1);
  if (set.count(v.heap())) return true;
  if (v.is_array()) {
    for (const Value& x : v.as_array().items)
      if (holds_any(x, set)) return true;
  } else {
    for (auto& [k, x] : v.as_object().members)
      if (holds_any(x, set)) return true;
  }
  return false;
}
}  // namespace

// Copies the object, finds matches inside the copy with the pattern in lhs, then applies the
// update in rhs and the optional deletion in third to each match. Undefined input gives undefined;
// no match gives the unchanged copy.
Value run_transform(EvalContext& ctx, const FunctionData& fn, const Value& obj) {
  if (obj.is_undefined()) return Value();
  const Node* node = fn.node;
  Frame* env = fn.env.get();
  // only objects of this fresh copy are changed: never shared input or bound values
  std::unordered_set<const Heap*> owned;
  Value result = deep_clone(obj, &owned);
  Value matches = evaluate(ctx, node->lhs, result, env);
  if (matches.is_undefined()) return result;
  std::vector<Value> list;
  if (matches.is_array()) list = matches.as_array().items;
  else list.push_back(matches);
  for (const Value& match : list) {
    // The pattern can also yield objects from outside the copy, such as a variable's value. For
    // these the expressions still run and their type errors are still raised, but nothing is
    // written.
    bool mine = match.is_object() && owned.count(match.heap()) > 0;
    Value update = evaluate(ctx, node->rhs, match, env);
    if (!update.is_undefined()) {
      if (!update.is_object()) fail_value("T2011", node->rhs->position, update);
      if (mine) {
        for (auto& [k, v] : update.as_object().members) {
          // a value holding part of the copy is copied again, so that no object contains itself
          if (holds_any(v, owned)) match.as_object().set(k, deep_clone(v));
          else match.as_object().set(k, v);
        }
      }
    }
    if (node->third) {
      // Runs after the update, so it sees the updated match, and a key both set and deleted ends
      // up absent.
      Value dels = evaluate(ctx, node->third, match, env);
      if (!dels.is_undefined()) {
        Value val = dels;
        // A single name is wrapped, so "a" is treated like ["a"]; val keeps the original for the
        // error.
        if (!dels.is_array()) dels = make_sequence(dels);
        if (!is_array_of_strings(dels)) fail_value("T2012", node->third->position, val);
        if (mine)
          for (const Value& d : dels.as_array().items) match.as_object().erase(d.as_string());
      }
    }
  }
  return result;
}

// ------------------------------------------------------------ native functions

Value call_native(EvalContext& ctx, const FunctionData& fn, std::vector<Value>& args) {
  // The span only views args, so it is valid just for the duration of this call.
  NativeResult r = (*fn.native)(std::span<const Value>(args.data(), args.size()));
  if (!r) {
    Failure f;
    const NativeError& error = r.error();
    const std::string& msg = error.message;
    // a message that starts with an error code ("T0410: ...") keeps that code
    if (msg.size() > 6 && msg[5] == ':' && std::isupper(static_cast<unsigned char>(msg[0])) &&
        std::isdigit(static_cast<unsigned char>(msg[1]))) {
      f.code = msg.substr(0, 5);
      // Drops the colon and one following space: "T0410: bad" and "T0410:bad" both leave "bad".
      f.detail = msg.substr(msg[6] == ' ' ? 7 : 6);
    } else {
      switch (error.kind) {
        case NativeErrorKind::TypeError: f.code = "T0410"; break;
        case NativeErrorKind::ReferenceError: f.code = "T1005"; break;
        case NativeErrorKind::EvaluationError: f.code = "D3137"; break;
      }
      f.detail = msg;
    }
    // Naming the native function here means that eval_function_call, finding has_token set, adds
    // only a missing position.
    f.token = fn.name;
    f.has_token = true;
    f.use_detail = true;
    throw f;
  }
  return std::move(r).value();
}

}  // namespace qv::jsonata::detail
