/*
 * Writes random JSONata test material as text: a JSON document, a JSON object of variable
 * bindings, and an expression whose paths fit that document. expression() clears the variable
 * scope, picks a depth and calls any(), which hands over to mutually recursive builders, one per
 * kind of result. They pass d - 1 to their operands and fall back to fixed paths, literals or
 * visible variables once d reaches 0, which ends the recursion. An EvalContext travels along to
 * tell what `$` and bare names refer to at that point, and scope_ holds the variables in view.
 * Wrong kinds of value and malformed texts are mixed in at low rates.
 */
#include "platform/jsonata/oracle/generator.h"

#include <cstdio>

namespace qv::jsonata::oracle {

namespace {

// The doubled backslashes leave the escape itself in the text, for the JSON parser or the
// expression lexer to decode. A new word must use only escapes that both accept, and no bare
// quote. The empty word, the padded one and those that look like numbers reach edge cases of
// trimming, splitting and conversion.
const std::vector<std::string> kWords = {"apple", "Banana", "cherry", "date", "", "a,b", "x y", "Zeta",
                                         "mango", "kiwi", "ab", "b", "na\\u00efve", "\\u65e5\\u672c", "Stra\\u00dfe",
                                         " pad ", "1e3", "-42", "tab\\there", "quote\\\"d"};
// item() draws each category from this list and boolean() compares with the same list, so equality
// tests on `cat` can come out true.
const std::vector<std::string> kCats = {"a", "b", "c"};

// Words are written with JSON escapes already; the same text is a JSONata string literal.
std::string quote(const std::string& s) { return "\"" + s + "\""; }

// Lets a compound expression stand as an operand whatever surrounds it; without the parentheses,
// operator precedence could regroup `a + b` inside a product.
std::string paren(const std::string& s) { return "(" + s + ")"; }

}  // namespace

// ------------------------------------------------------------------ documents

std::string Generator::number_literal() {
  // None of these is negative, so the text can follow an operator directly. Case 2 has the
  // fractions .0, .25, .50 and .75, which a double holds exactly; case 4 gives 0.1 to 0.9, where
  // all but 0.5 are inexact.
  switch (pick(6)) {
    case 0: return std::to_string(pick(5));
    case 1: return std::to_string(pick(100));
    case 2: return std::to_string(pick(20)) + "." + std::to_string(pick(4) * 25);
    case 3: return std::to_string(pick(1000)) + ".5";
    case 4: return "0." + std::to_string(1 + pick(9));
    default: return std::to_string(1 + pick(10));
  }
}

// Adds what number_literal() leaves out: a sign and large powers of ten. The second draw replaces
// the whole text, sign included, and gives 1e0 to 1e24, so integers beyond 2^53 occur.
std::string Generator::data_number() {
  std::string n = number_literal();
  if (chance(0.15)) n = "-" + n;
  if (chance(0.05)) n = "1e" + std::to_string(pick(25));
  return n;
}

std::string Generator::string_literal() { return quote(one_of(kWords)); }
std::string Generator::data_string() { return quote(one_of(kWords)); }

// id and cat are in every item, and the sort in str_array() depends on that. The other fields are
// left out at random, so paths to them may find nothing. As id is written first, each later field
// can bring its own leading comma.
std::string Generator::item(int id) {
  std::string o = "{\"id\":" + std::to_string(id);
  if (!chance(0.1)) o += ",\"name\":" + data_string();
  // An item's price can be a number, null or absent, three cases that operators and sorts treat
  // differently.
  if (!chance(0.1)) o += ",\"price\":" + (chance(0.05) ? std::string("null") : data_number());
  if (!chance(0.05)) o += ",\"qty\":" + std::to_string(pick(12));
  o += ",\"cat\":" + quote(one_of(kCats));
  if (!chance(0.2)) {
    o += ",\"tags\":[";
    // Gives 0 to 3 tags, so an empty array occurs as well as an absent field.
    int n = pick(4);
    for (int i = 0; i < n; ++i) o += (i ? "," : "") + data_string();
    o += "]";
  }
  if (!chance(0.2)) o += std::string(",\"active\":") + (chance(0.5) ? "true" : "false");
  if (!chance(0.3)) o += ",\"dims\":{\"w\":" + data_number() + ",\"h\":" + data_number() + "}";
  return o + "}";
}

// The field names here are spelled out again in the paths of the expression builders. Renaming one
// breaks nothing visibly: the paths just find nothing. `missing` is used in expressions as a name
// that no field has, so do not add one called that.
std::string Generator::document() {
  std::string d = "{\"items\":[";
  // Between 2 and 8 items with ids from 1 up, so items[0] and items[1] exist in every document,
  // while items[2] may not.
  int n = 2 + pick(7);
  for (int i = 0; i < n; ++i) d += (i ? "," : "") + item(i + 1);
  d += "],\"nums\":[";
  n = pick(8);
  for (int i = 0; i < n; ++i) d += (i ? "," : "") + data_number();
  d += "],\"strs\":[";
  n = pick(6);
  for (int i = 0; i < n; ++i) d += (i ? "," : "") + data_string();
  d += "],\"n\":" + data_number() + ",\"s\":" + data_string();
  d += std::string(",\"b\":") + (chance(0.5) ? "true" : "false");
  d += ",\"nil\":null,\"empty\":[]";
  d += ",\"obj\":{\"x\":" + data_number() + ",\"y\":" + data_string() + ",\"z\":{\"deep\":[1,2,{\"k\":\"v\"}]}}";
  d += ",\"matrix\":[[1,2],[3,4,5],[]]}";
  return d;
}

// The names are without `$`; expressions refer to them as `$limit` and `$word`.
std::string Generator::bindings() {
  return "{\"limit\":" + std::to_string(pick(10)) + ",\"word\":" + data_string() + "}";
}

// ------------------------------------------------------------------ expressions

std::string Generator::fresh() { return "$v" + std::to_string(nextVar_++); }

// Gives a random variable in scope of the wanted type, or an empty string when there is none,
// which callers must test before using the text. The type letter is the one given when the
// variable was pushed: 'n' for a number, 's' for a string.
std::string Generator::var(char type) {
  std::vector<const Var*> c;
  for (const auto& v : scope_)
    if (v.type == type) c.push_back(&v);
  if (c.empty()) return "";
  return c[pick(static_cast<int>(c.size()))]->name;
}

// Gives a value that is not of the kind named by not_type, where each case swaps its text if it
// would happen to fit: case 0 gives a number instead of a string when a string is expected. The
// result has no operands, so this branch of the expression ends here.
std::string Generator::wrong(int d, EvalContext c, char not_type) {
  switch (pick(5)) {
    case 0: return not_type == 's' ? number_literal() : string_literal();
    // null stands in when a boolean is the expected kind, because `true` would be right there.
    case 1: return not_type == 'b' ? "null" : "true";
    case 2: return "nil";
    case 3: return not_type == 'a' ? string_literal() : "[1, \"x\"]";
    default: return "{\"k\": 1}";
  }
}

// The pattern shared by the typed builders: a small chance of a wrong kind, then a leaf, then a
// compound form with operands built at d - 1. The wrong kind needs d > 0, so a call at depth 0
// keeps to its own leaves.
std::string Generator::num(int d, EvalContext c) {
  if (d > 0 && chance(0.03)) return wrong(d, c, 'n');
  // At d <= 0 every way through this block returns, which is what stops the recursion. The chance
  // on the right makes some branches end early, so trees are uneven.
  if (d <= 0 || chance(0.25)) {
    if (std::string v = var('n'); !v.empty() && chance(0.5)) return v;
    // Inside an item, bare names are its fields; inside an array of numbers, `$` is the number
    // itself; elsewhere paths start at the document root.
    switch (c) {
      case EvalContext::Item:
        return one_of(std::vector<std::string>{"price", "qty", "id", "dims.w", "dims.h", "$count(tags)"});
      case EvalContext::Num:
        return chance(0.6) ? "$" : number_literal();
      default:
        return one_of(std::vector<std::string>{number_literal(), "n", "obj.x", "items[0].price", "items[-1].qty",
                                              "$limit", "$count(items)", "items[1].dims.w", number_literal()});
    }
  }
  int k = pick(17);
  switch (k) {
    case 0: case 1: case 2: {
      // "%" by a non-zero literal: a remainder by zero is NaN, where the two evaluators part ways arbitrarily
      if (chance(0.2)) return paren(num(d - 1, c) + " % " + std::to_string(1 + pick(9)));
      static const std::vector<std::string> ops = {"+", "-", "*", "/"};
      return paren(num(d - 1, c) + " " + one_of(ops) + " " + num(d - 1, c));
    }
    // The parentheses keep two minus signs apart when the operand itself begins with one.
    case 3: return "-" + paren(num(d - 1, c));
    case 4: return "$sum(" + num_array(d - 1, c) + ")";
    case 5: return one_of(std::vector<std::string>{"$max", "$min", "$average"}) + "(" + num_array(d - 1, c) + ")";
    case 6: return "$count(" + any(d - 1, c) + ")";
    case 7: return "$length(" + str(d - 1, c) + ")";
    // The optional precision is -1 to 2; -1 rounds to tens.
    case 8: return "$round(" + num(d - 1, c) + (chance(0.5) ? ", " + std::to_string(pick(4) - 1) : "") + ")";
    case 9: return one_of(std::vector<std::string>{"$floor", "$ceil", "$abs"}) + "(" + num(d - 1, c) + ")";
    case 10: return "$power(" + num(d - 1, c) + ", " + std::to_string(pick(4)) + ")";
    // $abs keeps the argument from being negative, for which $sqrt raises an error.
    case 11: return "$sqrt($abs(" + num(d - 1, c) + "))";
    // Mostly a number turned to text and back; otherwise any string, and a word such as `apple`
    // fails to convert.
    case 12: return "$number(" + (chance(0.7) ? "$string(" + num(d - 1, c) + ")" : str(d - 1, c)) + ")";
    case 13: return paren(boolean(d - 1, c) + " ? " + num(d - 1, c) + " : " + num(d - 1, c));
    case 14: {
      std::string v = fresh();
      // The initial value is built before the variable enters the scope, so it cannot refer to
      // itself; the body is built after and can. With `3` and a sum this gives `($v0 := 3; ($v0 +
      // n))`. The pop matches the parentheses, outside which the variable does not exist.
      std::string init = num(d - 1, c);
      scope_.push_back({v, 'n'});
      std::string body = num(d - 1, c);
      scope_.pop_back();
      return paren(v + " := " + init + "; " + body);
    }
    // With `-` the result depends on the order of the items and on whether an initial value is
    // given, so both are visible in the answer.
    case 15: return "$reduce(" + num_array(d - 1, c) + ", function($a, $b) { $a " + one_of(std::vector<std::string>{"+", "*", "-"}) + " $b }" +
                    (chance(0.3) ? ", " + number_literal() : "") + ")";
    default:
      // Only used at the top, because `items` is a field of the document root and not of an item.
      // The predicate is built for Item, since the filter makes each item the context.
      if (c == EvalContext::Top) return "$sum(items[" + boolean(d - 1, EvalContext::Item) + "]." + one_of(std::vector<std::string>{"price", "qty", "(price * qty)"}) + ")";
      return paren(num(d - 1, c) + " ?: " + num(d - 1, c));
  }
}

std::string Generator::str(int d, EvalContext c) {
  if (d > 0 && chance(0.03)) return wrong(d, c, 's');
  if (d <= 0 || chance(0.25)) {
    if (std::string v = var('s'); !v.empty() && chance(0.5)) return v;
    switch (c) {
      case EvalContext::Item: return one_of(std::vector<std::string>{"name", "cat", "tags[0]", string_literal()});
      case EvalContext::Str: return chance(0.6) ? "$" : string_literal();
      // Some of these may find nothing: strs has 0 to 5 entries and items can have as few as 2.
      default:
        return one_of(std::vector<std::string>{string_literal(), "s", "obj.y", "items[0].name", "strs[1]", "$word",
                                              "items[2].cat"});
    }
  }
  switch (pick(18)) {
    // `&` turns a number into text, so this form also covers how numbers are printed.
    case 0: case 1: return paren(str(d - 1, c) + " & " + (chance(0.5) ? str(d - 1, c) : num(d - 1, c)));
    case 2: return "$string(" + (chance(0.7) ? num(d - 1, c) : any(d - 1, c)) + ")";
    case 3: return one_of(std::vector<std::string>{"$uppercase", "$lowercase", "$trim"}) + "(" + str(d - 1, c) + ")";
    // The start runs from -3 to 3, where a negative one counts from the end of the string, and the
    // optional length from 0 to 4.
    case 4: return "$substring(" + str(d - 1, c) + ", " + std::to_string(pick(7) - 3) +
                   (chance(0.5) ? ", " + std::to_string(pick(5)) : "") + ")";
    case 5: return one_of(std::vector<std::string>{"$substringBefore", "$substringAfter"}) + "(" + str(d - 1, c) + ", " +
                   one_of(std::vector<std::string>{"\"a\"", "\",\"", "\" \"", "\"\""}) + ")";
    case 6: return "$join(" + str_array(d - 1, c) + (chance(0.6) ? ", " + one_of(std::vector<std::string>{"\",\"", "\"-\"", "\"\""}) : "") + ")";
    // The width runs from -6 to 6; a negative one pads on the left.
    case 7: return "$pad(" + str(d - 1, c) + ", " + std::to_string(pick(13) - 6) + (chance(0.5) ? ", \"*\"" : "") + ")";
    // The empty pattern among these is an error in the language, not a match at every position.
    case 8: return "$replace(" + str(d - 1, c) + ", " + one_of(std::vector<std::string>{"\"a\"", "/[aeiou]/", "/(an)+/i", "\"\""}) + ", " +
                   one_of(std::vector<std::string>{"\"_\"", "\"<$0>\"", "\"\""}) + ")";
    case 9: return "$formatNumber(" + num(d - 1, c) + ", " + one_of(std::vector<std::string>{"\"#,##0.00\"", "\"0.0\"", "\"000\"", "\"#.###e0\"", "\"0%\""}) + ")";
    // Rounding, $abs and the remainder give a whole number from 0 to 999999999, and the bases
    // listed are within the allowed 2 to 36. more() has a form with bases outside that range.
    case 10: return "$formatBase($round($abs(" + num(d - 1, c) + ")) % 1000000000, " + one_of(std::vector<std::string>{"2", "16", "36", "7"}) + ")";
    case 11: return paren(boolean(d - 1, c) + " ? " + str(d - 1, c) + " : " + str(d - 1, c));
    case 12: return "$string(" + (chance(0.5) ? object(d - 1, c) : num_array(d - 1, c)) + ")";
    case 13: return "$type(" + any(d - 1, c) + ")";
    case 14: return "$base64encode(" + str(d - 1, c) + ")";
    case 15: return "$lookup(" + object(d - 1, c) + ", " + one_of(std::vector<std::string>{"\"name\"", "\"cat\"", "\"a\"", "\"y\""}) + ")";
    case 16: return "$formatInteger($round($abs(" + num(d - 1, c) + ")), " + one_of(std::vector<std::string>{"\"w\"", "\"I\"", "\"000\"", "\"#,##0\""}) + ")";
    default: return paren(str(d - 1, c) + " ?? " + str(d - 1, c));
  }
}

std::string Generator::boolean(int d, EvalContext c) {
  if (d > 0 && chance(0.02)) return wrong(d, c, 'b');
  if (d <= 0 || chance(0.15)) {
    switch (c) {
      case EvalContext::Item: return one_of(std::vector<std::string>{"active", "price > " + number_literal(), "cat = \"" + one_of(kCats) + "\"", "$exists(dims)"});
      case EvalContext::Num: return "$ > " + number_literal();
      // At the root, `nil` is a field holding null and so exists, while `missing` does not; the
      // two $exists calls give true and false.
      default: return one_of(std::vector<std::string>{"b", "true", "false", "$exists(nil)", "$exists(missing)"});
    }
  }
  switch (pick(11)) {
    case 0: case 1: {
      static const std::vector<std::string> ops = {"=", "!=", "<", "<=", ">", ">="};
      return paren(num(d - 1, c) + " " + one_of(ops) + " " + num(d - 1, c));
    }
    case 2: return paren(str(d - 1, c) + " " + one_of(std::vector<std::string>{"=", "!=", "<", ">="}) + " " + str(d - 1, c));
    case 3: return paren(boolean(d - 1, c) + (chance(0.5) ? " and " : " or ") + boolean(d - 1, c));
    case 4: return "$not(" + boolean(d - 1, c) + ")";
    case 5: return "$exists(" + any(d - 1, c) + ")";
    case 6: return paren(num(d - 1, c) + " in " + num_array(d - 1, c));
    case 7: return "$contains(" + str(d - 1, c) + ", " + one_of(std::vector<std::string>{"\"a\"", "/^[A-Z]/", "\"\""}) + ")";
    case 8: return "$boolean(" + any(d - 1, c) + ")";
    // `=` accepts operands of different kinds and is just false for them, unlike `<`, which raises
    // an error.
    case 9: return paren(any(d - 1, c) + " = " + any(d - 1, c));
    default: return paren(str(d - 1, c) + " in " + str_array(d - 1, c));
  }
}

std::string Generator::num_array(int d, EvalContext c) {
  if (d > 0 && chance(0.03)) return wrong(d, c, 'a');
  if (d <= 0 || chance(0.2)) {
    if (std::string v = var('a'); !v.empty() && chance(0.5)) return v;
    // These hold one item's own fields; a name such as `nums` would find nothing inside an item.
    if (c == EvalContext::Item) return one_of(std::vector<std::string>{"[price, qty]", "[dims.w, dims.h]", "[id]"});
    return one_of(std::vector<std::string>{"nums", "items.price", "items.qty", "[1, 2, 3]", "empty", "matrix[0]",
                                          "[1..5]", "items.dims.w", "matrix.$"});
  }
  switch (pick(16)) {
    // A predicate runs with each element as its context, so the inner builder gets Item here and
    // Num in the next case, whatever c is outside.
    case 0: return "items[" + boolean(d - 1, EvalContext::Item) + "]." + one_of(std::vector<std::string>{"price", "qty", "id"});
    case 1: return "nums[" + boolean(d - 1, EvalContext::Num) + "]";
    case 2: {
      std::string v = fresh();
      scope_.push_back({v, 'n'});
      // The body still gets c, because a lambda receives its argument by name and leaves `$`
      // alone. The variable is popped before the array argument is built, so that argument cannot
      // name a variable that exists only inside the function.
      std::string body = num(d - 1, c);
      scope_.pop_back();
      return "$map(" + num_array(d - 1, c) + ", function(" + v + ") { " + body + " })";
    }
    case 3: {
      std::string v = fresh();
      scope_.push_back({v, 'n'});
      std::string body = boolean(d - 1, c);
      scope_.pop_back();
      return "$filter(" + num_array(d - 1, c) + ", function(" + v + ") { " + body + " })";
    }
    // A comparator that returns true puts the left value after the right one, so `$l < $r` sorts
    // in descending order, the opposite of the default.
    case 4: return "$sort(" + num_array(d - 1, c) + (chance(0.4) ? ", function($l, $r) { $l < $r })" : ")");
    case 5: return one_of(std::vector<std::string>{"$reverse", "$distinct"}) + "(" + num_array(d - 1, c) + ")";
    case 6: return "$append(" + num_array(d - 1, c) + ", " + (chance(0.7) ? num_array(d - 1, c) : num(d - 1, c)) + ")";
    case 7: return "[" + num(d - 1, c) + ", " + num(d - 1, c) + (chance(0.5) ? ", " + num(d - 1, c) : "") + "]";
    // The range starts at -1 to 2 and ends at 0 to 7. A start above the end, as in `[2..0]`, is an
    // empty array.
    case 8: return "[" + std::to_string(pick(4) - 1) + ".." + std::to_string(pick(8)) + "]";
    // `>` means descending; id is unique within a document, so `qty, >id` leaves no ties.
    case 9: return "items^(" + one_of(std::vector<std::string>{"price", ">price", "qty, >id", "<name"}) + ")." + one_of(std::vector<std::string>{"id", "qty"});
    // Without parentheses the predicate belongs to the last step of a path: `items.price[0]` takes
    // the first price of each item, not the first of all prices.
    case 10: return num_array(d - 1, c) + "[" + one_of(std::vector<std::string>{"0", "-1", "[0..1]", "$ > 2", "1"}) + "]";
    case 11: return "items.(" + num(d - 1, EvalContext::Item) + ")";
    case 12: return "items#$i[$i " + one_of(std::vector<std::string>{"<", ">=", "!="}) + " " + std::to_string(pick(4)) + "].id";
    // The parentheses make the whole array one step, so the map applies to any form num_array()
    // returns.
    case 13: return paren(num_array(d - 1, c)) + ".($ * 2)";
    // The fixed name `$v` cannot clash with one from fresh(), which has digits after the letter,
    // as in `$v0`.
    case 14: return "$map(items, function($v, $i) { $v.qty + $i })";
    default: return "$sort(" + num_array(d - 1, c) + ")[[0.." + std::to_string(pick(3)) + "]]";
  }
}

std::string Generator::str_array(int d, EvalContext c) {
  if (d > 0 && chance(0.03)) return wrong(d, c, 'a');
  if (d <= 0 || chance(0.25)) {
    if (c == EvalContext::Item) return one_of(std::vector<std::string>{"tags", "[name, cat]"});
    return one_of(std::vector<std::string>{"strs", "items.name", "items.cat", "items.tags", "[\"x\", \"y\"]", "$keys(obj)"});
  }
  switch (pick(10)) {
    case 0: return "items[" + boolean(d - 1, EvalContext::Item) + "]." + one_of(std::vector<std::string>{"name", "cat", "tags"});
    case 1: return "$split(" + str(d - 1, c) + ", " + one_of(std::vector<std::string>{"\",\"", "\" \"", "\"\"", "/[ab]/"}) + ")";
    case 2: {
      std::string v = fresh();
      // Pushed as 's', so the body's str() leaves can pick it up.
      scope_.push_back({v, 's'});
      std::string body = str(d - 1, c);
      scope_.pop_back();
      return "$map(" + str_array(d - 1, c) + ", function(" + v + ") { " + body + " })";
    }
    case 3: return "$sort(" + str_array(d - 1, c) + ")";
    case 4: return "$distinct(" + str_array(d - 1, c) + ")";
    case 5: return "$keys(" + object(d - 1, c) + ")";
    case 6: {
      // a consistent order (fields every item has): the result of an inconsistent one depends on the sort algorithm
      std::string f = one_of(std::vector<std::string>{"id", "cat"});
      // There are only three categories, so with more than three items a sort on cat is sure to
      // have ties; a sort on id has none.
      return "$sort(items, function($l, $r) { $l." + f + (chance(0.5) ? " > $r." : " < $r.") + f + " }).name";
    }
    case 7: return "$each(obj, function($v, $k) { $k & \"=\" & $string($v) })";
    case 8: return "strs[" + boolean(d - 1, EvalContext::Str) + "]";
    // $zip gives arrays that pair a string with a number; $string turns each pair into text, so
    // the result is still an array of strings.
    default: return "$zip(" + str_array(d - 1, c) + ", " + num_array(d - 1, c) + ").$string($)";
  }
}

// Every form yields items of the document or a selection of them, so callers can append item
// fields such as `.price`.
std::string Generator::item_array(int d, EvalContext c) {
  if (d <= 0 || chance(0.3)) return "items";
  switch (pick(6)) {
    case 0: return "items[" + boolean(d - 1, EvalContext::Item) + "]";
    case 1: {
      std::string v = fresh();
      scope_.push_back({v, 'o'});
      // A null price makes this comparison fail, while an absent one just drops the item.
      std::string body = v + "." + one_of(std::vector<std::string>{"price", "qty"}) + " > " + number_literal();
      scope_.pop_back();
      return "$filter(items, function(" + v + ") { " + body + " })";
    }
    case 2: return "items^(" + one_of(std::vector<std::string>{"price", ">qty", "cat, >price", "name"}) + ")";
    case 3: return "$sort(" + item_array(d - 1, c) + ", function($l, $r) { $l.id < $r.id })";
    case 4: return "items[[0.." + std::to_string(pick(4)) + "]]";
    // The range can reach past the last item; positions that do not exist select nothing.
    default: return "$reverse(items)";
  }
}

std::string Generator::object(int d, EvalContext c) {
  if (d <= 0 || chance(0.2)) return one_of(std::vector<std::string>{"obj", "items[0]", "{\"a\": 1, \"b\": \"x\"}", "obj.z", "{}"});
  switch (pick(10)) {
    // Items with the same key fall into one group, over which the value is computed. For the
    // computed key a qty of 7 gives `q1`, and an item without qty gives plain `q`, since an
    // undefined operand of `&` counts as empty text.
    case 0: return item_array(d - 1, c) + "{" + one_of(std::vector<std::string>{"cat", "name", "\"q\" & $string(qty % 3)"}) + ": " +
                   one_of(std::vector<std::string>{"$sum(price)", "$count($)", "name", "$max(qty)", "[id]", "$join(name, \"/\")"}) + "}";
    // `k` is not in kWords, so the two keys cannot be equal; a new word `k` would make this form
    // fail at times.
    case 1: return "{" + string_literal() + ": " + any(d - 1, c) + ", \"k\": " + num(d - 1, c) + "}";
    case 2: return "$merge([" + object(d - 1, c) + ", " + object(d - 1, c) + "])";
    // On the document root this keeps only x, as y is a string and z an object.
    case 3: return "$sift(obj, function($v) { $type($v) = \"number\" })";
    case 4: return "{\"total\": " + num(d - 1, c) + ", \"names\": " + str_array(d - 1, c) + "}";
    case 5: return "items{cat: {\"n\": $count($), \"q\": $sum(qty)}}";
    case 6: return "$spread(" + object(d - 1, c) + ")[0]";
    // The parentheses let `[0]` take the first of all the objects instead of the first within each
    // step.
    case 7: return "(items.{name: price})[0]";
    case 8: return "{\"a\": " + num(d - 1, c) + "} ~> $merge";
    default: return "$each(obj, function($v, $k) { {$k: $type($v)} }) ~> $merge";
  }
}

// First of a chain of rarer forms: numbers without a case go to default. Here 6 of 30 go on to
// more(), there 8 of 32 to rare(), and there 6 of 32 to odd(), so under 1% of the calls get that
// far. A case added in a gap takes its share from the next function. The chain passes d on
// unchanged; only operands get d - 1.
std::string Generator::extra(int d, EvalContext c) {
  switch (pick(30)) {
    case 0: return "obj ~> |$|{\"added\": " + num(d - 1, c) + "}|";
    case 1: return "items ~> |$|{\"total\": price * qty}, [\"tags\", \"dims\"]|";
    case 2: return "$match(" + str(d - 1, c) + ", " + one_of(std::vector<std::string>{"/[aeiou]/", "/(a)(n)?/", "/^\\w+/", "/x/i"}) + ")";
    // The `?` leaves the first argument open, which makes a new function that is called at once
    // with the string.
    case 3: return "$substring(?, 0, 2)(" + str(d - 1, c) + ")";
    case 4: return str(d - 1, c) + " ~> $uppercase ~> $substring(0, " + std::to_string(pick(4)) + ")";
    // The inner function must still see `$x` after the outer one has returned; with 2 and 3 the
    // result is 5.
    case 5: return "($f := function($x) { function($y) { $x + $y } }; $f(" + num(d - 1, c) + ")(" + num(d - 1, c) + "))";
    // At most 11! = 39916800, which a double holds exactly.
    case 6: return "($fact := function($n) { $n <= 1 ? 1 : $n * $fact($n - 1) }; $fact(" + std::to_string(pick(12)) + "))";
    // `w` is read from dims and `%` steps back to the item that holds it, where price is.
    case 7: return "items.dims.(w + %.price)";
    case 8: return "items.tags.{\"tag\": $, \"owner\": %.name}";
    case 9: return "items@$i.tags@$t.{\"i\": $i.id, \"t\": $t}";
    case 10: return one_of(std::vector<std::string>{"**.w", "obj.*", "*.x", "**[k]", "items.*[0]"});
    case 11: return "$fromMillis(" + std::to_string(pick(2000)) + "000000" + one_of(std::vector<std::string>{"", ", \"[Y0001]-[M01]-[D01]\"", ", \"[H01]:[m01] [FNn]\""}) + ")";
    // Months 1 to 9, days 10 to 19 and hours 0 to 9, so the date exists whatever is drawn.
    case 12: return "$toMillis(\"2020-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)) + "T0" + std::to_string(pick(10)) + ":00:00Z\")";
    case 13: return "$split(" + str(d - 1, c) + ", " + one_of(std::vector<std::string>{"\",\"", "\"\"", "\"a\""}) + ", " + std::to_string(pick(3)) + ")";
    case 14: return one_of(std::vector<std::string>{"$sum(strs)", "$keys(items)", "$single(nums)", "$single(items[id = 1])", "$assert(b, \"no\")",
                                                   "$error(\"boom\")", "$distinct(items.dims)", "$sort(items.name)", "items^(dims)"});
    // `s` is a document string, so the text evaluated may be a word that does not parse or that
    // names nothing.
    case 15: return "$eval(" + one_of(std::vector<std::string>{"\"1 + 2\"", "s", "\"[1,2,3].$string()\"", "\"n * 2\""}) + (chance(0.5) ? ", obj" : "") + ")";
    // Limits of number printing and rounding. 0.1 + 0.2 prints as 0.3 after rounding to 15 digits,
    // while whole numbers beyond 2^53 are printed without that rounding.
    case 16: return one_of(std::vector<std::string>{"$string(0.1 + 0.2)", "1e21 + 1", "$string(1e21)", "-0", "$round(2.5)", "$round(-3.5)", "$round(1.005, 2)",
                                                   "$string(1e-7)", "$number(\"0x1F\")", "$number(\"1e3\")", "$number(\" 12 \")", "$string(123456789012345678)",
                                                   "$formatNumber(1234.5678, \"#,###.0\")", "$string(-0.0000001)", "$string(100000000000000000000000)", "0.1 * 3"});
    case 17: return paren(any(d - 1, c) + " = " + any(d - 1, c));
    case 18: return "$reverse(" + one_of(std::vector<std::string>{"s", "strs", "items.name"}) + ")";
    case 19: return "$each(items[0], function($v, $k) { $k & \":\" & $type($v) })";
    case 20: return "items[" + boolean(d - 1, EvalContext::Item) + "]#$p.{\"p\": $p, \"n\": name}";
    case 21: return "$zip(nums, strs, [1, 2])";
    case 22: return "$length(" + str(d - 1, c) + ") & \"/\" & $uppercase(" + str(d - 1, c) + ")";
    case 23: return "items{cat: $}.*.id";
    default: return more(d, c);
  }
}

// Array flattening, singletons, mixed-type comparisons and less common function arguments.
std::string Generator::more(int d, EvalContext c) {
  switch (pick(32)) {
    case 0: return one_of(std::vector<std::string>{"[1, [2, [3]]]", "[[1]]", "[[]]", "[items[0].tags]", "items[0].tags[]", "items.tags[]",
                                                  "items[0].[id]", "[items.id][0]", "items[].id", "$.items[0].dims.*"});
    case 1: return "items." + one_of(std::vector<std::string>{"tags[0]", "tags[-1]", "tags[[0,1]]", "[tags]", "tags[]"});
    case 2: return paren(any(d - 1, c) + " " + one_of(std::vector<std::string>{"<", ">=", "!="}) + " " + any(d - 1, c));
    case 3: return paren(any(d - 1, c) + " & " + any(d - 1, c));
    case 4: return paren(any(d - 1, c) + one_of(std::vector<std::string>{" and ", " or "}) + any(d - 1, c));
    case 5: return "$split(" + str(d - 1, c) + ", /" + one_of(std::vector<std::string>{"[, ]", "$", "a*", "^", ",?$"}) + "/" + (chance(0.5) ? ", " + std::to_string(pick(3)) : "") + ")";
    // Groups count from 0, so groups[1] is the character after the `a`. In `mango` the match is
    // `an`, its replacement `Nan`, and the result `mNango`.
    case 6: return "$replace(" + str(d - 1, c) + ", /(a)(.)/, function($m) { $uppercase($m.groups[1]) & $m.match })";
    // 1 and 37 lie just outside the allowed bases and give errors. There is no $abs or $round
    // here, so negative and fractional numbers get through too.
    case 7: return "$formatBase(" + num(d - 1, c) + " % 1000000000, " + one_of(std::vector<std::string>{"1", "37", "2", "10"}) + ")";
    case 8: return "$pad(" + str(d - 1, c) + ", " + std::to_string(pick(15) - 7) + ", \"ab\")";
    case 9: return "$substring(" + str(d - 1, c) + ", " + std::to_string(pick(9) - 4) + ", " + std::to_string(pick(9) - 4) + ")";
    case 10: return "$round(" + num(d - 1, c) + ", " + std::to_string(pick(5) - 2) + ")";
    case 11: return "$power(" + num(d - 1, c) + ", " + one_of(std::vector<std::string>{"0.5", "-1", "-2", "1.5"}) + ")";
    case 12: return "$formatNumber(" + num(d - 1, c) + ", " + one_of(std::vector<std::string>{"\"#,##0.##\"", "\"0.00e0\"", "\"#0%\"", "\"00.0\u2030\"", "\"#;(#)\"", "\"0,000.0\""}) + ")";
    case 13: return "$fromMillis(" + std::to_string(pick(4000)) + "00000000, " + one_of(std::vector<std::string>{"\"[FNn], [D1o] [MNn] [Y]\"", "\"[h]:[m01] [P]\"", "\"[Y0001]-[d]\"", "\"[W]\"", "\"[Y,2]\""}) + ")";
    case 14: return "$number(" + one_of(std::vector<std::string>{"\"-0.5e2\"", "\"+1\"", "\".5\"", "\"1.\"", "\"Infinity\"", "\"0b101\"", "\"\"", "true", "null", "\"  7\""}) + ")";
    // One value for each rule of truth: zero, empty and non-empty strings, arrays by their
    // members, objects, null, a function and a name that finds nothing.
    case 15: return "$boolean(" + one_of(std::vector<std::string>{"0", "\"\"", "\"0\"", "[]", "[0]", "[0, 1]", "{}", "{\"a\": 0}", "null", "[[]]", "function() {1}", "missing"}) + ")";
    case 16: return "$distinct(" + one_of(std::vector<std::string>{"items.dims", "[obj, obj]", "[1, \"1\", 1, [1], [1]]", "items.cat", "[null, null]"}) + ")";
    case 17: return "$each(" + object(d - 1, c) + ", function($v) { $type($v) })";
    case 18: return "$sift(items[0], function($v, $k) { $k ~> $contains(\"a\") })";
    case 19: return "$$.items[0]." + one_of(std::vector<std::string>{"name", "dims.w"}) + " ? " + any(d - 1, c);
    // The parentheses apply the predicate to the whole result, whatever path the operand ends in.
    case 20: return "$append(" + any(d - 1, c) + ", " + any(d - 1, c) + ")";
    case 21: return "$join(" + one_of(std::vector<std::string>{"[]", "\"x\"", "[1, 2]", "items.tags", "strs"}) + ")";
    case 22: return "(" + any(d - 1, c) + ")[" + one_of(std::vector<std::string>{"0", "-1", "$ = 1", "true", "false", "\"a\"", "[0, -1]"}) + "]";
    case 23: return "$keys(" + one_of(std::vector<std::string>{"items", "[obj, {\"q\": 1}]", "nums", "\"s\"", "obj.z.deep"}) + ")";
    default: return rare(d, c);
  }
}

// Joins, parents, operators on odd operands, argument counts and less common syntax.
std::string Generator::rare(int d, EvalContext c) {
  switch (pick(32)) {
    // A self-join within each category. `$i.id < $j.id` leaves out an item paired with itself and
    // gives each pair once, not in both orders.
    case 0: return "items@$i.items@$j[$i.cat = $j.cat and $i.id < $j.id].{\"i\": $i.id, \"j\": $j.id}";
    case 1: return "items#$p[$p > 0].tags#$q.{\"p\": $p, \"q\": $q, \"t\": $}";
    case 2: return "items.tags.(% .id & \":\" & $)";
    // The first `%` goes from dims to its item, the second from the item to the root, where n is.
    case 3: return "items.dims.%.%.n";
    case 4: return "$map(nums, function($v, $i, $a) { $v + $i + $count($a) })";
    // $map passes the index and the whole array as second and third arguments when the function
    // takes them.
    case 5: return "$filter(items, function($v, $i) { $i % 2 = 0 }).id";
    case 6: return "$reduce(items, function($acc, $v, $i, $a) { $acc + $v.id * $i + $count($a) }, 0)";
    case 7: return "$single(items, function($v) { $v.id = " + std::to_string(1 + pick(3)) + " }).id";
    // The id wanted is 1 to 3, but a document may have only two items; $single raises an error
    // when nothing matches.
    case 8: return "`" + one_of(std::vector<std::string>{"items", "obj", "n"}) + "` /* note */ " + one_of(std::vector<std::string>{".id", ".x", ""});
    case 9: return one_of(std::vector<std::string>{"1e2 + 1E-1", "-items.id", "-nums", "-\"a\"", "[1..2.5]", "[\"a\"..2]", "[1..-1]", "[3..1]", "[1, 2][-3]"});
    case 10: return "{" + one_of(std::vector<std::string>{"1", "true", "null", "n", "s"}) + ": 1}";
    case 11: return "items{cat: id, cat & \"x\": name}";
    case 12: return "items{cat: id, \"a\": 1}";
    // Fails when some item has category `a`: two different key expressions then give the same key,
    // which the language forbids. The case before it avoids this, as `a` and `ax` differ.
    case 13: return "b ? " + any(d - 1, c);
    case 14: return "(" + any(d - 1, c) + ") ?: " + string_literal();
    case 15: return "$string(" + any(d - 1, c) + ", true)";
    // 2020 is a leap year, so its day 366 is 31 December, while 30 February does not exist.
    case 16: return "$toMillis(" + one_of(std::vector<std::string>{"\"2020-02-30\"", "\"2020-01-01T00:00:00.000+05:30\"", "\"12/31/2020\", \"[M]/[D]/[Y]\"",
                                                       "\"2020-366\", \"[Y]-[d]\"", "\"nope\"", "\"1999\", \"[Y]\""}) + ")";
    case 17: return "$parseInteger(" + one_of(std::vector<std::string>{"\"12,345\", \"#,##0\"", "\"XIV\", \"I\"", "\"twenty-one\", \"w\"", "\"0x1\", \"#\"", "\"007\", \"000\""}) + ")";
    case 18: return "$contains(" + str(d - 1, c) + ", /" + one_of(std::vector<std::string>{"a.b", "^$", "\\d", "[^a-z]", "x*"}) + "/)";
    case 19: return "$match(" + str(d - 1, c) + ", /" + one_of(std::vector<std::string>{"[a-z]", "\\s", "(.)\\1", "b"}) + "/, " + std::to_string(pick(3)) + ")";
    // `$2$1` swaps the two groups and `$$` is a literal dollar sign: `ab` matched by the first
    // pattern becomes `ba$`.
    case 20: return "$replace(" + str(d - 1, c) + ", /" + one_of(std::vector<std::string>{"(\\w)(\\w)", "^", "$", "a|e"}) + "/, \"$2$1$$\"" + (chance(0.5) ? ", 1" : "") + ")";
    case 21: return "$lookup(items, " + one_of(std::vector<std::string>{"\"id\"", "\"tags\"", "\"nope\""}) + ")";
    case 22: return "$sum(" + one_of(std::vector<std::string>{"[]", "[1, [2, 3]]", "1", "[\"1\"]", "items.dims.w"}) + ")";
    case 23: return "$average(" + one_of(std::vector<std::string>{"[]", "[1, 2, [3]]", "2", "nums[$ > 1000]"}) + ")";
    case 24: return "function($x) { $x * 2 }(" + num(d - 1, c) + ")";
    // `~>` between two functions composes them: `kiwi` becomes `KIWI`, then `IWI`.
    case 25: return "($f := $uppercase; $g := $substring(?, 1); ($f ~> $g)(" + str(d - 1, c) + "))";
    default: return odd(d, c);
  }
}

// Transforms, signatures, deep recursion, escapes and pictures with options.
std::string Generator::odd(int d, EvalContext c) {
  switch (pick(20)) {
    case 0: return "items ~> |$[id > 1]|{\"big\": true}, \"dims\"|";
    case 1: return "obj ~> |z|{\"deep\": 0}|";
    case 2: return "$ ~> |items|{\"n\": $count(tags)}, [\"tags\", \"cat\"]|";
    // The signature wants a number and gives one back: 1 yields 2, and the string is refused
    // before the body runs.
    case 3: return "function($x)<n:n> { $x + 1 }(" + one_of(std::vector<std::string>{"1", "\"a\"", "[2]", "null"}) + ")";
    case 4: return "function($a, $b)<s?n:s> { $a & $string($b) }(" + one_of(std::vector<std::string>{"\"x\", 1", "1", "\"x\""}) + ")";
    // The addition waits for each inner call, so the recursion really gets 100 to 999 levels deep.
    // The next case calls itself as its last act, which lets an evaluator with tail calls run 1000
    // to 4999 rounds without nesting.
    case 5: return "($r := function($n) { $n = 0 ? 0 : 1 + $r($n - 1) }; $r(" + std::to_string(100 + pick(900)) + "))";
    case 6: return "($loop := function($n, $acc) { $n = 0 ? $acc : $loop($n - 1, $acc + $n) }; $loop(" + std::to_string(1000 + pick(4000)) + ", 0))";
    // The last text holds a surrogate pair in two escapes, which the lexer joins into one
    // character.
    case 7: return one_of(std::vector<std::string>{"\"a\\nb\"", "\"\\u00e9t\\u00e9\"", "'single \"q\"'", "\"tab\\tx\" & \"\\\\\"", "\"\\ud83d\\ude00\" & \"!\""});
    case 8: return "$formatInteger(" + std::to_string(pick(200)) + ", " + one_of(std::vector<std::string>{"\"w;o\"", "\"W\"", "\"Ww\"", "\"1;o\"", "\"a\"", "\"A\"", "\"#0\""}) + ")";
    // `undefined` is no keyword, just a name that the document lacks; it skips the picture
    // argument so that the time zone can be given alone.
    case 9: return "$fromMillis(" + std::to_string(pick(2000)) + "000000000, " + one_of(std::vector<std::string>{"undefined", "\"[Y]-[M]-[D] [H]:[m]\""}) + ", " +
                   one_of(std::vector<std::string>{"\"+0530\"", "\"-0800\"", "\"0000\""}) + ")";
    case 10: return "$toMillis(" + one_of(std::vector<std::string>{"\"2021-07-04\", \"[Y]-[M]-[D]\"", "\"04/07/2021 13:45\", \"[D]/[M]/[Y] [H]:[m]\"", "\"July 4, 2021\", \"[MNn] [D], [Y]\""}) + ")";
    case 11: return "$formatNumber(" + num(d - 1, c) + ", \"#,##0.00\", {\"decimal-separator\": \",\", \"grouping-separator\": \".\"})";
    // Categories ascend and ids descend within each, the same order as `items^(cat, >id)` in the
    // next case.
    case 12: return "$sort(items, function($l, $r) { $l.cat = $r.cat ? $l.id < $r.id : $l.cat > $r.cat }).id";
    case 13: return "items^(cat, >id).{\"c\": cat, \"i\": id}";
    case 14: return "$string(items[0], true)";
    case 15: return "$exists(" + any(d - 1, c) + ") and $not($exists(" + any(d - 1, c) + "))";
    case 16: return "$assert(" + boolean(d - 1, c) + ", \"check failed\")";
    case 17: return "$error(" + one_of(std::vector<std::string>{"\"custom\"", "", "{\"a\": 1}"}) + ")";
    case 18: return "$merge(" + one_of(std::vector<std::string>{"items", "[]", "{\"a\": 1}", "[{\"a\": 1}, [{\"b\": 2}]]", "[1]"}) + ")";
    // Three items give the strings `2`, `4` and `6`.
    default: return "[1..$count(items)].(($ * 2) & \"\")";
  }
}

// d goes on unchanged because this only chooses a kind; the builder called takes the step down.
// With d at 0 extra() is left out, since its forms do not stop at a leaf.
std::string Generator::any(int d, EvalContext c) {
  if (d > 0 && chance(0.2)) return extra(d, c);
  switch (pick(9)) {
    case 0: return num(d, c);
    case 1: return str(d, c);
    case 2: return boolean(d, c);
    case 3: return num_array(d, c);
    case 4: return str_array(d, c);
    case 5: return object(d, c);
    case 6: return item_array(d, c) + "." + one_of(std::vector<std::string>{"{\"id\": id, \"v\": price * qty}", "[name, qty]", "tags", "dims", "$keys($)"});
    case 7: return one_of(std::vector<std::string>{"missing", "nil", "empty", "obj.z.deep", "items.dims", "obj.*", "**.k", "matrix", "$"});
    default: return item_array(d, c);
  }
}

std::string Generator::expression() {
  // Variable names start again at `$v0`, and nothing from an earlier expression is left in view.
  scope_.clear();
  nextVar_ = 0;
  int depth = 1 + pick(4);
  // Fixed texts that go wrong at different stages: `1 +` does not parse, while `1/0` and
  // `$power(10, 400)` parse and then leave the range of finite numbers. They bypass the builders,
  // so the depth drawn above has no effect on them.
  if (chance(0.05)) return one_of(std::vector<std::string>{"$nosuch(1)", "items.name.(", "1 +", "[1, 2", "$string(1, 2, 3)", "\"a\" + 1",
                                                          "$sum(\"a\")", "items[", "{\"a\": 1}.a.b.c", "$x := ", "items.{\"a\"}", "-\"a\"",
                                                          "$number(\"12x\")", "$substring(1, 2)", "$power(10, 400)", "1/0", "$sort([1, \"a\"])"});
  return any(depth, EvalContext::Top);
}

}  // namespace qv::jsonata::oracle
