// Path evaluation: steps over sequences, tuple streams of focus, index and parent bindings,
// predicates, grouping, sorting, wildcards and descendants.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/evaluator.h"

namespace qv::jsonata::detail {

// Evaluates path expressions over JSON-like values, feeding the result of one step in as the input
// of the next. eval_path drives the walk: plain field chains take a shortcut, and other paths go
// through eval_step, or through eval_tuple_step from the first step that needs bindings. In tuple
// mode the items are objects whose "@" member holds the context value and whose other members hold
// named bindings; frame_from_tuple turns those into a frame before an expression is evaluated. The
// tuple_stream flag on a sequence tells filters, sorts and grouping which of the two forms they
// were given, so code that rebuilds a sequence must carry it over.
Value lookup_field(const Value& input, const std::string& key) {
  if (input.is_object()) {
    const Value* v = input.as_object().find(key);
    return v ? *v : Value();
  }
  if (input.is_array()) {
    check_stack(-1);
    Value seq = make_sequence();
    auto& out = mut_array(seq).items;
    for (const Value& item : input.as_array().items) {
      Value r = lookup_field(item, key);
      // Items without the field leave no gap, so positions in the result need not match positions
      // in the input array.
      if (r.is_undefined()) continue;
      if (r.is_array()) {
        // Array results are spliced in: looking up a in [{a:[1,2]},{a:3}] gives 1, 2, 3 and not
        // [1,2], 3.
        append_items(out, std::move(r));
      } else {
        out.push_back(std::move(r));
      }
    }
    // For array input a miss gives an empty sequence, whereas a miss on a single object gives
    // undefined.
    return seq;
  }
  return Value();
}

// Appends the leaves of nested arrays to out in document order without clearing it: [1,[2,[3]]]
// adds 1, 2, 3, and an empty array adds nothing.
void flatten_into(const Value& v, std::vector<Value>& out) {
  check_stack(-1);
  if (v.is_array()) {
    for (const Value& x : v.as_array().items) flatten_into(x, out);
  } else {
    out.push_back(v);
  }
}

// Adds a value before its own descendants. Arrays are walked but not added themselves, so
// {a:[1,{b:2}]} yields the whole object, 1, {b:2} and 2.
void recurse_descendants(const Value& input, std::vector<Value>& out) {
  check_stack(-1);
  check_items(out.size());
  if (!input.is_array()) out.push_back(input);
  if (input.is_array()) {
    for (const Value& x : input.as_array().items) recurse_descendants(x, out);
  } else if (input.is_object()) {
    for (auto& [k, v] : input.as_object().members) recurse_descendants(v, out);
  }
}

// Tries the shortcut first, then walks the steps with result_seq or tuples as the running result.
// Afterwards it projects the tuples, applies the keep-array rule and runs the grouping, in that
// order.
Value Evaluator::eval_path(const Node* expr, const Value& input, Frame* env) {
  const auto& steps = expr->items;
  if (expr->simple) {
    // plain field steps through single objects: the general walk's result without sequences
    if (ctx_.max_depth > 0 && ctx_.depth + 1 > ctx_.max_depth) fail("U1001", steps[0]->position);
    // The cursor points into existing values and copies nothing until the return. On an array it
    // cannot handle, the shortcut gives up its progress and the general walk starts again from the
    // first step.
    size_t i = 0;
    Value cur;
    const Value* at = &input;
    if (steps[0]->type == NodeType::Variable) {
      if (steps[0]->str.empty()) {
        if (!input.is_object()) goto general;
      } else {
        // Kept in a local because the cursor points into it for the rest of the loop.
        cur = lookup_variable(ctx_, env, steps[0]->str);
        at = &cur;
      }
      i = 1;
    }
    for (; i < steps.size(); ++i) {
      if (!at->is_object()) {
        if (at->is_undefined()) return Value();
        goto general;
      }
      const Value* v = at->as_object().find(steps[i]->str);
      if (!v) return Value();
      at = v;
      // An array before the last step has to be mapped item by item, which is left to the general
      // walk; an array at the last step can be returned whole.
      if (at->is_array() && i + 1 < steps.size()) goto general;
    }
    if (at->is_array() && at->as_array().sequence) goto general;
    return *at;
  }
general:
  Value input_seq;
  // A leading variable gets the input wrapped as one item, so it is evaluated once. Without the
  // wrapper, an input of three items would evaluate it three times.
  if (steps[0]->type == NodeType::Variable) input_seq = make_sequence(input);
  else if (input.is_array()) input_seq = input;
  else input_seq = make_sequence(input);

  Value result_seq;
  bool is_tuple = false;
  Value tuples;
  bool have_tuples = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Node* step = steps[i];
    // Once set, this holds for the remaining steps too, because later steps must carry the
    // bindings along.
    if (step->tuple) is_tuple = true;
    // A leading array constructor is evaluated once against the whole input sequence, not once per
    // item.
    if (i == 0 && step->consarray) {
      result_seq = eval(step, input_seq, env);
    } else if (is_tuple) {
      // The first tuple step receives undefined tuples and builds its stream from input_seq; later
      // ones extend the stream already made.
      tuples = eval_tuple_step(step, input_seq, have_tuples ? tuples : Value(), env);
      have_tuples = true;
    } else {
      result_seq = eval_step(step, input_seq, env, i == steps.size() - 1);
    }
    // Nothing left to walk, so the remaining steps are skipped; the undefined or empty result
    // still passes through the code after the loop.
    if (!is_tuple && (result_seq.is_undefined() || (result_seq.is_array() && result_seq.as_array().items.empty())))
      break;
    // A step reads a sequence: a single value (an array constructor's item picked by a filter) becomes one.
    if (step->focus.empty()) input_seq = result_seq.is_array() ? result_seq : make_sequence(result_seq);
  }
  if (is_tuple) {
    // A path marked as tuple hands its stream on with the bindings intact, for eval_tuple_step to
    // merge. Otherwise only the "@" values leave the path.
    if (expr->tuple) {
      result_seq = tuples;
    } else {
      result_seq = make_sequence();
      if (tuples.is_array())
        for (const Value& t : tuples.as_array().items) mut_array(result_seq).items.push_back(tuple_at(t));
    }
  }
  if (expr->keep_singleton_array) {
    // A constructed array counts as one value here, so [1,2] becomes a sequence holding [1,2] and
    // its two items are not taken for separate results.
    if (result_seq.is_array() && result_seq.as_array().cons && !result_seq.as_array().sequence) {
      result_seq = make_sequence(result_seq);
    }
    if (result_seq.is_array() && !result_seq.as_array().sequence && result_seq.as_array().items.empty()) {
      // an empty array stays an empty array
    } else if (result_seq.is_array()) {
      if (!result_seq.as_array().sequence) {
        // a plain array: wrap its items so the flag does not leak into shared data
        Value copy = make_sequence();
        mut_array(copy).items = result_seq.as_array().items;
        result_seq = copy;
      }
      mut_array(result_seq).keep_singleton = true;
    } else if (!result_seq.is_undefined()) {
      result_seq = make_sequence(result_seq);
      mut_array(result_seq).keep_singleton = true;
    }
  }
  // Grouping gets the tuples instead of the projected values, since its key and value expressions
  // may refer to the bindings.
  if (expr->group) result_seq = eval_group(expr->group->pairs, is_tuple ? tuples : result_seq, env);
  return result_seq;
}

// Evaluates the step once per input item and joins the results into one sequence. No results give
// an empty sequence; a single plain array may be returned unwrapped. The input must be an array
// unless the step is a sort.
Value Evaluator::eval_step(const Node* step, const Value& input, Frame* env, bool last_step) {
  if (step->type == NodeType::Sort) {
    // A sort needs the sequence as a whole, so it bypasses the loop over items, and its stages
    // then apply to the sorted whole.
    Value r = eval_sort(step, input, env);
    if (!step->stages.empty()) r = eval_stages(step->stages, r, env);
    return r;
  }
  const auto& items = input.as_array().items;
  Value seq = make_sequence();
  auto& out = mut_array(seq).items;
  Value first;  // the only result so far (kept whole while it may be the last step's value)
  size_t count = 0;
  // Constructed arrays stay one item while other arrays are spliced in: results [1,2] and 3 give
  // three items, or two if [1,2] came from a constructor.
  auto add = [&](Value&& r) {
    if (!r.is_array() || r.as_array().cons) {
      out.push_back(std::move(r));
    } else {
      check_items(out.size() + r.as_array().items.size(), step->position);
      append_items(out, std::move(r));
    }
  };
  for (const Value& item : items) {
    Value res = eval(step, item, env);
    // Filters see one item's result at a time, so an index predicate counts within it: [0] on b in
    // a.b takes the first b of each a, not the first overall.
    for (const Stage& st : step->stages)
      if (st.filter) res = eval_filter(st.expr, res, env);
    if (res.is_undefined()) continue;
    ++count;
    if (count == 1) {
      first = std::move(res);
      continue;
    }
    // A second result shows that a joined sequence is needed. The held one goes in first to keep
    // the input order.
    if (count == 2) {
      out.reserve(items.size());
      add(std::move(first));
    }
    add(std::move(res));
  }
  if (count == 1) {
    // A lone array that is not a sequence is returned as itself on the last step, so it remains
    // the original array value. On earlier steps it is spliced, because the next step reads its
    // items.
    if (last_step && first.is_array() && !first.as_array().sequence) return first;
    add(std::move(first));
  }
  return seq;
}

// Each incoming tuple is joined with each item its context yields: a tuple with three results
// becomes three tuples, and one with an undefined result disappears. Stages run at the end over
// the combined stream.
Value Evaluator::eval_tuple_step(const Node* step, const Value& input, Value tuples, Frame* env) {
  if (step->type == NodeType::Sort) {
    Value result;
    if (!tuples.is_undefined()) {
      result = eval_sort(step, tuples, env);
    } else {
      // With no stream yet, the plain input is sorted and a stream is started from it; the index
      // variable records the position after sorting.
      Value sorted = eval_sort(step, input, env);
      result = make_sequence();
      mut_array(result).tuple_stream = true;
      if (sorted.is_array()) {
        size_t ss = 0;
        for (const Value& item : sorted.as_array().items) {
          Value t = new_tuple();
          t.as_object().set("@", item);
          if (!step->index_var.empty()) t.as_object().set(step->index_var, Value(ss));
          mut_array(result).items.push_back(t);
          ++ss;
        }
      }
    }
    if (!step->stages.empty()) result = eval_stages(step->stages, result, env);
    return result;
  }
  Value result = make_sequence();
  mut_array(result).tuple_stream = true;
  // Starts the stream with one tuple per input item, bound only to "@". Input that is not an array
  // leaves it empty.
  if (tuples.is_undefined()) {
    tuples = make_sequence();
    if (input.is_array()) {
      for (const Value& item : input.as_array().items) {
        Value t = new_tuple();
        t.as_object().set("@", item);
        mut_array(tuples).items.push_back(t);
      }
    }
  }
  auto& out = mut_array(result).items;
  for (const Value& tb : tuples.as_array().items) {
    // The bindings of earlier steps become visible to this step through a frame made for this
    // tuple alone.
    Ref<Frame> step_env = frame_from_tuple(env, tb);
    const Value& ctx_item = tuple_at(tb);
    Value res = eval(step, ctx_item, step_env.get());
    if (res.is_undefined()) continue;
    if (!res.is_array()) res = make_sequence(res);
    const ArrayData& ra = res.as_array();
    for (size_t bb = 0; bb < ra.items.size(); ++bb) {
      Value t = new_tuple();
      // Old bindings are copied first so that the set calls below replace those of the same name,
      // "@" included.
      for (auto& [k, v] : tb.as_object().members) t.as_object().append(k, v);
      // A nested path returned tuples of its own; their bindings overlay the outer ones, and this
      // step adds none of its own.
      if (ra.tuple_stream) {
        for (auto& [k, v] : ra.items[bb].as_object().members) t.as_object().set(k, v);
      } else {
        // With a focus variable the item is bound by name and "@" stays on the old context, so the
        // next step starts from the same place as this one did.
        if (!step->focus.empty()) {
          t.as_object().set(step->focus, ra.items[bb]);
          t.as_object().set("@", ctx_item);
        } else {
          t.as_object().set("@", ra.items[bb]);
        }
        // The index restarts at 0 for each incoming tuple, since it counts within that tuple's
        // results.
        if (!step->index_var.empty()) t.as_object().set(step->index_var, Value(bb));
        // The value this step started from is the parent of its results, so it is stored under the
        // ancestor label.
        if (step->ancestor) t.as_object().set(step->ancestor->label, ctx_item);
      }
      out.push_back(std::move(t));
    }
  }
  // Unlike in eval_step, the stages see the stream of all the incoming tuples together, so
  // positions run across it.
  if (!step->stages.empty()) result = eval_stages(step->stages, result, env);
  return result;
}

// Stages run in the order given, each on the output of the one before. An index stage after a
// filter numbers the survivors: three tuples cut to two are numbered 0 and 1.
Value Evaluator::eval_stages(const std::vector<Stage>& stages, Value input, Frame* env) {
  Value result = input;
  for (const Stage& st : stages) {
    if (st.filter) {
      result = eval_filter(st.expr, result, env);
    } else if (result.is_array()) {
      size_t i = 0;
      for (const Value& t : result.as_array().items) {
        // Writes the position into the tuple itself; items that are not objects are passed over
        // but still counted.
        if (t.is_object()) t.as_object().set(st.var, Value(i));
        ++i;
      }
    }
  }
  return result;
}

// A numeric predicate selects by position, an array of numbers by several positions, and other
// values by truthiness. The number test comes first, so 0 selects the first item and does not
// count as false.
Value Evaluator::eval_filter(const Node* pred, const Value& input_in, Frame* env) {
  Value results = make_sequence();
  bool tuple_stream = input_in.is_array() && input_in.as_array().tuple_stream;
  // The flag is carried over so that later stages and steps still read the items as tuples.
  if (tuple_stream) mut_array(results).tuple_stream = true;
  Value input = input_in.is_array() ? input_in : make_sequence(input_in);
  const auto& items = input.as_array().items;
  auto& out = mut_array(results).items;
  if (pred->type == NodeType::Number) {
    // Rounds down, then counts negatives from the end: with three items, 1.7 selects item 1 and -1
    // selects item 2. An index still out of range gives an empty sequence.
    double idx = std::floor(pred->num);
    if (idx < 0) idx += static_cast<double>(items.size());
    if (idx >= 0 && idx < static_cast<double>(items.size())) {
      const Value& item = items[static_cast<size_t>(idx)];
      // A selected array is returned as it stands, not wrapped in a sequence.
      if (item.is_array()) return item;
      if (!item.is_undefined()) out.push_back(item);
    }
    return results;
  }
  const double n = static_cast<double>(items.size());
  // Tuple streams are excluded because the bindings differ from tuple to tuple, and an empty input
  // has no first item to evaluate against.
  if (pred->context_free && !tuple_stream && !items.empty()) {
    // the same value for every item: evaluate it once and pick the items it selects, in the
    // order (and with the repeats) of testing each item in turn
    Value res = eval(pred, items[0], env);
    if (res.is_number() || (is_array_of_numbers(res) && !res.as_array().items.empty())) {
      std::vector<size_t> picked;
      auto pick = [&](double x) {
        double ii = std::floor(x);
        if (ii < 0) ii += n;
        // The range is tested on the double before the cast, so NaN and out-of-range values never
        // become an index.
        if (ii >= 0 && ii < n) picked.push_back(static_cast<size_t>(ii));
      };
      if (res.is_number()) {
        pick(res.as_number());
      } else {
        picked.reserve(res.as_array().items.size());
        for (const Value& x : res.as_array().items) pick(x.as_number());
        // Restores item order and keeps repeats: positions [2,0,2] select items 0, 2, 2, just as
        // the loop below would.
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
    if (tuple_stream) {
      Ref<Frame> f = frame_from_tuple(env, item);
      res = eval(pred, tuple_at(item), f.get());
    } else {
      res = eval(pred, item, env);
    }
    if (res.is_number()) {
      if (std::isnan(res.as_number())) continue;
      double ii = std::floor(res.as_number());
      if (ii < 0) ii += n;
      // A number selects the current item only if it names that item's own position, so a
      // predicate that varies by item is compared afresh each time.
      if (ii == static_cast<double>(index)) out.push_back(item);
    } else if (is_array_of_numbers(res) && !res.as_array().items.empty()) {
      for (const Value& x : res.as_array().items) {
        double ii = std::floor(x.as_number());
        if (ii < 0) ii += n;
        if (ii == static_cast<double>(index)) out.push_back(item);
      }
    } else if (truthy(res)) {
      out.push_back(item);
    }
  }
  return results;
}

// Folds a stream into one tuple by joining the values of each name in stream order: tuples with x
// 5 and x 6 give one tuple whose x holds both. Anything but an array is returned unchanged.
Value reduce_tuple_stream(const Value& stream) {
  if (!stream.is_array()) return stream;
  Value result = new_tuple();
  const auto& items = stream.as_array().items;
  if (items.empty()) return result;
  for (auto& [k, v] : items[0].as_object().members) result.as_object().append(k, v);
  for (size_t i = 1; i < items.size(); ++i) {
    for (auto& [k, v] : items[i].as_object().members) {
      Value* cur = result.as_object().find_mutable(k);
      if (cur) *cur = append_values(*cur, v);
      else result.as_object().append(k, v);
    }
  }
  return result;
}

// Builds an object from key and value expressions. The general case takes two passes: first the
// items are collected under their keys, then each value expression runs once over everything its
// key collected.
Value Evaluator::eval_group(const std::vector<std::pair<Node*, Node*>>& pairs, const Value& input_in,
                           Frame* env) {
  bool reduce = input_in.is_array() && input_in.as_array().tuple_stream;
  // Tuple streams skip this branch even with one item, because their expressions need a frame made
  // from the tuple.
  if (!input_in.is_array() || (!reduce && input_in.as_array().items.size() <= 1)) {
    // one context item: keys and values straight into the object
    const Value& item = input_in.is_array() ? (input_in.as_array().items.empty() ? Value() : input_in.as_array().items[0])
                                          : input_in;
    Value result = make_object();
    ObjectData& obj = result.as_object();
    std::vector<int> from_pair;
    for (size_t pi = 0; pi < pairs.size(); ++pi) {
      Value key = eval(pairs[pi].first, item, env);
      if (key.is_undefined()) continue;
      if (!key.is_string()) fail_value("T1003", pairs[pi].first->position, key);
      // With one item, a repeated key must come from two different pairs. Undefined values stay in
      // the object until the end, so their keys still clash here.
      if (obj.find(key.as_string())) fail_value("D1009", pairs[pi].first->position, key);
      Value v = eval(pairs[pi].second, item, env);
      obj.append(key.as_string(), std::move(v));
    }
    // members whose value is undefined are left out
    bool any_undefined = false;
    for (auto& m : obj.members) any_undefined |= m.second.is_undefined();
    if (any_undefined) {
      Value clean = make_object();
      for (auto& m : obj.members)
        if (!m.second.is_undefined()) clean.as_object().append(m.first, m.second);
      return clean;
    }
    return result;
  }
  const Value& input = input_in;
  const auto& items = input.as_array().items;

  // One output member in the making: its key, the items collected so far, and the pair whose value
  // expression will be run on them.
  struct Entry {
    std::string key;
    Value data;
    size_t expr_index;
  };
  std::vector<Entry> groups;
  // The hash index is filled lazily and may lag behind groups. A single tuple with few keys is
  // served by a linear scan and never builds it.
  std::unordered_map<std::string, size_t> by_key;
  const bool small = items.size() == 1;
  for (const Value& item : items) {
    Ref<Frame> tuple_env;
    if (reduce) tuple_env = frame_from_tuple(env, item);
    Frame* e = reduce ? tuple_env.get() : env;
    const Value& context = reduce ? tuple_at(item) : item;
    for (size_t pi = 0; pi < pairs.size(); ++pi) {
      Value key = eval(pairs[pi].first, context, e);
      if (key.is_undefined()) continue;
      if (!key.is_string()) fail_value("T1003", pairs[pi].first->position, key);
      const std::string& k = key.as_string();
      size_t found = SIZE_MAX;
      if (small && groups.size() < 16) {
        for (size_t g = 0; g < groups.size(); ++g)
          if (groups[g].key == k) { found = g; break; }
      } else {
        // Group keys are distinct and indexed in order, so the size of the index is also the first
        // group not yet in it.
        if (by_key.size() != groups.size())
          for (size_t g = by_key.size(); g < groups.size(); ++g) by_key.emplace(groups[g].key, g);
        auto it = by_key.find(k);
        if (it != by_key.end()) found = it->second;
      }
      if (found != SIZE_MAX) {
        // The same key from the same pair collects another item; from a different pair it is an
        // error, as two value expressions would compete for one member.
        if (groups[found].expr_index != pi) fail_value("D1009", pairs[pi].first->position, key);
        groups[found].data = append_values(std::move(groups[found].data), item);
      } else {
        groups.push_back(Entry{k, item, pi});
      }
    }
  }
  Value result = make_object();
  ObjectData& obj = result.as_object();
  obj.members.reserve(groups.size());
  for (Entry& g : groups) {
    Value context = g.data;
    Ref<Frame> tuple_env;
    Frame* e = env;
    if (reduce) {
      Value tuple = reduce_tuple_stream(g.data);
      // Taken before "@" is erased; what remains in the tuple is the named bindings for the frame.
      context = tuple_at(tuple);
      tuple.as_object().erase("@");
      tuple_env = frame_from_tuple(env, tuple);
      e = tuple_env.get();
    }
    Value v = eval(pairs[g.expr_index].second, context, e);
    if (!v.is_undefined()) obj.append(std::move(g.key), std::move(v));
  }
  return result;
}

// Evaluates every sort key once up front, then sorts positions instead of values. Input that is
// not an array is returned unchanged, and equal items keep their input order.
Value Evaluator::eval_sort(const Node* step, const Value& input, Frame* env) {
  if (!input.is_array()) return input;
  const auto& items = input.as_array().items;
  bool tuple_sort = input.as_array().tuple_stream;
  size_t nterms = step->terms.size();
  // A flat table with one row per item: with two terms, the keys of item 3 are at 6 and 7.
  std::vector<Value> keys(items.size() * nterms);
  for (size_t i = 0; i < items.size(); ++i) {
    Ref<Frame> f;
    Frame* e = env;
    const Value* context = &items[i];
    if (tuple_sort) {
      f = frame_from_tuple(env, items[i]);
      e = f.get();
      context = &tuple_at(items[i]);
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
      // Returns before the descending flip, so undefined keys sort last in either direction. Two
      // undefined keys leave the decision to the next term.
      if (aa.is_undefined()) {
        comp = bb.is_undefined() ? 0 : 1;
        if (comp == 0) continue;
        return comp < 0;
      }
      if (bb.is_undefined()) return true;
      // Keys are checked only when compared, so a single item is never rejected for its key type.
      if (!(aa.is_string() || aa.is_number()) || !(bb.is_string() || bb.is_number()))
        fail_value("T2008", step->position, aa.is_string() || aa.is_number() ? bb : aa);
      if (aa.type() != bb.type()) {
        // the two values named in the order they have in the sequence
        Failure f;
        f.code = "T2007";
        f.position = step->position;
        f.value = a < b ? aa : bb;
        f.value2 = a < b ? bb : aa;
        f.has_value = true;
        throw f;
      }
      if (aa.is_number()) {
        if (aa.as_number() == bb.as_number()) continue;
        comp = aa.as_number() < bb.as_number() ? -1 : 1;
      } else {
        // Compares bytes, which for UTF-8 text is code point order and takes no account of locale.
        int c = aa.as_string().compare(bb.as_string());
        if (c == 0) continue;
        comp = c < 0 ? -1 : 1;
      }
      if (step->terms[t].descending) comp = -comp;
      return comp < 0;
    }
    // Equal on all terms; answering false both ways is what lets the stable sort keep the input
    // order.
    return false;
  };
  std::stable_sort(order.begin(), order.end(), cmp);
  Value result = make_sequence();
  ArrayData& ra = mut_array(result);
  ra.tuple_stream = tuple_sort;
  ra.items.reserve(items.size());
  for (size_t i : order) ra.items.push_back(items[i]);
  return result;
}


// Collects the member values of an object or the items of an array, flattening nested arrays
// completely: {a:1,b:[2,[3]]} gives 1, 2, 3. Other input gives an empty sequence.
Value Evaluator::eval_wildcard(const Value& input_in) {
  Value results = make_sequence();
  auto& out = mut_array(results).items;
  Value input = input_in;
  // The wrapper around the outermost input is not data, so its first item is searched instead. The
  // item is copied before the assignment because the array being replaced holds it.
  if (input.is_array() && input.as_array().outer_wrapper && !input.as_array().items.empty())
    input = Value(input.as_array().items[0]);
  if (input.is_object()) {
    for (auto& [k, v] : input.as_object().members) {
      if (v.is_array()) flatten_into(v, out);
      else out.push_back(v);
    }
  } else if (input.is_array()) {
    for (const Value& v : input.as_array().items) {
      if (v.is_array()) flatten_into(v, out);
      else out.push_back(v);
    }
  }
  return results;
}

// The input itself is among the results unless it is an array. A lone result, such as a scalar's,
// is returned without a sequence around it.
Value Evaluator::eval_descendants(const Value& input) {
  if (input.is_undefined()) return Value();
  std::vector<Value> out;
  recurse_descendants(input, out);
  if (out.size() == 1) return out[0];
  Value seq = make_sequence();
  mut_array(seq).items = std::move(out);
  return seq;
}

}  // namespace qv::jsonata::detail
