// Function signatures: parsing their text and checking the arguments of a call against them.
#include "platform/jsonata/signature.h"

#include "platform/jsonata/eval.h"
#include "platform/jsonata/failure.h"

namespace qv::jsonata::detail {

// Reads the text once from left to right. A type letter or a (...) choice adds a SigParam, while
// <...> and a modifier change the one added last. "<s-n?:s>" gives s with '-' and n with '?'. The
// return type after ':' is not parsed and stays only in sig->text.
std::shared_ptr<Signature> parse_signature(std::string_view text, int position) {
  auto sig = std::make_shared<Signature>();
  sig->text = std::string(text);
  size_t i = 1;  // skip '<'
  const size_t n = text.size();
  // Points into sig->params, whose elements may move on push_back, so each case that adds a
  // parameter sets it again.
  SigParam* prev = nullptr;
  while (i < n) {
    char c = text[i];
    if (c == ':' || c == '>') break;  // return type follows / end
    switch (c) {
      case 's': case 'n': case 'b': case 'l': case 'o': {
        SigParam p;
        p.type = c;
        p.symbols = std::string(1, c);
        sig->params.push_back(p);
        prev = &sig->params.back();
        ++i;
        break;
      }
      case 'a': {
        SigParam p;
        p.type = 'a';
        // An array parameter accepts a single value of any type, because validate_args wraps it
        // later.
        p.symbols = "asnblfo";
        sig->params.push_back(p);
        prev = &sig->params.back();
        ++i;
        break;
      }
      case 'f': {
        SigParam p;
        p.type = 'f';
        p.symbols = "f";
        sig->params.push_back(p);
        prev = &sig->params.back();
        ++i;
        break;
      }
      case 'x': {
        SigParam p;
        p.type = 'x';
        p.symbols = "asnblfo";
        sig->params.push_back(p);
        prev = &sig->params.back();
        ++i;
        break;
      }
      case 'j': {
        SigParam p;
        p.type = 'j';
        // Differs from 'x' only in leaving out 'f': functions are not accepted.
        p.symbols = "asnblo";
        sig->params.push_back(p);
        prev = &sig->params.back();
        ++i;
        break;
      }
      case '(': {
        // The choice ends at the first ')', and its letters become the accepted symbols as they
        // stand: (ns) accepts a number or a string. A subtype inside a choice is refused with
        // S0402.
        size_t close = text.find(')', i);
        if (close == std::string_view::npos) fail("S0402", position);
        std::string choice(text.substr(i + 1, close - i - 1));
        if (choice.find('<') != std::string::npos) fail("S0402", position);
        SigParam p;
        p.type = '(';
        p.symbols = choice;
        sig->params.push_back(p);
        prev = &sig->params.back();
        i = close + 1;
        break;
      }
      case '<': {
        // Only an array or function parameter can be followed by <...>.
        if (!prev || (prev->type != 'a' && prev->type != 'f')) fail_value("S0401", position, Value(std::string(text)));
        // Counts nested brackets so that j ends just past the matching '>'. For "<a<n>>", i is 2
        // and j ends at 5, so the subtype is the one character from 3, "n". After 'f' the
        // bracketed text is skipped and not kept, which also keeps a ':' inside it from ending the
        // outer loop.
        int depth = 1;
        size_t j = i + 1;
        while (j < n && depth > 0) {
          if (text[j] == '<') ++depth;
          else if (text[j] == '>') --depth;
          ++j;
        }
        if (prev->type == 'a') prev->subtype = std::string(text.substr(i + 1, j - i - 2));
        i = j;
        break;
      }
      case '?': case '+': case '-':
        if (prev) prev->modifier = c;
        ++i;
        break;
      default:
        // Other characters are passed over without an error.
        ++i;
        break;
    }
  }
  return sig;
}


namespace {

char symbol_of(const Value& v) {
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

// An undefined argument ('m') fits every parameter, so it holds its place in the call.
bool accepts(const SigParam& p, char sym) {
  return sym == 'm' || p.symbols.find(sym) != std::string::npos;
}

// Matches the argument symbols against the parameters (greedy, backtracking);
// counts[i] is how many arguments parameter i takes.
bool match_params(const std::vector<SigParam>& params, size_t pi, const std::string& syms, size_t si,
                 int* counts) {
  // Success needs all the symbols used up, so surplus arguments make the match fail. Each
  // parameter on the successful path has written its count by then; after a failure counts may
  // hold leftovers of abandoned attempts.
  if (pi == params.size()) return si == syms.size();
  const SigParam& p = params[pi];
  if (p.modifier == '+') {
    size_t maxn = 0;
    while (si + maxn < syms.size() && accepts(p, syms[si + maxn])) ++maxn;
    // Takes as many as possible, then gives them back one at a time. For n+ followed by n and the
    // symbols "nnn", 3 leaves nothing for the last n, so the counts become 2 and 1. With no
    // fitting symbol the loop does not run and the match fails.
    for (size_t k = maxn; k >= 1; --k) {
      counts[pi] = static_cast<int>(k);
      if (match_params(params, pi + 1, syms, si + k, counts)) return true;
    }
    return false;
  }
  if (p.modifier == '?' || p.modifier == '-') {
    if (si < syms.size() && accepts(p, syms[si])) {
      counts[pi] = 1;
      if (match_params(params, pi + 1, syms, si + 1, counts)) return true;
    }
    // Reached when the symbol does not fit, or when taking it left the rest unmatched.
    counts[pi] = 0;
    return match_params(params, pi + 1, syms, si, counts);
  }
  if (si < syms.size() && accepts(p, syms[si])) {
    counts[pi] = 1;
    return match_params(params, pi + 1, syms, si + 1, counts);
  }
  return false;
}

const char* array_type_name(const std::string& sub) {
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

std::vector<Value> validate_args(const Signature& sig, std::vector<Value>& args, const Value& context) {
  std::string syms;
  syms.reserve(args.size());
  for (const Value& a : args) syms += symbol_of(a);
  int counts_buf[16];
  std::vector<int> counts_heap;
  // Up to 16 parameters are counted on the stack; a longer signature uses counts_heap, which must
  // live as long as counts is read.
  int* counts = counts_buf;
  if (sig.params.size() > 16) {
    counts_heap.assign(sig.params.size(), 0);
    counts = counts_heap.data();
  } else {
    std::fill(counts_buf, counts_buf + 16, 0);
  }
  if (!match_params(sig.params, 0, syms, 0, counts)) {
    // find the first argument that does not fit
    size_t good = 0;
    // Tries ever longer parameter prefixes and keeps how many arguments the last matching one
    // covers. For s-, n, n? and the symbols "nnn" these are 0, 0, 1 and 2, so argument 3 is
    // reported. If an argument is absent, good equals args.size() and the failure carries no
    // value.
    for (size_t pi = 0; pi <= sig.params.size(); ++pi) {
      std::vector<int> c(pi + 1, 0);
      std::vector<SigParam> prefix(sig.params.begin(), sig.params.begin() + pi);
      size_t best = SIZE_MAX;
      // longest prefix of the symbols that the first pi params can match
      for (size_t len = syms.size() + 1; len-- > 0;) {
        if (match_params(prefix, 0, syms.substr(0, len), 0, c.data())) { best = len; break; }
      }
      if (best == SIZE_MAX) break;
      good = best;
    }
    Failure f;
    f.code = "T0410";
    f.index = std::to_string(good + 1);
    if (good < args.size()) {
      f.value = args[good];
      f.has_value = true;
    }
    throw f;
  }
  std::vector<Value> out;
  // A '+' parameter adds one entry for each argument it took, so the result can be longer than
  // sig.params.
  out.reserve(sig.params.size());
  size_t ai = 0;
  for (size_t pi = 0; pi < sig.params.size(); ++pi) {
    const SigParam& p = sig.params[pi];
    if (counts[pi] == 0) {
      // The context stands in without using up an argument, so ai stays put: for s-, n and the
      // single argument 1, the context fills s and the 1 still goes to n.
      if (p.modifier == '-') {
        Value ctx_value = context;
        // An outer_wrapper array is a shell around the context, so its first item is tested and
        // passed on. The T0411 failure below still reports the context as it was given.
        if (ctx_value.is_array() && ctx_value.as_array().outer_wrapper && !ctx_value.as_array().items.empty())
          ctx_value = Value(ctx_value.as_array().items[0]);
        char cs = symbol_of(ctx_value);
        if (accepts(p, cs) && cs != 'm') {
          out.push_back(ctx_value);
        } else if (ctx_value.is_undefined()) {
          out.push_back(ctx_value);
        } else {
          Failure f;
          f.code = "T0411";
          f.index = std::to_string(ai + 1);
          f.value = context;
          f.has_value = true;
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
      // ai also advances for optional parameters that matched nothing, so it can run past the end
      // of args; undefined is used then.
      Value arg = ai < args.size() ? args[ai] : Value();
      if (p.type == 'a' && !arg.is_undefined()) {
        if (!p.subtype.empty()) {
          bool ok = true;
          // Only the first letter of the subtype is compared: a<a<n>> checks that the items are
          // arrays, not what those arrays hold. An empty array passes.
          char want = p.subtype[0];
          auto fits = [&](const Value& x) {
            char s = symbol_of(x);
            if (want == 'x') return true;
            if (want == 'j') return s != 'f' && s != 'm';
            return s == want;
          };
          if (arg.is_array()) {
            for (const Value& x : arg.as_array().items)
              if (!fits(x)) { ok = false; break; }
          } else {
            ok = fits(arg);
          }
          if (!ok) {
            Failure f;
            f.code = "T0412";
            f.index = std::to_string(ai + 1);
            f.type = array_type_name(p.subtype);
            f.value = arg;
            f.has_value = true;
            throw f;
          }
        }
        // Wrapping comes after the subtype check, which has tested a single value as if it were an
        // item: 5 for a<n> becomes [5]. Undefined is neither checked nor wrapped.
        if (!arg.is_array()) arg = make_array({arg});
      }
      out.push_back(std::move(arg));
    }
  }
  return out;
}

}  // namespace qv::jsonata::detail
