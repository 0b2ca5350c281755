// Failures: raising them, and their messages from the templates of the language's error codes.
#include <cmath>
#include <unordered_map>

#include "platform/json/writer.h"
#include "platform/jsonata/eval.h"
#include "platform/jsonata/failure.h"
#include "platform/jsonata/format/format.h"

namespace qv::jsonata::detail {

// Raises the errors of the parser and evaluator and later turns them into text. The throwing
// helpers just fill a Failure with a code, a position and perhaps a token or value; no message is
// formatted at that point. message_for does that on demand: it finds the template by code and
// replaces its placeholders with the parts the Failure carries, using value_text for values and
// quoted for other strings. A new code therefore needs a template whose placeholders match the
// fields set where it is thrown.
[[noreturn]] void fail_too_large(int position) {
  Failure f;
  f.code = "U1002";
  f.position = position;
  throw f;
}

// Leaves has_token and has_value false, so it suits codes whose template has no placeholders, such
// as U1001.
[[noreturn]] void fail(const char* code, int position) {
  Failure f;
  f.code = code;
  f.position = position;
  throw f;
}
// Marks the token as present even when it is empty, unlike fail_value. Because it never returns, a
// function such as eval_inner can end with this call and no return statement.
[[noreturn]] void fail_token(const char* code, int position, std::string token) {
  Failure f;
  f.code = code;
  f.position = position;
  f.token = std::move(token);
  f.has_token = true;
  throw f;
}
// The value is taken by copy or move, so the Failure still owns it after the operands it came from
// are unwound. An empty token counts as none: negating a string passes "-" and sets has_token,
// while negating infinity passes nothing and leaves it false.
[[noreturn]] void fail_value(const char* code, int position, Value value, std::string token) {
  Failure f;
  f.code = code;
  f.position = position;
  f.value = std::move(value);
  f.has_value = true;
  if (!token.empty()) { f.token = std::move(token); f.has_token = true; }
  throw f;
}

namespace {

// Returns null for a code with no entry, which message_for handles by falling back to the detail
// text. The pointers refer to string literals and stay valid for the whole run.
const char* template_for(const std::string& code) {
  // Built once, on the first call, and then shared by later ones. Entries made up of a lone
  // triple-brace detail, such as D3137, pass on the text prepared at the throw.
  static const std::unordered_map<std::string, const char*> table = {
      {"S0101", "String literal must be terminated by a matching quote"},
      {"S0102", "Number out of range: {{token}}"},
      {"S0103", "Unsupported escape sequence: \\{{token}}"},
      {"S0104", "The escape sequence \\u must be followed by 4 hex digits"},
      {"S0105", "Quoted property name must be terminated with a backquote (`)"},
      {"S0106", "Comment has no closing tag"},
      {"S0201", "Syntax error: {{token}}"},
      {"S0202", "Expected {{value}}, got {{token}}"},
      {"S0203", "Expected {{value}} before end of expression"},
      {"S0204", "Unknown operator: {{token}}"},
      {"S0205", "Unexpected token: {{token}}"},
      {"S0206", "Unknown expression type: {{token}}"},
      {"S0207", "Unexpected end of expression"},
      {"S0208", "Parameter {{value}} of function definition must be a variable name (start with $)"},
      {"S0209", "A predicate cannot follow a grouping expression in a step"},
      {"S0210", "Each step can only have one grouping expression"},
      {"S0211", "The symbol {{token}} cannot be used as a unary operator"},
      {"S0212", "The left side of := must be a variable name (start with $)"},
      {"S0213", "The literal value {{value}} cannot be used as a step within a path expression"},
      {"S0214", "The right side of {{token}} must be a variable name (start with $)"},
      {"S0215", "A context variable binding must precede any predicates on a step"},
      {"S0216", "A context variable binding must precede the 'order-by' clause on a step"},
      {"S0217", "The object representing the 'parent' cannot be derived from this expression"},
      {"S0301", "Empty regular expressions are not allowed"},
      {"S0302", "No terminating / in regular expression"},
      {"S0303", "Invalid regular expression: {{value}}"},
      {"S0401", "Type parameters can only be applied to functions and arrays"},
      {"S0402", "Choice groups containing parameterized types are not supported"},
      {"T0410", "Argument {{{index}}} of function {{token}} does not match function signature"},
      {"T0411", "Context value is not a compatible type with argument {{{index}}} of function {{token}}"},
      {"T0412", "Argument {{{index}}} of function {{token}} must be an array of {{type}}"},
      {"D1001", "Number out of range: {{value}}"},
      {"D1002", "Cannot negate a non-numeric value: {{value}}"},
      {"T1003", "Key in object structure must evaluate to a string; got: {{value}}"},
      {"D1004", "Regular expression matches zero length string"},
      {"T1005", "Attempted to invoke a non-function. Did you mean ${{{token}}}?"},
      {"T1006", "Attempted to invoke a non-function"},
      {"T1007", "Attempted to partially apply a non-function. Did you mean ${{{token}}}?"},
      {"T1008", "Attempted to partially apply a non-function"},
      {"D1009", "Multiple key definitions evaluate to same key: {{value}}"},
      {"T1010", "The matcher function argument passed to function {{token}} does not return the correct object structure"},
      {"T2001", "The left side of the {{token}} operator must evaluate to a number"},
      {"T2002", "The right side of the {{token}} operator must evaluate to a number"},
      {"T2003", "The left side of the range operator (..) must evaluate to an integer"},
      {"T2004", "The right side of the range operator (..) must evaluate to an integer"},
      {"T2006", "The right side of the function application operator ~> must be a function"},
      {"T2007", "Type mismatch when comparing values {{value}} and {{value2}} in order-by clause"},
      {"T2008", "The expressions within an order-by clause must evaluate to numeric or string values"},
      {"T2009", "The values {{value}} and {{value2}} either side of operator {{token}} must be of the same data type"},
      {"T2010", "The expressions either side of operator {{token}} must evaluate to numeric or string values"},
      {"T2011", "The insert/update clause of the transform expression must evaluate to an object: {{value}}"},
      {"T2012", "The delete clause of the transform expression must evaluate to a string or array of strings: {{value}}"},
      {"D2014", "The size of the sequence allocated by the range operator (..) must not exceed 1e7.  Attempted to allocate {{value}}."},
      {"D3001", "Attempting to invoke string function on Infinity or NaN"},
      {"D3010", "Second argument of replace function cannot be an empty string"},
      {"D3011", "Fourth argument of replace function must evaluate to a positive number"},
      {"D3012", "Attempted to replace a matched string with a non-string value"},
      {"D3020", "Third argument of split function must evaluate to a positive number"},
      {"D3030", "Unable to cast value to a number: {{value}}"},
      {"D3040", "Third argument of match function must evaluate to a positive number"},
      {"D3050", "The second argument of reduce function must be a function with at least two arguments"},
      {"D3060", "The sqrt function cannot be applied to a negative number: {{value}}"},
      {"D3061", "The power function has resulted in a value that cannot be represented as a JSON number: base={{value}}, exponent={{value2}}"},
      {"D3070", "The single argument form of the sort function can only be applied to an array of strings or an array of numbers.  Use the second argument to specify a comparison function"},
      {"D3120", "Syntax error in expression passed to function eval: {{detail}}"},
      {"D3121", "Dynamic error evaluating the expression passed to function eval: {{detail}}"},
      {"D3137", "{{{detail}}}"},
      {"D3138", "The $single() function expected exactly 1 matching result.  Instead it matched more."},
      {"D3139", "The $single() function expected exactly 1 matching result.  Instead it matched 0."},
      {"D3140", "Malformed URL passed to ${{{token}}}(): {{value}}"},
      {"D3141", "{{{detail}}}"},
      {"U1002", "The evaluation exceeded the size limit of strings, sequences or nested values"},
      {"U1001", "Stack overflow error: Check for non-terminating recursive function.  Consider rewriting as tail-recursive."},
  };
  auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

std::string quoted(std::string_view text) {
  std::string s;
  json::write_escaped_string(s, text);
  return s;
}

// Gives the text of a value for use inside a message. It runs while an error is already being
// reported, so it must not raise another one.
std::string value_text(const Value& v) {
  if (v.is_undefined()) return "undefined";
  try {
    if (v.is_string()) return quoted(v.as_string());
    // NaN and the infinities have no JSON form, so they are spelled out here before the number
    // formatter is reached.
    if (v.is_number()) {
      double d = v.as_number();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      return format::js_number_to_string(d);  // every digit: the value as it was
    }
    // Arrays, objects and the remaining types go through stringify, which can throw, for example
    // when a size limit is exceeded.
    return stringify(v, false, -1);
  } catch (...) {
    // Swallowing the exception keeps the original error: its message merely shows a question mark
    // in place of the value.
    return "?";
  }
}

}  // namespace

// A template's `{{name}}` is the part as a quoted JSON string (values as JSON text), `{{{name}}}`
// the part as it is.
std::string message_for(const Failure& f) {
  // Comes before the template lookup, so ready-made text wins even when its code also has a
  // template.
  if (f.use_detail) return f.detail;
  const char* tmpl = template_for(f.code);
  // With neither template nor detail, the code itself is shown: a code X1 would read "Error X1".
  if (!tmpl) return f.detail.empty() ? "Error " + f.code : f.detail;
  std::string_view t = tmpl;
  std::string out;
  for (size_t i = 0; i < t.size();) {
    if (t.compare(i, 2, "{{") == 0) {
      // Three braces must be tested for separately, since they also match the two-brace test
      // above.
      bool raw = t.compare(i, 3, "{{{") == 0;
      size_t open = raw ? 3 : 2;
      // The search starts after the opening braces and its result is used unchecked, so templates
      // in the table must close each placeholder. In "Number out of range: {{token}}" the braces
      // open at 21, the key starts at 23 and the closing pair is found at 28.
      size_t e = t.find("}}", i + open);
      std::string_view key = t.substr(i + open, e - i - open);
      // Used for plain string parts. Values bypass it because value_text already quotes strings,
      // and a second pass would escape those quotes again. The index bypasses it too and appears
      // bare. A key that matches no branch adds nothing.
      auto text = [&](const std::string& part) { out += raw ? part : quoted(part); };
      // a call of a function without a name (a lambda called in place) has no token to quote
      if (key == "token" && !raw && f.token.empty()) out += "undefined";
      else if (key == "token") text(f.token);
      else if (key == "value") out += f.has_value ? value_text(f.value) : "";
      else if (key == "value2") out += value_text(f.value2);
      else if (key == "index") out += f.index;
      else if (key == "type") text(f.type);
      else if (key == "detail") text(f.detail);
      // Closing braces are as many as opening ones, so the same width skips them: for
      // "{{{detail}}}" the pair is found at 9 and scanning resumes at 12, past the third brace.
      i = e + open;
    } else {
      out += t[i++];
    }
  }
  if (f.code[0] == 'D' && f.code >= "D3080" && f.code <= "D3136" && f.code != "D3120" && f.code != "D3121" &&
      !f.detail.empty())
    return f.detail;
  return out;
}


}  // namespace qv::jsonata::detail
