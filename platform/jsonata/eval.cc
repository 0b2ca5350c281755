// The evaluator: walks the processed syntax tree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/eval.h"

namespace qv::jsonata {

// The StringData is new and no other Value can see it yet, so its count is simply stored as 1. The
// array, object and function constructors add to the count instead, since they may wrap data that
// is already held elsewhere.
Value::Value(std::string s) : type_(Type::String), num_(0) {
  ptr_ = new StringData(std::move(s));
  ptr_->refs.store(1, std::memory_order_relaxed);
}
Value::Value(ArrayData* a) noexcept : type_(Type::Array), num_(0) {
  ptr_ = a;
  a->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(ObjectData* o) noexcept : type_(Type::Object), num_(0) {
  ptr_ = o;
  o->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(FunctionData* f) noexcept : type_(Type::Function), num_(0) {
  ptr_ = reinterpret_cast<Heap*>(f);
  f->refs.fetch_add(1, std::memory_order_relaxed);
}

// Returns null both when the key is absent and when there is no index yet. The index exists only
// while there are more than kLinear members. It maps a key to a position in `members`, so the
// pointer returned is good only until the vector next changes.
const Value* ObjectData::findIndexed(std::string_view key) const {
  if (!index) return nullptr;
  auto it = index->find(key);
  return it == index->end() ? nullptr : &members[it->second].second;
}

// Replaces the value in place when the key exists, so the member keeps its position: setting "a"
// again in {a, b} leaves the order a, b. Only a new key goes to append().
void ObjectData::set(std::string key, Value v) {
  if (Value* cur = findMutable(key)) {
    *cur = std::move(v);
    return;
  }
  append(std::move(key), std::move(v));
}

// Adds without looking for the key first, so the caller must know that it is new. set() makes that
// check, evalGroup calls find() before it, and code that copies the members of an existing object
// can rely on their keys being distinct.
void ObjectData::append(std::string key, Value v) {
  // The tag must be taken before the key is moved into the vector on the next line. Only the first
  // kLinear members have tags.
  if (members.size() < kLinear) tags[members.size()] = tagOf(key);
  members.emplace_back(std::move(key), std::move(v));
  // The index is built when the member that passes kLinear arrives, and then covers the earlier
  // members too. Later appends add just their own position.
  if (members.size() > kLinear) {
    if (!index) {
      index = std::make_unique<Index>();
      index->reserve(members.size() * 2);
      for (uint32_t i = 0; i < members.size(); ++i) index->emplace(members[i].first, i);
    } else {
      index->emplace(members.back().first, static_cast<uint32_t>(members.size() - 1));
    }
  }
}

// Removes the first member with this key and keeps the order of the rest. The search is linear
// even when an index exists, because the positions after the erased member have to be redone
// anyway.
bool ObjectData::erase(std::string_view key) {
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].first == key) {
      members.erase(members.begin() + i);
      // The members after the erased one moved down by one, so their tags are computed again from
      // position i. Tags before i still match.
      for (size_t j = i; j < kLinear && j < members.size(); ++j) tags[j] = tagOf(members[j].first);
      // The stored positions are stale after the shift, so the index is dropped and built afresh.
      // At kLinear members or fewer it stays absent, which is the state append() expects.
      index.reset();
      if (members.size() > kLinear) {
        index = std::make_unique<Index>();
        for (uint32_t j = 0; j < members.size(); ++j) index->emplace(members[j].first, j);
      }
      return true;
    }
  }
  return false;
}

// Makes a plain array, without the sequence flag. Evaluator::eval leaves such an array as it is,
// so [] stays [] and [5] stays [5].
Value makeArray(std::vector<Value> items) {
  auto* a = new ArrayData();
  a->items = std::move(items);
  return Value(a);
}
// Makes a sequence, the form in which steps and filters collect results. Evaluator::eval later
// turns an empty one into undefined and one with a single item into that item, unless
// keepSingleton or tupleStream is set.
Value makeSequence() {
  auto* a = new ArrayData();
  a->sequence = true;
  return Value(a);
}
// The value becomes one item even if it is an array itself: [1,2] gives a sequence of one item,
// not of two.
Value makeSequence(Value single) {
  auto* a = new ArrayData();
  a->sequence = true;
  a->items.push_back(std::move(single));
  return Value(a);
}
Value makeObject() { return Value(new ObjectData()); }

namespace detail {

namespace {

// Gives write access through a const Value. A change is seen by every Value that shares the array,
// so callers use it on arrays they have just made or know to be theirs.
ArrayData& mutArray(const Value& v) { return v.asArray(); }

// Counts nested evaluations in the context. The destructor undoes the count on a throw as well, so
// a Failure caught higher up leaves the depth correct.
struct DepthGuard {
  Ctx& ctx;
  explicit DepthGuard(Ctx& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
};

// Appends the items of an array; an array nobody else holds gives its items up instead of
// having them copied.
void appendItems(std::vector<Value>& out, Value&& array) {
  auto& items = mutArray(array).items;
  if (array.unique())
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  else
    out.insert(out.end(), items.begin(), items.end());
}

// Reads a field from an object, or maps the read over an array. Results that are arrays are
// spliced in one level deep: key "a" over [{a:1},{a:[2,3]},{}] gives the sequence 1, 2, 3. Other
// kinds of input give undefined.
Value lookupField(const Value& input, const std::string& key) {
  if (input.isObject()) {
    const Value* v = input.asObject().find(key);
    return v ? *v : Value();
  }
  if (input.isArray()) {
    // Nested arrays recurse on the native stack, so each level is checked. The -1 stands for no
    // known position; evalFunctionCall puts its own position in a Failure that has a negative one.
    checkStack(-1);
    Value seq = makeSequence();
    auto& out = mutArray(seq).items;
    for (const Value& item : input.asArray().items) {
      Value r = lookupField(item, key);
      if (r.isUndefined()) continue;
      if (r.isArray()) {
        // A sequence made by the recursive call is held only here, so its items are moved. An
        // array read from a member is still held by its object, so its items are copied.
        appendItems(out, std::move(r));
      } else {
        out.push_back(std::move(r));
      }
    }
    return seq;
  }
  return Value();
}

// Unpacks arrays at every depth, where lookupField splices one level: [1,[2,[3]]] adds 1, 2, 3.
// Objects are added whole.
void flattenInto(const Value& v, std::vector<Value>& out) {
  checkStack(-1);
  if (v.isArray()) {
    for (const Value& x : v.asArray().items) flattenInto(x, out);
  } else {
    out.push_back(v);
  }
}

// Collects the input and everything below it, parents before children. Arrays are passed through
// but not added themselves: {a:[1,2]} yields the object, then 1, then 2.
void recurseDescendants(const Value& input, std::vector<Value>& out) {
  checkStack(-1);
  checkItems(out.size());
  if (!input.isArray()) out.push_back(input);
  if (input.isArray()) {
    for (const Value& x : input.asArray().items) recurseDescendants(x, out);
  } else if (input.isObject()) {
    for (auto& [k, v] : input.asObject().members) recurseDescendants(v, out);
  }
}

// The new frame holds a reference to its parent, so the whole chain of outer scopes lives as long
// as the innermost frame does.
Ref<Frame> newFrame(Frame* parent) {
  Ref<Frame> f(new Frame());
  f->parent = Ref<Frame>(parent);
  return f;
}

// Turns the members of a tuple into variables of a new frame. This is how the focus, index and
// ancestor values that evalTupleStep stores become readable by name in later steps, filters and
// sort terms.
Ref<Frame> frameFromTuple(Frame* env, const Value& tuple) {
  Ref<Frame> f = newFrame(env);
  if (tuple.isObject())
    for (auto& [k, v] : tuple.asObject().members) f->vars.emplace_back(k, v);
  return f;
}

// The member "@" holds the context item of a tuple. The result is a reference into the tuple, so
// the tuple must outlive it; the static undefined gives a valid target when "@" is absent.
const Value& tupleAt(const Value& tuple) {
  static const Value undef;
  const Value* v = tuple.asObject().find("@");
  return v ? *v : undef;
}

Value newTuple() { return makeObject(); }

// NaN answers false, so the caller reports its own type error for that operand. An infinity throws
// D1001 right here, which is how the result of an earlier division by zero is caught when it is
// used again.
bool isNumeric(const Value& v) {
  if (!v.isNumber()) return false;
  double d = v.asNumber();
  if (std::isnan(d)) return false;
  if (!std::isfinite(d)) failValue("D1001", -1, v);
  return true;
}

// Evaluates the nodes of one tree. eval() is the entry for every nested expression: it applies
// limits, predicates, grouping and the collapse of sequences around evalInner(), which picks the
// code for the node type. The only field is the shared context, so depth and time are counted
// across nested evaluators too.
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
    // The reference returned points into the tree, into `input` or at `held`. The caller must
    // therefore keep both `input` and `held` alive while using it, and needs a separate `held` for
    // each operand.
    if (const Value* v = peekLeaf(expr, input)) return *v;
    held = eval(expr, input, env);
    return held;
  }
  // Null means that the expression cannot be read in place, which differs from a pointer to an
  // undefined value: that one is a finished answer for a field that does not exist.
  const Value* peekLeaf(const Node* expr, const Value& input) const;

  Ctx& ctx_;
};

// The order matters: limits first, then the node itself, then its predicates from left to right,
// then grouping, and last the collapse of the sequence. Predicates and grouping must see the
// sequence before it is reduced.
Value Evaluator::eval(const Node* expr, const Value& input, Frame* env) {
  DepthGuard guard(ctx_);
  if (ctx_.maxDepth > 0 && ctx_.depth > ctx_.maxDepth) fail("U1001", expr->position);
  checkStack(expr->position);
  // The clock is read only on every 64th evaluation, when the low six bits of the tick are zero,
  // to keep the cost of the check small.
  if (ctx_.timed && (++ctx_.tick & 63) == 0) ctx_.checkTime();

  Value result = evalInner(expr, input, env);

  if (!expr->predicates.empty()) {
    for (const Node* p : expr->predicates) result = evalFilter(p, result, env);
  }
  // A path does its own grouping in evalPath, because only there are its tuples still at hand.
  // Doing it here as well would group twice.
  if (expr->type != NT::Path && expr->group) result = evalGroup(expr->group->pairs, result, env);

  if (result.isArray()) {
    ArrayData& a = mutArray(result);
    // Only sequences collapse, never plain arrays. Tuple streams are left whole because the
    // enclosing path still needs the tuples, even when there is only one.
    if (a.sequence && !a.tupleStream) {
      // The mark goes on before the size test, so that one item comes back as a one-item array. An
      // empty sequence still becomes undefined, with or without the mark.
      if (expr->keepArray) a.keepSingleton = true;
      if (a.items.empty()) return Value();
      if (a.items.size() == 1) {
        if (a.keepSingleton) return result;
        // The item is copied out so that it holds its own reference when `result` and its array
        // are released.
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
  // Predicates, grouping and keepArray are applied by eval(), so a node with any of them cannot be
  // read in place.
  if (!expr->predicates.empty() || expr->group || expr->keepArray) return nullptr;
  switch (expr->type) {
    case NT::String:
    case NT::Number:
    case NT::Literal:
      // Arrays take the full route, since eval() may have to collapse them if they are sequences.
      return expr->literal.isArray() ? nullptr : &expr->literal;
    case NT::Path: {
      if (!expr->simple || expr->items.size() != 1 || !input.isObject()) return nullptr;
      const Node* step = expr->items[0];
      if (step->type != NT::Name) return nullptr;
      const Value* v = input.asObject().find(step->str);
      // The field is missing, so the answer is undefined; going through the full evaluation would
      // find the same.
      if (!v) return &undefined;
      return v->isArray() ? nullptr : v;
    }
    default:
      return nullptr;
  }
}

// Computes the bare value of a node. Results may still be uncollapsed sequences, so other code
// goes through eval() and does not call this directly.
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
        // The outer wrapper exists only to carry an array as one context item. `$` must give that
        // array and not the wrapper around it.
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
      // The parent is an ordinary variable by now: evalTupleStep stored the context item under
      // this label, and frameFromTuple bound it.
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
      // With an undefined side both = and != give false, so != is not simply the opposite of =
      // here. Both operands have been evaluated by this point, so their errors are still raised.
      if (l.isUndefined() || r.isUndefined()) return Value::boolean(false);
      eq = deepEqual(l, r);
      return Value::boolean(expr->type == NT::Equal ? eq : !eq);
    }
    case NT::Concat: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      std::string s;
      // An undefined side counts as an empty string, so two undefined sides give "" and not
      // undefined. Strings are joined as they are and other values go through stringify.
      if (!l.isUndefined()) s = l.isString() ? l.asString() : stringify(l, false, expr->position);
      if (!r.isUndefined()) s += r.isString() ? r.asString() : stringify(r, false, expr->position);
      checkStringSize(s.size(), expr->position);
      return Value(std::move(s));
    }
    case NT::And: {
      Value lh, rh;
      // The right side is evaluated only when the left one is truthy. The result is a boolean, not
      // one of the operands.
      if (!truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(false);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NT::Or: {
      Value lh, rh;
      // A truthy left side decides the result, and the right side is then not evaluated, so its
      // errors do not arise.
      if (truthy(operand(expr->lhs, input, env, lh))) return Value::boolean(true);
      return Value::boolean(truthy(operand(expr->rhs, input, env, rh)));
    }
    case NT::In: {
      Value l = eval(expr->lhs, input, env);
      Value r = eval(expr->rhs, input, env);
      if (l.isUndefined() || r.isUndefined()) return Value::boolean(false);
      // Types must match before values are compared, so 1 is not found in ["1"]. Arrays, objects
      // and functions match only by identity, not by content, unlike deepEqual.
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
      // A right side that is not an array is treated as a list of one item.
      return Value::boolean(same(r));
    }
    case NT::Range:
      return evalRange(expr, input, env);
    case NT::Coalesce: {
      Value l = eval(expr->lhs, input, env);
      // Only undefined moves on to the right side; null, false and 0 are kept. Elvis below tests
      // truthiness instead and replaces those as well.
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
      // The block gets its own frame, so names bound inside it vanish for the code after it. Each
      // expression sees the bindings of those before it, and the last one gives the result; an
      // empty block gives undefined.
      Ref<Frame> frame = newFrame(env);
      Value result;
      for (const Node* e : expr->items) result = eval(e, input, frame.get());
      return result;
    }
    case NT::Bind: {
      Value v = eval(expr->rhs, input, env);
      env->bind(expr->lhs->str, v);
      // A stored function may hold this frame through its own env, and arrays and objects may
      // contain such functions. That cycle keeps the reference counts above zero, so the frame is
      // registered for Ctx::releaseFrames to break it. The registry test prevents linking one
      // frame twice.
      if (!env->registry && (v.isFunction() || v.isArray() || v.isObject())) ctx_.registerFrame(env);
      return v;
    }
    case NT::Condition: {
      Value c = eval(expr->lhs, input, env);
      if (truthy(c)) return eval(expr->rhs, input, env);
      // Without an else branch a false condition gives undefined.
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
      // The lambda keeps the context item and the frame of the place where it is defined.
      // applyInner evaluates the body with these, not with those of the caller.
      f->input = input;
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NT::Apply:
      return evalApply(expr, input, env);
    case NT::Sort:
      return evalSort(expr, input, env);
    case NT::Transform: {
      // A transform keeps only its frame. The object it works on arrives as the argument of the
      // call, so no input is stored.
      auto* f = new FunctionData(FunctionData::Kind::Transform);
      f->node = expr;
      f->env = Ref<Frame>(env);
      return Value(f);
    }
    case NT::Placeholder:
    case NT::Binary:
      break;
  }
  // Node types with no value of their own end up here and raise S0206.
  failToken("S0206", expr->position, expr->str);
}


// Walks the steps from left to right, each taking the results of the one before it as its input.
// The simple form reads members directly; the general form builds sequences, and switches to
// tuples from the first step that needs focus, index or parent values.
Value Evaluator::evalPath(const Node* expr, const Value& input, Frame* env) {
  const auto& steps = expr->items;
  // For a.b on {a:{b:5}}, `at` moves from the input to the inner object and then to 5, with no
  // copy until the return. Nothing is written on the way, so a jump to the general walk can start
  // again from the first step.
  if (expr->simple) {
    // plain field steps through single objects: the general walk's result without sequences
    if (ctx_.maxDepth > 0 && ctx_.depth + 1 > ctx_.maxDepth) fail("U1001", steps[0]->position);
    size_t i = 0;
    Value cur;
    const Value* at = &input;
    if (steps[0]->type == NT::Variable) {
      if (steps[0]->str.empty()) {
        // A context that is not an object may be an array or an outer wrapper, which the general
        // walk knows how to treat.
        if (!input.isObject()) goto general;
      } else {
        cur = lookupVariable(ctx_, env, steps[0]->str);
        at = &cur;
      }
      i = 1;
    }
    for (; i < steps.size(); ++i) {
      if (!at->isObject()) {
        // An undefined variable ends the path with undefined. Other values that are not objects
        // need the general walk, which can map over arrays.
        if (at->isUndefined()) return Value();
        goto general;
      }
      const Value* v = at->asObject().find(steps[i]->str);
      if (!v) return Value();
      at = v;
      // An array before the last step has to be mapped over, item by item. As the value of the
      // last step it can be returned whole.
      if (at->isArray() && i + 1 < steps.size()) goto general;
    }
    // A sequence must not be handed out as it is, because eval() could then mark or collapse data
    // that is held elsewhere.
    if (at->isArray() && at->asArray().sequence) goto general;
    return *at;
  }
general:
  Value inputSeq;
  // A path that starts with a variable gets the whole input as one item, so `$` on [1,2] is
  // evaluated once with the array. Other paths run their first step once for each item of an input
  // array.
  if (steps[0]->type == NT::Variable) inputSeq = makeSequence(input);
  else if (input.isArray()) inputSeq = input;
  else inputSeq = makeSequence(input);

  Value resultSeq;
  bool isTuple = false;
  Value tuples;
  bool haveTuples = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Node* step = steps[i];
    // The switch to tuples is never undone within a path: later steps must carry the recorded
    // variables along, even if they add none.
    if (step->tuple) isTuple = true;
    // An array constructor as first step runs once over the whole input and not once for each
    // item, so it builds one array.
    if (i == 0 && step->consarray) {
      resultSeq = eval(step, inputSeq, env);
    } else if (isTuple) {
      tuples = evalTupleStep(step, inputSeq, haveTuples ? tuples : Value(), env);
      haveTuples = true;
    } else {
      resultSeq = evalStep(step, inputSeq, env, i == steps.size() - 1);
    }
    // With no results left the remaining steps have nothing to work on, so the walk stops early.
    if (!isTuple && (resultSeq.isUndefined() || (resultSeq.isArray() && resultSeq.asArray().items.empty())))
      break;
    // A step with a focus variable does not move the context, so the next step starts again from
    // the same input.
    if (step->focus.empty()) inputSeq = resultSeq;
  }
  if (isTuple) {
    // An enclosing path wants the tuples themselves, to merge their variables into its own.
    // Otherwise only the "@" value of each tuple is kept.
    if (expr->tuple) {
      resultSeq = tuples;
    } else {
      resultSeq = makeSequence();
      if (tuples.isArray())
        for (const Value& t : tuples.asArray().items) mutArray(resultSeq).items.push_back(tupleAt(t));
    }
  }
  if (expr->keepSingletonArray) {
    // An array built by a constructor is wrapped whole first, so it counts as one result and its
    // items are not mistaken for separate ones.
    if (resultSeq.isArray() && resultSeq.asArray().cons && !resultSeq.asArray().sequence) {
      resultSeq = makeSequence(resultSeq);
    }
    if (resultSeq.isArray() && !resultSeq.asArray().sequence && resultSeq.asArray().items.empty()) {
      // an empty array stays an empty array
    } else if (resultSeq.isArray()) {
      if (!resultSeq.asArray().sequence) {
        // a plain array: wrap its items so the flag does not leak into shared data
        Value copy = makeSequence();
        mutArray(copy).items = resultSeq.asArray().items;
        resultSeq = copy;
      }
      // eval() reads this flag later and returns a one-item sequence as an array instead of the
      // bare item.
      mutArray(resultSeq).keepSingleton = true;
    } else if (!resultSeq.isUndefined()) {
      // A single value that is not an array is wrapped, so the path result is an array of one
      // item.
      resultSeq = makeSequence(resultSeq);
      mutArray(resultSeq).keepSingleton = true;
    }
  }
  // Grouping gets the tuples where there are any, since its keys and values may use variables
  // recorded along the path.
  if (expr->group) resultSeq = evalGroup(expr->group->pairs, isTuple ? tuples : resultSeq, env);
  return resultSeq;
}

// Runs one step for each item of `input`, which must be an array, and joins the results. Undefined
// results are dropped. With a:[1,2] and a:[3] in two items, step "a" gives 1, 2, 3. A sort step is
// the exception: it handles the whole input at once.
Value Evaluator::evalStep(const Node* step, const Value& input, Frame* env, bool lastStep) {
  if (step->type == NT::Sort) {
    Value r = evalSort(step, input, env);
    if (!step->stages.empty()) r = evalStages(step->stages, r, env);
    return r;
  }
  const auto& items = input.asArray().items;
  Value seq = makeSequence();
  auto& out = mutArray(seq).items;
  Value first;  // the only result so far (kept whole while it may be the last step's value)
  size_t count = 0;
  // Plain arrays and sequences are spliced in one level deep, while an array marked `cons` by a
  // constructor goes in as one item. The item count is checked before the copy, so an oversized
  // result fails early.
  auto add = [&](Value&& r) {
    if (!r.isArray() || r.asArray().cons) {
      out.push_back(std::move(r));
    } else {
      checkItems(out.size() + r.asArray().items.size(), step->position);
      appendItems(out, std::move(r));
    }
  };
  for (const Value& item : items) {
    Value res = eval(step, item, env);
    // Filters run on the result for each item, before results are joined: a[0] over a:[1,2] and
    // a:[3,4] gives 1 and 3, not just 1.
    for (const Stage& st : step->stages)
      if (st.filter) res = evalFilter(st.expr, res, env);
    if (res.isUndefined()) continue;
    ++count;
    // The first result is held back until a second one shows that a joined sequence is needed.
    if (count == 1) {
      first = std::move(res);
      continue;
    }
    if (count == 2) {
      out.reserve(items.size());
      add(std::move(first));
    }
    add(std::move(res));
  }
  if (count == 1) {
    // The only result of the last step is kept as the plain array it is. Spliced into a sequence,
    // [7] would be collapsed to 7 by eval().
    if (lastStep && first.isArray() && !first.asArray().sequence) return first;
    add(std::move(first));
  }
  return seq;
}

// The tuple version of evalStep. Each tuple is an object with "@" for the context item and one
// member for each variable recorded so far. Every result of a step becomes a new tuple that
// inherits the members of the one it came from.
Value Evaluator::evalTupleStep(const Node* step, const Value& input, Value tuples, Frame* env) {
  if (step->type == NT::Sort) {
    Value result;
    if (!tuples.isUndefined()) {
      result = evalSort(step, tuples, env);
    } else {
      Value sorted = evalSort(step, input, env);
      result = makeSequence();
      mutArray(result).tupleStream = true;
      if (sorted.isArray()) {
        size_t ss = 0;
        for (const Value& item : sorted.asArray().items) {
          Value t = newTuple();
          t.asObject().set("@", item);
          // The index counts positions after the sort, so the item that sorts first gets 0.
          if (!step->indexVar.empty()) t.asObject().set(step->indexVar, Value(ss));
          mutArray(result).items.push_back(t);
          ++ss;
        }
      }
    }
    if (!step->stages.empty()) result = evalStages(step->stages, result, env);
    return result;
  }
  Value result = makeSequence();
  mutArray(result).tupleStream = true;
  // The first tuple step of a path has no tuples to extend, so each input item becomes a tuple
  // that holds only "@".
  if (tuples.isUndefined()) {
    tuples = makeSequence();
    if (input.isArray()) {
      for (const Value& item : input.asArray().items) {
        Value t = newTuple();
        t.asObject().set("@", item);
        mutArray(tuples).items.push_back(t);
      }
    }
  }
  auto& out = mutArray(result).items;
  for (const Value& tb : tuples.asArray().items) {
    // The variables of the tuple must be in scope while the step is evaluated, so each tuple gets
    // its own frame below `env`.
    Ref<Frame> stepEnv = frameFromTuple(env, tb);
    const Value& ctxItem = tupleAt(tb);
    Value res = eval(step, ctxItem, stepEnv.get());
    if (res.isUndefined()) continue;
    if (!res.isArray()) res = makeSequence(res);
    const ArrayData& ra = res.asArray();
    for (size_t bb = 0; bb < ra.items.size(); ++bb) {
      Value t = newTuple();
      // append() will do for this copy because keys within one tuple are distinct. Later writes
      // use set(), since they may replace "@" or a variable of the same name.
      for (auto& [k, v] : tb.asObject().members) t.asObject().append(k, v);
      // The step returned tuples of its own, as a nested path does. Their members, "@" included,
      // are laid over the inherited ones.
      if (ra.tupleStream) {
        for (auto& [k, v] : ra.items[bb].asObject().members) t.asObject().set(k, v);
      } else {
        // With a focus variable the result goes under that name and "@" keeps the old context.
        // Without one the result is the new "@". For results p and q with index variable i the
        // tuples are {@:p, i:0} and {@:q, i:1}.
        if (!step->focus.empty()) {
          t.asObject().set(step->focus, ra.items[bb]);
          t.asObject().set("@", ctxItem);
        } else {
          t.asObject().set("@", ra.items[bb]);
        }
        if (!step->indexVar.empty()) t.asObject().set(step->indexVar, Value(bb));
        // The item this step started from is recorded under the label that a parent node looks up
        // later.
        if (step->ancestor) t.asObject().set(step->ancestor->label, ctxItem);
      }
      out.push_back(std::move(t));
    }
  }
  // The stages run once over the complete stream, so their positions count across the results of
  // every input tuple.
  if (!step->stages.empty()) result = evalStages(step->stages, result, env);
  return result;
}

// Applies filters and index bindings in the order they are written. An index stage numbers what
// the stages before it left over: if a filter keeps the third and fifth tuple, they get 0 and 1.
// The number is written into the tuple object itself.
Value Evaluator::evalStages(const std::vector<Stage>& stages, Value input, Frame* env) {
  Value result = input;
  for (const Stage& st : stages) {
    if (st.filter) {
      result = evalFilter(st.expr, result, env);
    } else if (result.isArray()) {
      size_t i = 0;
      for (const Value& t : result.asArray().items) {
        if (t.isObject()) t.asObject().set(st.var, Value(i));
        ++i;
      }
    }
  }
  return result;
}

// A predicate that yields a number selects by position, an array of numbers selects several
// positions, and other values select by truthiness. A tuple stream stays one, so variables survive
// the filter.
Value Evaluator::evalFilter(const Node* pred, const Value& inputIn, Frame* env) {
  Value results = makeSequence();
  bool tupleStream = inputIn.isArray() && inputIn.asArray().tupleStream;
  if (tupleStream) mutArray(results).tupleStream = true;
  // A single value is filtered as a list of one item, so [0] and [-1] both select it.
  Value input = inputIn.isArray() ? inputIn : makeSequence(inputIn);
  const auto& items = input.asArray().items;
  auto& out = mutArray(results).items;
  if (pred->type == NT::Number) {
    double idx = std::floor(pred->num);
    // Positions are rounded down and negative ones count from the end: with 4 items, -1 becomes 3
    // and -5 becomes -1, which selects nothing.
    if (idx < 0) idx += static_cast<double>(items.size());
    if (idx >= 0 && idx < static_cast<double>(items.size())) {
      const Value& item = items[static_cast<size_t>(idx)];
      // An item that is an array is returned as it is. Inside the result sequence it would be one
      // item, and marks set on the sequence would not reach it.
      if (item.isArray()) return item;
      if (!item.isUndefined()) out.push_back(item);
    }
    return results;
  }
  const double n = static_cast<double>(items.size());
  // The predicate does not depend on the item, so the first item can stand in as its context. That
  // needs at least one item, and tuples are excluded because each brings its own variables.
  if (pred->contextFree && !tupleStream && !items.empty()) {
    // the same value for every item: evaluate it once and pick the items it selects, in the
    // order (and with the repeats) of testing each item in turn
    Value res = eval(pred, items[0], env);
    // isArrayOfNumbers is true for an empty array as well, hence the second test. An empty array
    // then goes on to truthy(), which rejects it.
    if (res.isNumber() || (isArrayOfNumbers(res) && !res.asArray().items.empty())) {
      std::vector<size_t> picked;
      auto pick = [&](double x) {
        // NaN fails both comparisons below, so it picks nothing.
        double ii = std::floor(x);
        if (ii < 0) ii += n;
        if (ii >= 0 && ii < n) picked.push_back(static_cast<size_t>(ii));
      };
      if (res.isNumber()) {
        pick(res.asNumber());
      } else {
        picked.reserve(res.asArray().items.size());
        for (const Value& x : res.asArray().items) pick(x.asNumber());
        // Sorting restores the order of the items: [2,0,0] over three items picks 0, 0, 2, the
        // same as testing every item against the list.
        std::stable_sort(picked.begin(), picked.end());
      }
      out.reserve(picked.size());
      for (size_t i : picked) out.push_back(items[i]);
    } else if (truthy(res)) {
      out = items;
    }
    return results;
  }
  for (size_t index = 0; index < items.size(); ++index) {
    const Value& item = items[index];
    Value res;
    if (tupleStream) {
      // The frame gives the predicate the variables of this tuple, while its context is the "@"
      // value.
      Ref<Frame> f = frameFromTuple(env, item);
      res = eval(pred, tupleAt(item), f.get());
    } else {
      res = eval(pred, item, env);
    }
    // A numeric result is compared with the position, not tested for truth: the result 1 keeps the
    // second item only.
    if (res.isNumber()) {
      if (std::isnan(res.asNumber())) continue;
      double ii = std::floor(res.asNumber());
      if (ii < 0) ii += n;
      if (ii == static_cast<double>(index)) out.push_back(item);
    } else if (isArrayOfNumbers(res) && !res.asArray().items.empty()) {
      // An item is added once for each number that names its position, so repeats in the list
      // repeat the item.
      for (const Value& x : res.asArray().items) {
        double ii = std::floor(x.asNumber());
        if (ii < 0) ii += n;
        if (ii == static_cast<double>(index)) out.push_back(item);
      }
    } else if (truthy(res)) {
      out.push_back(item);
    }
  }
  return results;
}

// Merges the tuples of one group into a single tuple by joining values under the same key: {@:1,
// v:"a"} and {@:2, v:"b"} become {@:[1,2], v:["a","b"]}. A group that holds a single tuple arrives
// as that object and is returned unchanged.
Value reduceTupleStream(const Value& stream) {
  if (!stream.isArray()) return stream;
  Value result = newTuple();
  const auto& items = stream.asArray().items;
  if (items.empty()) return result;
  for (auto& [k, v] : items[0].asObject().members) result.asObject().append(k, v);
  for (size_t i = 1; i < items.size(); ++i) {
    for (auto& [k, v] : items[i].asObject().members) {
      Value* cur = result.asObject().findMutable(k);
      if (cur) *cur = appendValues(*cur, v);
      else result.asObject().append(k, v);
    }
  }
  return result;
}

// Builds an object from key and value expressions. Keys are evaluated for each item; items with
// equal keys form a group, and the value expression then runs once for each group with the
// gathered items as its context. The object constructor and the grouping clause both come through
// here.
Value Evaluator::evalGroup(const std::vector<std::pair<Node*, Node*>>& pairs, const Value& inputIn,
                           Frame* env) {
  bool reduce = inputIn.isArray() && inputIn.asArray().tupleStream;
  if (!inputIn.isArray() || (!reduce && inputIn.asArray().items.size() <= 1)) {
    // one context item: keys and values straight into the object
    const Value& item = inputIn.isArray() ? (inputIn.asArray().items.empty() ? Value() : inputIn.asArray().items[0])
                                          : inputIn;
    Value result = makeObject();
    ObjectData& obj = result.asObject();
    std::vector<int> fromPair;
    for (size_t pi = 0; pi < pairs.size(); ++pi) {
      Value key = eval(pairs[pi].first, item, env);
      // A pair whose key is undefined is left out, and its value expression is not evaluated.
      if (key.isUndefined()) continue;
      if (!key.isString()) failValue("T1003", pairs[pi].first->position, key);
      // There is only one item here, so a repeated key must come from two different pairs, which
      // is an error.
      if (obj.find(key.asString())) failValue("D1009", pairs[pi].first->position, key);
      Value v = eval(pairs[pi].second, item, env);
      // Undefined values are stored for now, so that a later pair with the same key is still found
      // and reported as a duplicate.
      obj.append(key.asString(), std::move(v));
    }
    // members whose value is undefined are left out
    bool anyUndefined = false;
    for (auto& m : obj.members) anyUndefined |= m.second.isUndefined();
    if (anyUndefined) {
      Value clean = makeObject();
      for (auto& m : obj.members)
        if (!m.second.isUndefined()) clean.asObject().append(m.first, m.second);
      return clean;
    }
    return result;
  }
  const Value& input = inputIn;
  const auto& items = input.asArray().items;

  // One output member in the making: its key, the items gathered so far and the position of the
  // pair that produced the key.
  struct Entry {
    std::string key;
    Value data;
    size_t exprIndex;
  };
  std::vector<Entry> groups;
  std::unordered_map<std::string, size_t> byKey;
  const bool small = items.size() == 1;
  for (const Value& item : items) {
    Ref<Frame> tupleEnv;
    // Keys may use the variables recorded in the tuple, so each item is evaluated in its own
    // frame.
    if (reduce) tupleEnv = frameFromTuple(env, item);
    Frame* e = reduce ? tupleEnv.get() : env;
    const Value& context = reduce ? tupleAt(item) : item;
    for (size_t pi = 0; pi < pairs.size(); ++pi) {
      Value key = eval(pairs[pi].first, context, e);
      if (key.isUndefined()) continue;
      if (!key.isString()) failValue("T1003", pairs[pi].first->position, key);
      const std::string& k = key.asString();
      size_t found = SIZE_MAX;
      // A single tuple produces few groups, so a linear search replaces the map until there are 16
      // of them.
      if (small && groups.size() < 16) {
        for (size_t g = 0; g < groups.size(); ++g)
          if (groups[g].key == k) { found = g; break; }
      } else {
        // `groups` may be ahead of the map, since new groups are added only to the vector. The
        // missing ones are entered just before a lookup.
        if (byKey.size() != groups.size())
          for (size_t g = byKey.size(); g < groups.size(); ++g) byKey.emplace(groups[g].key, g);
        auto it = byKey.find(k);
        if (it != byKey.end()) found = it->second;
      }
      if (found != SIZE_MAX) {
        // The same key may come up again for another item, but only from the same pair. Two pairs
        // that meet on one key would need two different values, so D1009 is raised.
        if (groups[found].exprIndex != pi) failValue("D1009", pairs[pi].first->position, key);
        // Moving the data out leaves it with one holder, so appendValues can extend the array in
        // place and not copy it for each item.
        groups[found].data = appendValues(std::move(groups[found].data), item);
      } else {
        groups.push_back(Entry{k, item, pi});
      }
    }
  }
  Value result = makeObject();
  ObjectData& obj = result.asObject();
  obj.members.reserve(groups.size());
  for (Entry& g : groups) {
    Value context = g.data;
    Ref<Frame> tupleEnv;
    Frame* e = env;
    if (reduce) {
      Value tuple = reduceTupleStream(g.data);
      // The context is taken before "@" is erased. After that only the recorded variables are left
      // to be bound in the frame.
      context = tupleAt(tuple);
      tuple.asObject().erase("@");
      tupleEnv = frameFromTuple(env, tuple);
      e = tupleEnv.get();
    }
    // For items {k:"x",v:1} and {k:"x",v:2} with the pair k: v, the group "x" has both items as
    // context, so its value is [1,2]. An undefined value drops the key.
    Value v = eval(pairs[g.exprIndex].second, context, e);
    if (!v.isUndefined()) obj.append(std::move(g.key), std::move(v));
  }
  return result;
}

// Sorts positions by keys computed beforehand, so each sort term is evaluated once for each item
// and not again in every comparison. The result is a new sequence and the input stays as it was.
// Input that is not an array is returned unchanged.
Value Evaluator::evalSort(const Node* step, const Value& input, Frame* env) {
  if (!input.isArray()) return input;
  const auto& items = input.asArray().items;
  bool tupleSort = input.asArray().tupleStream;
  size_t nterms = step->terms.size();
  // The keys lie in one flat list, item after item: with 2 terms, the second key of item 3 is at 3
  // * 2 + 1 = 7.
  std::vector<Value> keys(items.size() * nterms);
  for (size_t i = 0; i < items.size(); ++i) {
    Ref<Frame> f;
    Frame* e = env;
    const Value* context = &items[i];
    if (tupleSort) {
      f = frameFromTuple(env, items[i]);
      e = f.get();
      context = &tupleAt(items[i]);
    }
    for (size_t t = 0; t < nterms; ++t) keys[i * nterms + t] = eval(step->terms[t].expr, *context, e);
  }
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Goes through the terms until one of them decides. Equal keys, or two undefined ones, pass on
  // to the next term.
  auto cmp = [&](size_t a, size_t b) -> bool {
    // true when a must come before b
    for (size_t t = 0; t < nterms; ++t) {
      const Value& aa = keys[a * nterms + t];
      const Value& bb = keys[b * nterms + t];
      int comp = 0;
      if (aa.isUndefined()) {
        // An undefined key sorts last. This returns before the descending flag is applied, so such
        // items are last in both directions.
        comp = bb.isUndefined() ? 0 : 1;
        if (comp == 0) continue;
        return comp < 0;
      }
      if (bb.isUndefined()) return true;
      if (!(aa.isString() || aa.isNumber()) || !(bb.isString() || bb.isNumber()))
        failValue("T2008", step->position, aa.isString() || aa.isNumber() ? bb : aa);
      // Keys of one term must be of one type. Numbers and strings have no common order, so T2007
      // is raised.
      if (aa.type() != bb.type()) {
        // the two values named in the order they have in the sequence
        Failure f;
        f.code = "T2007";
        f.position = step->position;
        f.value = a < b ? aa : bb;
        f.value2 = a < b ? bb : aa;
        f.hasValue = true;
        throw f;
      }
      if (aa.isNumber()) {
        if (aa.asNumber() == bb.asNumber()) continue;
        comp = aa.asNumber() < bb.asNumber() ? -1 : 1;
      } else {
        int c = aa.asString().compare(bb.asString());
        if (c == 0) continue;
        comp = c < 0 ? -1 : 1;
      }
      if (step->terms[t].descending) comp = -comp;
      return comp < 0;
    }
    return false;
  };
  // Items that are equal in every term keep their input order.
  std::stable_sort(order.begin(), order.end(), cmp);
  Value result = makeSequence();
  ArrayData& ra = mutArray(result);
  ra.tupleStream = tupleSort;
  ra.items.reserve(items.size());
  for (size_t i : order) ra.items.push_back(items[i]);
  return result;
}

// Builds a plain array. Undefined items are dropped, a nested constructor stays one item, and
// other arrays are spliced in: with x = [3,4], [[1,2], x] gives [[1,2],3,4].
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
  // The mark makes evalStep take this array as a single item when it joins the results of a step.
  if (expr->consarray) mutArray(result).cons = true;
  return result;
}

// Yields the member values of an object or the items of an array. Values that are arrays are
// unpacked at every depth: {a:1, b:[2,[3]]} gives 1, 2, 3.
Value Evaluator::evalWildcard(const Value& inputIn) {
  Value results = makeSequence();
  auto& out = mutArray(results).items;
  Value input = inputIn;
  // The wrapper is removed first, so the wildcard applies to the array it carries.
  if (input.isArray() && input.asArray().outerWrapper && !input.asArray().items.empty())
    input = Value(input.asArray().items[0]);
  if (input.isObject()) {
    for (auto& [k, v] : input.asObject().members) {
      if (v.isArray()) flattenInto(v, out);
      else out.push_back(v);
    }
  } else if (input.isArray()) {
    for (const Value& v : input.asArray().items) {
      if (v.isArray()) flattenInto(v, out);
      else out.push_back(v);
    }
  }
  return results;
}

Value Evaluator::evalDescendants(const Value& input) {
  if (input.isUndefined()) return Value();
  std::vector<Value> out;
  recurseDescendants(input, out);
  // A single result is returned bare. For an empty array nothing is collected, and the empty
  // sequence below becomes undefined in eval().
  if (out.size() == 1) return out[0];
  Value seq = makeSequence();
  mutArray(seq).items = std::move(out);
  return seq;
}

Value Evaluator::evalRange(const Node* expr, const Value& input, Frame* env) {
  Value l = eval(expr->lhs, input, env);
  Value r = eval(expr->rhs, input, env);
  // Both bounds are checked before undefined is considered, so a bound of the wrong type fails
  // even when the other is missing. NaN differs from its own floor and fails here too.
  if (!l.isUndefined() && (!l.isNumber() || l.asNumber() != std::floor(l.asNumber())))
    failValue("T2003", expr->position, l);
  if (!r.isUndefined() && (!r.isNumber() || r.asNumber() != std::floor(r.asNumber())))
    failValue("T2004", expr->position, r);
  if (l.isUndefined() || r.isUndefined()) return Value();
  double a = l.asNumber(), b = r.asNumber();
  // A descending range is undefined and not an empty array.
  if (a > b) return Value();
  double size = b - a + 1;
  // Both ends are included, so 3..5 has size 3. The limit is tested before memory is reserved, and
  // exactly 1e7 items are still allowed.
  if (size > 1e7) failValue("D2014", expr->position, Value(size));
  // The loop below evaluates no nodes and so never reaches the clock check in eval(); a large
  // range therefore tests the deadline once before it starts.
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
  // Operands are checked before undefined is considered, so "a" + missing is an error while 1 +
  // missing is undefined.
  if (!l.isUndefined() && !isNumeric(l)) failValue("T2001", expr->position, l, tok);
  if (!r.isUndefined() && !isNumeric(r)) failValue("T2002", expr->position, r, tok);
  if (l.isUndefined() || r.isUndefined()) return Value();
  double a = l.asNumber(), b = r.asNumber();
  switch (op) {
    case '+': return Value(a + b);
    case '-': return Value(a - b);
    case '*': return Value(a * b);
    case '/': return Value(a / b);
    // The result takes the sign of the left operand: -5 % 3 is -2.
    case '%': return Value(std::fmod(a, b));
  }
  return Value();
}

Value Evaluator::evalCompare(const Node* expr, const Value& input, Frame* env) {
  Value lh, rh;
  const Value& l = operand(expr->lhs, input, env, lh);
  const Value& r = operand(expr->rhs, input, env, rh);
  // The two-character operators are stored as 'l' and 'g'; the error message needs their written
  // form.
  std::string tok = expr->op == 'l' ? "<=" : expr->op == 'g' ? ">=" : std::string(1, expr->op);
  bool lc = l.isUndefined() || l.isString() || l.isNumber();
  bool rc = r.isUndefined() || r.isString() || r.isNumber();
  // Only strings and numbers have an order. Undefined passes this check and makes the whole
  // comparison undefined, but a boolean on either side is an error even then.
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
  // Strings are compared byte by byte, so "B" comes before "a".
  c = l.asString().compare(r.asString());
  switch (expr->op) {
    case '<': return Value::boolean(c < 0);
    case '>': return Value::boolean(c > 0);
    case 'l': return Value::boolean(c <= 0);
    default: return Value::boolean(c >= 0);
  }
}

// Gives the name used in error messages. A function written as a path is named after its first
// step.
std::string procName(const Node* proc) {
  if (proc->type == NT::Path && !proc->items.empty()) return proc->items[0]->str;
  return proc->str;
}

// Names a failure of a call that has no name of its own where the function called is a partial
// application: the name of the function it applies (`$substring(?, 0, 2)(5)` names "substring").
void nameFromPartial(Failure& f, const Value& proc) {
  if (f.hasToken && !f.token.empty()) return;
  // Only errors about arguments are named after the inner function. Other failures keep what the
  // caller has set.
  if (f.code != "T0410" && f.code != "T0411" && f.code != "T0412") return;
  if (!proc.isFunction() || proc.asFunction().kind != FunctionData::Kind::Partial) return;
  if (proc.asFunction().name.empty()) return;
  f.token = proc.asFunction().name;
  f.hasToken = true;
}

// Evaluates the function first, then the arguments from left to right, and hands both to apply().
// `applyTo`, if given, goes in front of the written arguments, so x ~> f(y) calls f(x, y).
Value Evaluator::evalFunctionCall(const Node* expr, const Value& input, Frame* env, const Value* applyTo) {
  Value proc = eval(expr->body, input, env);
  if (proc.isUndefined() && expr->body->type == NT::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NT::Name) {
    // The name was read as a field and gave nothing, but a variable of that name exists. T1005
    // reports this more exactly than the general T1006 from applyInner.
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
    // Position and token are filled in only where they are unset, so an error from a nested call
    // keeps its own place. The Failure is caught by reference, so the bare throw passes the
    // changes on.
    if (f.position < 0) f.position = expr->position;
    if (!f.hasToken) {
      f.token = procName(expr->body);
      f.hasToken = true;
    }
    nameFromPartial(f, proc);
    throw;
  }
}

// Stores the function with the arguments known so far. The fixed arguments are evaluated now,
// once, and not at each later call.
Value Evaluator::evalPartial(const Node* expr, const Value& input, Frame* env) {
  Value proc = eval(expr->body, input, env);
  if (proc.isUndefined() && expr->body->type == NT::Path && !expr->body->items.empty() &&
      expr->body->items[0]->type == NT::Name) {
    if (!lookupVariable(ctx_, env, expr->body->items[0]->str).isUndefined())
      failToken("T1007", expr->position, expr->body->items[0]->str);
  }
  if (!proc.isFunction()) failToken("T1008", expr->position, procName(expr->body));
  auto* f = new FunctionData(FunctionData::Kind::Partial);
  // The Value takes hold of the new data at once, so it is released if evaluating an argument
  // throws.
  Value fv(f);
  f->proc = proc;
  f->name = procName(expr->body);
  // A callee without a written name, such as another partial, passes its own name on for error
  // messages.
  if (f->name.empty()) f->name = proc.asFunction().name;
  for (const Node* a : expr->items) {
    if (a->type == NT::Placeholder) {
      // The empty value keeps `args` and `holes` the same length. applyInner reads both by the
      // same position.
      f->args.emplace_back();
      f->holes.push_back(true);
    } else {
      f->args.push_back(eval(a, input, env));
      f->holes.push_back(false);
    }
  }
  return fv;
}

// With a call on the right, the left value becomes its first argument. Otherwise the right side
// must be a function: it is composed with a function on the left, or called with any other value
// as its only argument.
Value Evaluator::evalApply(const Node* expr, const Value& input, Frame* env) {
  Value lhs = eval(expr->lhs, input, env);
  if (expr->rhs->type == NT::Call) return evalFunctionCall(expr->rhs, input, env, &lhs);
  Value func = eval(expr->rhs, input, env);
  if (!func.isFunction()) failValue("T2006", expr->position, func);
  if (lhs.isFunction()) {
    auto* f = new FunctionData(FunctionData::Kind::Compose);
    // The left function runs first and its result goes to the right one, as applyInner does for
    // Compose.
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

}  // namespace

// ------------------------------------------------------------ shared entry points

Frame::~Frame() {
  if (registry) {
    if (regPrev) regPrev->regNext = regNext;
    else registry->boundFrames = regNext;
    if (regNext) regNext->regPrev = regPrev;
  }
}

// Puts the frame at the head of the list. A frame that is already registered must not be passed
// again, as that would overwrite its links; the Bind case checks `registry` first.
void Ctx::registerFrame(Frame* f) {
  f->registry = this;
  f->regPrev = nullptr;
  f->regNext = boundFrames;
  if (boundFrames) boundFrames->regPrev = f;
  boundFrames = f;
}

// Breaks cycles between frames and the functions bound in them by emptying the registered frames.
// Lambdas that still use one of these frames lose its variables.
void Ctx::releaseFrames() {
  while (boundFrames) {
    // Clearing the variables may drop the last other reference to this frame, so it is held until
    // the end of the round. Other frames may be destroyed by it too; they unlink themselves, and
    // the loop reads the list head afresh each time.
    Ref<Frame> hold(boundFrames);
    Frame* f = boundFrames;
    boundFrames = f->regNext;
    if (boundFrames) boundFrames->regPrev = nullptr;
    // The frame is already out of the list here. Without this reset its destructor would unlink it
    // a second time.
    f->registry = nullptr;
    f->regNext = f->regPrev = nullptr;
    f->vars.clearValues();
  }
}

// Throws the same code as the depth limit. builtin_eval lets that code through, so a timeout
// inside evaluated text is reported as a timeout.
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

// Searches from the innermost frame outwards, so an inner binding hides an outer one and also a
// built-in of the same name. After the frames come the built-in already known to the caller, the
// registered native functions and last the table of built-ins.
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

namespace {

char symbolOf(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined: return 'm';
    case Value::Type::Null: return 'l';
    case Value::Type::Boolean: return 'b';
    case Value::Type::Number: return 'n';
    case Value::Type::String: return 's';
    case Value::Type::Array: return 'a';
    case Value::Type::Object: return 'o';
    case Value::Type::Function: return 'f';
  }
  return 'm';
}

// A missing argument, 'm', fits every parameter, so undefined values pass the signature and reach
// the function.
bool accepts(const SigParam& p, char sym) {
  return sym == 'm' || p.symbols.find(sym) != std::string::npos;
}

// Matches the argument symbols against the parameters (greedy, backtracking);
// counts[i] is how many arguments parameter i takes.
bool matchParams(const std::vector<SigParam>& params, size_t pi, const std::string& syms, size_t si,
                 int* counts) {
  // Arguments left over after the last parameter make the match fail, so a call with too many is
  // rejected.
  if (pi == params.size()) return si == syms.size();
  const SigParam& p = params[pi];
  if (p.modifier == '+') {
    size_t maxn = 0;
    while (si + maxn < syms.size() && accepts(p, syms[si + maxn])) ++maxn;
    // Takes as many as possible and gives back one at a time: for a number list followed by one
    // number, "nnn" is split into 2 and 1. At least one is required. `counts` holds values of
    // failed tries too, so it means something only after a match.
    for (size_t k = maxn; k >= 1; --k) {
      counts[pi] = static_cast<int>(k);
      if (matchParams(params, pi + 1, syms, si + k, counts)) return true;
    }
    return false;
  }
  if (p.modifier == '?' || p.modifier == '-') {
    // Taking an argument is tried first. Only if the rest cannot match then is the parameter left
    // empty, with count 0.
    if (si < syms.size() && accepts(p, syms[si])) {
      counts[pi] = 1;
      if (matchParams(params, pi + 1, syms, si + 1, counts)) return true;
    }
    counts[pi] = 0;
    return matchParams(params, pi + 1, syms, si, counts);
  }
  if (si < syms.size() && accepts(p, syms[si])) {
    counts[pi] = 1;
    return matchParams(params, pi + 1, syms, si + 1, counts);
  }
  return false;
}

const char* arrayTypeName(const std::string& sub) {
  if (sub.empty()) return "";
  switch (sub[0]) {
    case 'a': return "arrays";
    case 'b': return "booleans";
    case 'f': return "functions";
    case 'n': return "numbers";
    case 'o': return "objects";
    case 's': return "strings";
    case 'l': return "nulls";
    case 'j': return "JSON objects";
    case 'x': return "values";
  }
  return "values";
}

}  // namespace

// Matches the arguments against the signature and returns the list to call with, filled up from
// the context and with single values wrapped where an array is wanted. T0410 means a misfit, T0411
// an unsuitable context and T0412 a wrong item type.
std::vector<Value> validateArgs(const Signature& sig, std::vector<Value>& args, const Value& context) {
  std::string syms;
  syms.reserve(args.size());
  for (const Value& a : args) syms += symbolOf(a);
  int countsBuf[16];
  std::vector<int> countsHeap;
  int* counts = countsBuf;
  if (sig.params.size() > 16) {
    countsHeap.assign(sig.params.size(), 0);
    counts = countsHeap.data();
  } else {
    std::fill(countsBuf, countsBuf + 16, 0);
  }
  if (!matchParams(sig.params, 0, syms, 0, counts)) {
    // find the first argument that does not fit
    size_t good = 0;
    // Tries ever longer parts of the signature and notes how many arguments each can take. For
    // parameters number, string and arguments (1, 2), none take 0, the first takes 1 and both
    // together fail, so the second argument is reported.
    for (size_t pi = 0; pi <= sig.params.size(); ++pi) {
      std::vector<int> c(pi + 1, 0);
      std::vector<SigParam> prefix(sig.params.begin(), sig.params.begin() + pi);
      size_t best = SIZE_MAX;
      // longest prefix of the symbols that the first pi params can match
      for (size_t len = syms.size() + 1; len-- > 0;) {
        if (matchParams(prefix, 0, syms.substr(0, len), 0, c.data())) { best = len; break; }
      }
      if (best == SIZE_MAX) break;
      good = best;
    }
    Failure f;
    f.code = "T0410";
    f.index = std::to_string(good + 1);
    if (good < args.size()) {
      f.value = args[good];
      f.hasValue = true;
    }
    throw f;
  }
  std::vector<Value> out;
  out.reserve(sig.params.size());
  size_t ai = 0;
  for (size_t pi = 0; pi < sig.params.size(); ++pi) {
    const SigParam& p = sig.params[pi];
    if (counts[pi] == 0) {
      if (p.modifier == '-') {
        Value ctxValue = context;
        // The context parameter wants the array itself, not the wrapper that carries it.
        if (ctxValue.isArray() && ctxValue.asArray().outerWrapper && !ctxValue.asArray().items.empty())
          ctxValue = Value(ctxValue.asArray().items[0]);
        char cs = symbolOf(ctxValue);
        // An undefined context would be accepted through 'm', so it is left to the next branch,
        // which passes undefined on. A defined context of the wrong type is T0411.
        if (accepts(p, cs) && cs != 'm') {
          out.push_back(ctxValue);
        } else if (ctxValue.isUndefined()) {
          out.push_back(ctxValue);
        } else {
          Failure f;
          f.code = "T0411";
          f.index = std::to_string(ai + 1);
          f.value = context;
          f.hasValue = true;
          throw f;
        }
      } else {
        // an optional parameter that matched nothing still takes the next argument
        out.push_back(ai < args.size() ? args[ai] : Value());
        ++ai;
      }
      continue;
    }
    for (int k = 0; k < counts[pi]; ++k, ++ai) {
      Value arg = ai < args.size() ? args[ai] : Value();
      if (p.type == 'a' && !arg.isUndefined()) {
        if (!p.subtype.empty()) {
          bool ok = true;
          char want = p.subtype[0];
          auto fits = [&](const Value& x) {
            char s = symbolOf(x);
            if (want == 'x') return true;
            // The 'j' subtype takes every kind of value except functions and undefined.
            if (want == 'j') return s != 'f' && s != 'm';
            return s == want;
          };
          if (arg.isArray()) {
            for (const Value& x : arg.asArray().items)
              if (!fits(x)) { ok = false; break; }
          } else {
            ok = fits(arg);
          }
          if (!ok) {
            Failure f;
            f.code = "T0412";
            f.index = std::to_string(ai + 1);
            f.type = arrayTypeName(p.subtype);
            f.value = arg;
            f.hasValue = true;
            throw f;
          }
        }
        // A single value given for an array parameter becomes an array of one: 5 arrives as [5].
        // The item check above has already been done on the value itself.
        if (!arg.isArray()) arg = makeArray({arg});
      }
      out.push_back(std::move(arg));
    }
  }
  return out;
}

Value applyInner(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env);

// Calls the function and then runs pending tail calls in a loop. A thunk is a lambda whose body is
// a call still to be made; unfolding it here, instead of inside the callee, keeps deep tail
// recursion from using up the native stack.
Value apply(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  Value result = applyInner(ctx, proc, args, input, env);
  while (result.isFunction() && result.asFunction().kind == FunctionData::Kind::Lambda &&
         result.asFunction().node->thunk) {
    FunctionData& th = result.asFunction();
    const Node* call = th.node->body;
    // The input and frame are copied out of the thunk, since `result`, which holds it, is replaced
    // further down.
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
      // The result may be another thunk, and then the loop goes round again.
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
Value regexCall(const FunctionData& fn, std::vector<Value>& args);
Value regexNextCall(const FunctionData& fn);

Value applyInner(Ctx& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env) {
  if (!proc.isFunction()) {
    // Neither position nor token is known here; the callers of apply() add them.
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
        // The caller's input serves as context for the signature, while the body runs with the
        // input stored in the lambda.
        validated = validateArgs(*node->signature, args, input);
        use = &validated;
      }
      Ref<Frame> frame(new Frame());
      // The parent is the frame of the definition, not that of the caller, so free names in the
      // body mean what they meant where it was written. Missing arguments are bound as undefined
      // and surplus ones are ignored.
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
        // Holes are filled from left to right: stored (?, 0, 2) called with (5) gives (5, 0, 2).
        // Holes without an argument get undefined, and arguments beyond the holes are dropped.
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
      // The signature is parsed once and shared by later calls. It has a single parameter, so
      // `validated` has its first element after a successful check.
      static const std::shared_ptr<Signature> sig = parseSignature("<(oa):o>", 0);
      std::vector<Value> validated = validateArgs(*sig, args, input);
      return runTransform(ctx, fn, validated[0]);
    }
    case FunctionData::Kind::Compose: {
      // apply() takes its list by non-const reference, so each of the two calls gets a list of its
      // own.
      std::vector<Value> first = args;
      Value mid = apply(ctx, fn.proc, first, input, env);
      std::vector<Value> second{mid};
      return apply(ctx, fn.proc2, second, input, env);
    }
  }
  return Value();
}

// Tells callWithArity how many arguments to pass. Optional '?' parameters of built-ins are not
// counted, and a partial counts only its open holes.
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

// Calls a callback with one, two or three values, depending on how many it takes. Without this a
// built-in that accepts one argument would be rejected for having too many. The first value is
// passed even when the arity is 0.
Value callWithArity(Ctx& ctx, const Value& fn, const Value& a, const Value& b, const Value& c,
                    const Value& input, Frame* env) {
  int arity = functionArity(fn);
  std::vector<Value> args;
  if (!tlsSpareArgs.empty()) {
    // The list leaves the pool before the call, so a nested call on the same thread cannot pick up
    // the one in use.
    args = std::move(tlsSpareArgs.back());
    tlsSpareArgs.pop_back();
  }
  args.push_back(a);
  if (arity >= 2) args.push_back(b);
  if (arity >= 3) args.push_back(c);
  Value r = apply(ctx, fn, args, input, env);
  // Clearing drops the references to the values but keeps the capacity for the next call. If
  // apply() throws, the list is simply destroyed and not returned to the pool.
  args.clear();
  if (tlsSpareArgs.size() < 32) tlsSpareArgs.push_back(std::move(args));
  return r;
}

namespace {
// Searches a value at every depth for an array or object from the set, by identity.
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

// Copies the object, finds the matching parts within the copy, and merges the update into each of
// them before deleting the listed keys. A key that is both updated and listed is therefore gone in
// the result.
Value runTransform(Ctx& ctx, const FunctionData& fn, const Value& obj) {
  if (obj.isUndefined()) return Value();
  const Node* node = fn.node;
  Frame* env = fn.env.get();
  // only objects of this fresh copy are changed: never shared input or bound values
  std::unordered_set<const Heap*> owned;
  Value result = deepClone(obj, &owned);
  // The pattern runs on the copy, so the objects it finds are the ones that may be changed.
  Value matches = evaluate(ctx, node->lhs, result, env);
  if (matches.isUndefined()) return result;
  std::vector<Value> list;
  if (matches.isArray()) list = matches.asArray().items;
  else list.push_back(matches);
  for (const Value& match : list) {
    // A match can also be an object from elsewhere, such as a bound variable. Update and delete
    // expressions are still evaluated for it, with their type errors, but it is not changed.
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
        // The value before wrapping is kept for the error, so the message shows what the
        // expression really gave.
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

// ------------------------------------------------------------------ helpers

bool truthy(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return false;
    case Value::Type::Boolean:
      return v.asBool();
    case Value::Type::Number:
      return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Value::Type::String:
      return !v.asString().empty();
    case Value::Type::Array: {
      const auto& items = v.asArray().items;
      if (items.size() == 1) return truthy(items[0]);
      for (const Value& x : items)
        if (truthy(x)) return true;
      return false;
    }
    case Value::Type::Object:
      return v.asObject().size() > 0;
    case Value::Type::Function:
      return false;
  }
  return false;
}

// Undefined stays undefined here, where truthy() alone would make it false.
Value toBoolean(const Value& v) {
  if (v.isUndefined()) return v;
  return Value::boolean(truthy(v));
}

bool deepEqual(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.isArray() || a.isObject()) checkStack(-1);
  switch (a.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.asBool() == b.asBool();
    case Value::Type::Number:
      return a.asNumber() == b.asNumber();
    case Value::Type::String:
      return a.asString() == b.asString();
    case Value::Type::Array: {
      // The same array on both sides is equal without a walk through its items.
      if (a.heap() == b.heap()) return true;
      const auto& x = a.asArray().items;
      const auto& y = b.asArray().items;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!deepEqual(x[i], y[i])) return false;
      return true;
    }
    case Value::Type::Object: {
      if (a.heap() == b.heap()) return true;
      const auto& x = a.asObject();
      const auto& y = b.asObject();
      if (x.size() != y.size()) return false;
      // With equal sizes and distinct keys, finding each key of one side in the other is enough.
      // The order of members does not matter: {a:1,b:2} equals {b:2,a:1}.
      for (auto& [k, v] : x.members) {
        const Value* w = y.find(k);
        if (!w || !deepEqual(v, *w)) return false;
      }
      return true;
    }
    case Value::Type::Function:
      return a.heap() == b.heap();
  }
  return false;
}

// An empty array passes, here and in isArrayOfNumbers, so callers that need at least one item must
// test that themselves.
bool isArrayOfStrings(const Value& v) {
  if (!v.isArray()) return false;
  for (const Value& x : v.asArray().items)
    if (!x.isString()) return false;
  return true;
}

bool isArrayOfNumbers(const Value& v) {
  if (!v.isArray()) return false;
  for (const Value& x : v.asArray().items)
    if (!x.isNumber()) return false;
  return true;
}

// Joins two values into one plain array, spreading arrays by one level: 1 and 2 give [1,2], and
// [1,2] and [3] give [1,2,3]. If either is undefined the other is returned as it is, without an
// array around it.
Value appendValues(Value a, const Value& b) {
  if (a.isUndefined()) return b;
  if (b.isUndefined()) return a;
  Value result;
  // An array with no other holder is extended in place. Callers get this by moving their value in;
  // a copy that they still hold makes the array shared and forces a new one.
  if (a.isArray() && a.unique() && !a.asArray().cons && !a.asArray().outerWrapper) {
    result = std::move(a);
    ArrayData& ra = mutArray(result);
    // The flags are cleared because the result is a plain array, which eval() must not collapse or
    // take for a tuple stream.
    ra.sequence = false;
    ra.keepSingleton = false;
    ra.tupleStream = false;
  } else {
    result = makeArray();
    if (a.isArray()) mutArray(result).items = a.asArray().items;
    else mutArray(result).items.push_back(a);
  }
  auto& out = mutArray(result).items;
  if (b.isArray()) {
    checkItems(out.size() + b.asArray().items.size());
    for (const Value& x : b.asArray().items) out.push_back(x);
  } else {
    out.push_back(b);
  }
  return result;
}

// Copies arrays and objects at every depth; other values are returned as they are. `made` collects
// the identity of each new container, which lets runTransform tell its own copies from outside
// data.
Value deepClone(const Value& v, std::unordered_set<const Heap*>* made) {
  checkStack(-1);
  if (v.isArray()) {
    Value r = makeArray();
    if (made) made->insert(r.heap());
    auto& out = mutArray(r).items;
    out.reserve(v.asArray().items.size());
    for (const Value& x : v.asArray().items) out.push_back(deepClone(x, made));
    ArrayData& ra = mutArray(r);
    // Only the sequence flag is carried over. The copy starts without the other marks, such as
    // `cons` and the outer wrapper.
    ra.sequence = v.asArray().sequence;
    return r;
  }
  if (v.isObject()) {
    Value r = makeObject();
    if (made) made->insert(r.heap());
    r.asObject().members.reserve(v.asObject().size());
    for (auto& [k, x] : v.asObject().members) r.asObject().append(k, deepClone(x, made));
    return r;
  }
  return v;
}

std::string typeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined: return "undefined";
    case Value::Type::Null: return "null";
    case Value::Type::Boolean: return "boolean";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
    case Value::Type::Function: return "function";
  }
  return "undefined";
}

}  // namespace detail
}  // namespace qv::jsonata
