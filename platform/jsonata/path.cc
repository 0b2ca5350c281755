// Path evaluation: steps over sequences, tuple streams of focus, index and parent bindings,
// predicates, grouping, sorting, wildcards and descendants.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/evaluator.h"

namespace qv::jsonata::detail {

Value lookupField(const Value& input, const std::string& key) {
  if (input.isObject()) {
    const Value* v = input.asObject().find(key);
    return v ? *v : Value();
  }
  if (input.isArray()) {
    checkStack(-1);
    Value seq = makeSequence();
    auto& out = mutArray(seq).items;
    for (const Value& item : input.asArray().items) {
      Value r = lookupField(item, key);
      if (r.isUndefined()) continue;
      if (r.isArray()) {
        appendItems(out, std::move(r));
      } else {
        out.push_back(std::move(r));
      }
    }
    return seq;
  }
  return Value();
}

void flattenInto(const Value& v, std::vector<Value>& out) {
  checkStack(-1);
  if (v.isArray()) {
    for (const Value& x : v.asArray().items) flattenInto(x, out);
  } else {
    out.push_back(v);
  }
}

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

Value Evaluator::evalPath(const Node* expr, const Value& input, Frame* env) {
  const auto& steps = expr->items;
  if (expr->simple) {
    // plain field steps through single objects: the general walk's result without sequences
    if (ctx_.maxDepth > 0 && ctx_.depth + 1 > ctx_.maxDepth) fail("U1001", steps[0]->position);
    size_t i = 0;
    Value cur;
    const Value* at = &input;
    if (steps[0]->type == NT::Variable) {
      if (steps[0]->str.empty()) {
        if (!input.isObject()) goto general;
      } else {
        cur = lookupVariable(ctx_, env, steps[0]->str);
        at = &cur;
      }
      i = 1;
    }
    for (; i < steps.size(); ++i) {
      if (!at->isObject()) {
        if (at->isUndefined()) return Value();
        goto general;
      }
      const Value* v = at->asObject().find(steps[i]->str);
      if (!v) return Value();
      at = v;
      if (at->isArray() && i + 1 < steps.size()) goto general;
    }
    if (at->isArray() && at->asArray().sequence) goto general;
    return *at;
  }
general:
  Value inputSeq;
  if (steps[0]->type == NT::Variable) inputSeq = makeSequence(input);
  else if (input.isArray()) inputSeq = input;
  else inputSeq = makeSequence(input);

  Value resultSeq;
  bool isTuple = false;
  Value tuples;
  bool haveTuples = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Node* step = steps[i];
    if (step->tuple) isTuple = true;
    if (i == 0 && step->consarray) {
      resultSeq = eval(step, inputSeq, env);
    } else if (isTuple) {
      tuples = evalTupleStep(step, inputSeq, haveTuples ? tuples : Value(), env);
      haveTuples = true;
    } else {
      resultSeq = evalStep(step, inputSeq, env, i == steps.size() - 1);
    }
    if (!isTuple && (resultSeq.isUndefined() || (resultSeq.isArray() && resultSeq.asArray().items.empty())))
      break;
    if (step->focus.empty()) inputSeq = resultSeq;
  }
  if (isTuple) {
    if (expr->tuple) {
      resultSeq = tuples;
    } else {
      resultSeq = makeSequence();
      if (tuples.isArray())
        for (const Value& t : tuples.asArray().items) mutArray(resultSeq).items.push_back(tupleAt(t));
    }
  }
  if (expr->keepSingletonArray) {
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
      mutArray(resultSeq).keepSingleton = true;
    } else if (!resultSeq.isUndefined()) {
      resultSeq = makeSequence(resultSeq);
      mutArray(resultSeq).keepSingleton = true;
    }
  }
  if (expr->group) resultSeq = evalGroup(expr->group->pairs, isTuple ? tuples : resultSeq, env);
  return resultSeq;
}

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
    for (const Stage& st : step->stages)
      if (st.filter) res = evalFilter(st.expr, res, env);
    if (res.isUndefined()) continue;
    ++count;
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
    if (lastStep && first.isArray() && !first.asArray().sequence) return first;
    add(std::move(first));
  }
  return seq;
}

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
    Ref<Frame> stepEnv = frameFromTuple(env, tb);
    const Value& ctxItem = tupleAt(tb);
    Value res = eval(step, ctxItem, stepEnv.get());
    if (res.isUndefined()) continue;
    if (!res.isArray()) res = makeSequence(res);
    const ArrayData& ra = res.asArray();
    for (size_t bb = 0; bb < ra.items.size(); ++bb) {
      Value t = newTuple();
      for (auto& [k, v] : tb.asObject().members) t.asObject().append(k, v);
      if (ra.tupleStream) {
        for (auto& [k, v] : ra.items[bb].asObject().members) t.asObject().set(k, v);
      } else {
        if (!step->focus.empty()) {
          t.asObject().set(step->focus, ra.items[bb]);
          t.asObject().set("@", ctxItem);
        } else {
          t.asObject().set("@", ra.items[bb]);
        }
        if (!step->indexVar.empty()) t.asObject().set(step->indexVar, Value(bb));
        if (step->ancestor) t.asObject().set(step->ancestor->label, ctxItem);
      }
      out.push_back(std::move(t));
    }
  }
  if (!step->stages.empty()) result = evalStages(step->stages, result, env);
  return result;
}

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

Value Evaluator::evalFilter(const Node* pred, const Value& inputIn, Frame* env) {
  Value results = makeSequence();
  bool tupleStream = inputIn.isArray() && inputIn.asArray().tupleStream;
  if (tupleStream) mutArray(results).tupleStream = true;
  Value input = inputIn.isArray() ? inputIn : makeSequence(inputIn);
  const auto& items = input.asArray().items;
  auto& out = mutArray(results).items;
  if (pred->type == NT::Number) {
    double idx = std::floor(pred->num);
    if (idx < 0) idx += static_cast<double>(items.size());
    if (idx >= 0 && idx < static_cast<double>(items.size())) {
      const Value& item = items[static_cast<size_t>(idx)];
      if (item.isArray()) return item;
      if (!item.isUndefined()) out.push_back(item);
    }
    return results;
  }
  const double n = static_cast<double>(items.size());
  if (pred->contextFree && !tupleStream && !items.empty()) {
    // the same value for every item: evaluate it once and pick the items it selects, in the
    // order (and with the repeats) of testing each item in turn
    Value res = eval(pred, items[0], env);
    if (res.isNumber() || (isArrayOfNumbers(res) && !res.asArray().items.empty())) {
      std::vector<size_t> picked;
      auto pick = [&](double x) {
        double ii = std::floor(x);
        if (ii < 0) ii += n;
        if (ii >= 0 && ii < n) picked.push_back(static_cast<size_t>(ii));
      };
      if (res.isNumber()) {
        pick(res.asNumber());
      } else {
        picked.reserve(res.asArray().items.size());
        for (const Value& x : res.asArray().items) pick(x.asNumber());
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
      Ref<Frame> f = frameFromTuple(env, item);
      res = eval(pred, tupleAt(item), f.get());
    } else {
      res = eval(pred, item, env);
    }
    if (res.isNumber()) {
      if (std::isnan(res.asNumber())) continue;
      double ii = std::floor(res.asNumber());
      if (ii < 0) ii += n;
      if (ii == static_cast<double>(index)) out.push_back(item);
    } else if (isArrayOfNumbers(res) && !res.asArray().items.empty()) {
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
      if (key.isUndefined()) continue;
      if (!key.isString()) failValue("T1003", pairs[pi].first->position, key);
      if (obj.find(key.asString())) failValue("D1009", pairs[pi].first->position, key);
      Value v = eval(pairs[pi].second, item, env);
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
    if (reduce) tupleEnv = frameFromTuple(env, item);
    Frame* e = reduce ? tupleEnv.get() : env;
    const Value& context = reduce ? tupleAt(item) : item;
    for (size_t pi = 0; pi < pairs.size(); ++pi) {
      Value key = eval(pairs[pi].first, context, e);
      if (key.isUndefined()) continue;
      if (!key.isString()) failValue("T1003", pairs[pi].first->position, key);
      const std::string& k = key.asString();
      size_t found = SIZE_MAX;
      if (small && groups.size() < 16) {
        for (size_t g = 0; g < groups.size(); ++g)
          if (groups[g].key == k) { found = g; break; }
      } else {
        if (byKey.size() != groups.size())
          for (size_t g = byKey.size(); g < groups.size(); ++g) byKey.emplace(groups[g].key, g);
        auto it = byKey.find(k);
        if (it != byKey.end()) found = it->second;
      }
      if (found != SIZE_MAX) {
        if (groups[found].exprIndex != pi) failValue("D1009", pairs[pi].first->position, key);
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
      context = tupleAt(tuple);
      tuple.asObject().erase("@");
      tupleEnv = frameFromTuple(env, tuple);
      e = tupleEnv.get();
    }
    Value v = eval(pairs[g.exprIndex].second, context, e);
    if (!v.isUndefined()) obj.append(std::move(g.key), std::move(v));
  }
  return result;
}

Value Evaluator::evalSort(const Node* step, const Value& input, Frame* env) {
  if (!input.isArray()) return input;
  const auto& items = input.asArray().items;
  bool tupleSort = input.asArray().tupleStream;
  size_t nterms = step->terms.size();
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
  auto cmp = [&](size_t a, size_t b) -> bool {
    // true when a must come before b
    for (size_t t = 0; t < nterms; ++t) {
      const Value& aa = keys[a * nterms + t];
      const Value& bb = keys[b * nterms + t];
      int comp = 0;
      if (aa.isUndefined()) {
        comp = bb.isUndefined() ? 0 : 1;
        if (comp == 0) continue;
        return comp < 0;
      }
      if (bb.isUndefined()) return true;
      if (!(aa.isString() || aa.isNumber()) || !(bb.isString() || bb.isNumber()))
        failValue("T2008", step->position, aa.isString() || aa.isNumber() ? bb : aa);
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
  std::stable_sort(order.begin(), order.end(), cmp);
  Value result = makeSequence();
  ArrayData& ra = mutArray(result);
  ra.tupleStream = tupleSort;
  ra.items.reserve(items.size());
  for (size_t i : order) ra.items.push_back(items[i]);
  return result;
}


Value Evaluator::evalWildcard(const Value& inputIn) {
  Value results = makeSequence();
  auto& out = mutArray(results).items;
  Value input = inputIn;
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
  if (out.size() == 1) return out[0];
  Value seq = makeSequence();
  mutArray(seq).items = std::move(out);
  return seq;
}

}  // namespace qv::jsonata::detail
