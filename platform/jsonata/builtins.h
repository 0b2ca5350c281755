// Internal: the built-in functions, by family (builtins_<family>.cc), and what they share.
#pragma once

#include <string>
#include <vector>

#include "platform/jsonata/eval.h"
#include "platform/jsonata/format/format.h"

namespace qv::jsonata::detail {

using Args = std::vector<Value>;
// Spells out the parameter list that the table's implementation pointers share, so a definition
// stays in step with the declarations below. When called through apply, `a` is the list returned
// by validate_args, not the caller's own, while input and env are those of the caller.
#define QV_JSONATA_BUILTIN(name) Value name(EvalContext& ctx, Args& a, const Value& input, Frame* env)

// The argument at i, or undefined.
inline const Value& arg(Args& a, size_t i) {
  // One shared undefined value, so that a missing argument can be returned by reference without
  // pointing at a temporary.
  static const Value undef;
  // A reference into `a` lasts only until that list is changed or moved from.
  return i < a.size() ? a[i] : undef;
}

// A result sequence of the items.
inline Value seq_of(std::vector<Value> items) {
  // Starts from make_sequence and not from a plain array, so whatever marks a sequence is kept and
  // only its items are replaced.
  Value s = make_sequence();
  s.as_array().items = std::move(items);
  return s;
}

// A failure of the picture and date-time functions as the evaluator's failure.
[[noreturn]] void format_failure(const format::FormatError& e);

// The clock of this evaluation (read once, then the same for every call).
int64_t eval_now_millis(EvalContext& ctx);

// The signature `<a<n>:n>` is enforced by validate_args before the call; C++ code that calls this
// directly skips that check and must pass an array of numbers itself.
Value builtin_sum(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_count(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_max(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_min(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_average(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The second argument is optional and so not part of the arity: call_with_arity passes this
// function the value alone.
Value builtin_string(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The last number is optional, so its absence has to be handled; arg(a, 2) then gives undefined
// instead of reading past the end.
Value builtin_substring(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_substring_before(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_substring_after(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_lowercase(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_uppercase(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// With `<s-:n>`, `$length()` evaluated on the input "abc" receives "abc" as its first argument.
Value builtin_length(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_trim(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_pad(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The matcher is declared as a function from string to object, so a regex value and a user's own
// function both fit.
Value builtin_match(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_contains(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// Pattern and replacement may each be a string or a function, so the implementation has to tell
// the kinds apart at run time. The trailing number is optional.
Value builtin_replace(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_split(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_join(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_format_number(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_format_base(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_format_integer(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_parse_integer(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// Accepts a number, string or boolean, or the context when the argument is left out.
Value builtin_number(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_floor(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_ceil(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_round(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_abs(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_sqrt(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_power(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// Declared without parameters, so nothing in `a` should be relied on.
Value builtin_random(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_boolean(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_not(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_map(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The `+` allows one or more arrays, so the length of `a` varies; function_arity still counts it
// as one parameter.
Value builtin_zip(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_filter(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The function is optional here, unlike for map and filter, so the second argument may be
// undefined.
Value builtin_single(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The third argument, the starting value, is optional and may have any JSON type.
Value builtin_reduce(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_sift(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_keys(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_lookup(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// Both arguments are of any type, so neither can be assumed to be an array already.
Value builtin_append(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_exists(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_spread(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_merge(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_reverse(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_each(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_error(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_assert(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_type(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The comparison function is optional; without it the implementation has to supply the order
// itself.
Value builtin_sort(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_shuffle(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_distinct(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_base64encode(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_base64decode(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_decode_url_component(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_decode_url(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// The source text is required and the second argument, of any type, is optional.
Value builtin_eval(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_to_millis(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_from_millis(EvalContext& ctx, Args& a, const Value& input, Frame* env);
// Both strings are optional, so `$now()` arrives without either. The time should come from
// eval_now_millis, so that repeated calls in one evaluation agree with each other and with
// `$millis()`.
Value builtin_now(EvalContext& ctx, Args& a, const Value& input, Frame* env);
Value builtin_millis(EvalContext& ctx, Args& a, const Value& input, Frame* env);

}  // namespace qv::jsonata::detail
