// Internal: regular expressions (JavaScript flavour over PCRE2): compiling, searching, the result of
// calling a regex and its next(), and the matches of a regex or matcher function over a text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jsonata/eval.h"

namespace qv::jsonata::detail {

// Compiles a regular expression; throws Failure.
std::shared_ptr<void> compile_regex(const std::string& pattern, bool icase, bool multiline, int position);

struct RegexMatch {
  std::string match;
  size_t start = 0;  // byte offsets
  size_t end = 0;
  std::vector<std::string> groups;
  std::vector<bool> group_set;
};
// Finds the first match at or after byte offset `from`; false when none.
bool regex_search(const std::shared_ptr<void>& re, const std::string& subject, size_t from, RegexMatch& m);

// {match, index, groups}: an item of $match's result.
Value match_object(const std::string& subject, const RegexMatch& m);
// Where the search goes on after a match (past an empty match by one character).
size_t next_from(const std::string& s, const RegexMatch& m);
// Calling a regex value, and the next() of its result.
Value regex_call(const FunctionData& fn, std::vector<Value>& args);
Value regex_next_call(const FunctionData& fn);
// The matches of a regex or matcher function over s, at most `limit`.
std::vector<RegexMatch> all_matches(EvalContext& ctx, const Value& pattern, const std::string& s, double limit,
                                   const Value& input, Frame* env, bool forbid_empty, int position);

}  // namespace qv::jsonata::detail
