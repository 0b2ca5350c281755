// The lexer: text to tokens, one at a time.
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/jsonata/failure.h"
#include "platform/jsonata/lexer.h"
#include "platform/jsonata/utf8.h"

namespace qv::jsonata::detail {

namespace {

// A quote or backtick is not listed here, so one that comes after the first character of a name
// stays part of that name.
constexpr std::string_view kOpChars = ".[]{}(),@#;:?+-*/%|=<>^&!~";

// Built at compile time and indexed by unsigned byte, so a byte above 0x7F never becomes a
// negative index. Such bytes are in neither table, which lets UTF-8 text be part of a name.
struct CharClasses {
  bool op[256] = {};
  bool ends_name[256] = {};  // an operator character or white space
  constexpr CharClasses() {
    for (char c : kOpChars) op[static_cast<unsigned char>(c)] = ends_name[static_cast<unsigned char>(c)] = true;
    // Keep this list equal to is_space: a character that ended names but was neither skipped as
    // space nor an operator would leave next() with an empty name, and it reads name[0].
    for (char c : std::string_view(" \t\n\r\v")) ends_name[static_cast<unsigned char>(c)] = true;
  }
};
constexpr CharClasses kClasses;

bool is_op_char(char c) { return kClasses.op[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'; }

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Token Lexer::next(bool prefix) {
  Token t;
  next(prefix, t);
  return t;
}

void Lexer::next(bool prefix, Token& t) {
  t.kind = TokKind::End;
  t.op = 0;
  t.text.clear();
  t.flags.clear();
  t.number = 0;
  t.position = 0;
  const size_t n = src_.size();
  for (;;) {
    while (pos_ < n && is_space(src_[pos_])) ++pos_;
    if (pos_ + 1 < n && src_[pos_] == '/' && src_[pos_ + 1] == '*') {
      size_t end = src_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) {
        pos_ = n;
        fail("S0106", static_cast<int>(n));
      }
      pos_ = end + 2;
      continue;
    }
    break;
  }
  t.start = static_cast<int>(pos_);
  if (pos_ >= n) {
    t.kind = TokKind::End;
    t.position = static_cast<int>(pos_);
    return;
  }
  char c = src_[pos_];
  if (prefix && c == '/') {
    ++pos_;
    size_t start = pos_;
    // Counts open brackets, since a slash inside them does not end the pattern: in `/[/]/` the
    // middle slash is met at depth 1, and the text becomes `[/]`.
    int depth = 0;
    while (pos_ < n) {
      char ch = src_[pos_];
      if (ch == '/' && depth == 0) {
        // An odd run of backslashes escapes the slash, an even run is escaped backslashes:
        // `/a\/b/` goes on at its second slash, `/a\\/` ends there.
        size_t bs = 0;
        while (pos_ >= bs + 1 && src_[pos_ - bs - 1] == '\\') ++bs;
        if (bs % 2 == 0) {
          t.text = std::string(src_.substr(start, pos_ - start));
          if (t.text.empty()) fail("S0301", static_cast<int>(pos_));
          ++pos_;
          size_t fs = pos_;
          while (pos_ < n && (src_[pos_] == 'i' || src_[pos_] == 'm')) ++pos_;
          t.flags = std::string(src_.substr(fs, pos_ - fs));
          t.kind = TokKind::Regex;
          t.position = static_cast<int>(pos_);
          return;
        }
      }
      bool escaped = pos_ > 0 && src_[pos_ - 1] == '\\';
      if ((ch == '(' || ch == '[' || ch == '{') && !escaped) ++depth;
      if ((ch == ')' || ch == ']' || ch == '}') && !escaped) --depth;
      ++pos_;
    }
    fail("S0302", static_cast<int>(pos_));
  }
  // two-character operators
  if (pos_ + 1 < n) {
    // Tried before the single characters, or `..` would come out as two `.` tokens.
    char d = src_[pos_ + 1];
    const char* two = nullptr;
    if (c == '.' && d == '.') two = "..";
    else if (c == ':' && d == '=') two = ":=";
    else if (c == '!' && d == '=') two = "!=";
    else if (c == '>' && d == '=') two = ">=";
    else if (c == '<' && d == '=') two = "<=";
    else if (c == '*' && d == '*') two = "**";
    else if (c == '~' && d == '>') two = "~>";
    else if (c == '?' && d == ':') two = "?:";
    else if (c == '?' && d == '?') two = "??";
    if (two) {
      pos_ += 2;
      t.kind = TokKind::Operator;
      t.text.assign(two, 2);
      t.op = op_code(t.text);
      t.position = static_cast<int>(pos_);
      return;
    }
  }
  if (is_op_char(c)) {
    ++pos_;
    t.kind = TokKind::Operator;
    t.text.assign(1, c);
    t.op = static_cast<unsigned char>(c);
    t.position = static_cast<int>(pos_);
    return;
  }
  if (c == '"' || c == '\'') {
    char quote = c;
    ++pos_;
    std::string& out = t.text;
    while (pos_ < n) {
      char ch = src_[pos_];
      if (ch == '\\') {
        ++pos_;
        if (pos_ >= n) break;
        char e = src_[pos_];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            // Reads four hex digits without moving pos_, so a failed try for a second escape
            // leaves the position as it was.
            auto read_hex = [&](size_t at, uint32_t& v) {
              if (at + 4 > n) return false;
              v = 0;
              for (size_t k = 0; k < 4; ++k) {
                int h = hex_val(src_[at + k]);
                if (h < 0) return false;
                v = v * 16 + h;
              }
              return true;
            };
            uint32_t cp;
            if (!read_hex(pos_ + 1, cp)) fail("S0104", static_cast<int>(pos_));
            // pos_ was on the `u` and is now on the last digit; the increment after the switch
            // steps past it.
            pos_ += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 6 < n + 0 && src_[pos_ + 1] == '\\' &&
                src_[pos_ + 2] == 'u') {
              uint32_t lo;
              if (read_hex(pos_ + 3, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins a surrogate pair into one code point: D83D and DE00 give 0x10000 + 0xF400
                // + 0x200 = 0x1F600. A half without its partner is passed on as it is.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                pos_ += 6;
              }
            }
            append_utf8(out, cp);
            break;
          }
          default:
            // `\'` ends up here too, even inside a single-quoted string.
            fail_token("S0103", static_cast<int>(pos_), std::string(1, e));
        }
        ++pos_;
      } else if (ch == quote) {
        ++pos_;
        t.kind = TokKind::String;
        t.position = static_cast<int>(pos_);
        return;
      } else {
        out += ch;
        ++pos_;
      }
    }
    fail("S0101", static_cast<int>(pos_));
  }
  if (c >= '0' && c <= '9') {
    size_t s = pos_;
    size_t p = pos_;
    // A leading zero is a whole integer part by itself, so `007` is read as three numbers.
    if (src_[p] == '0') {
      ++p;
    } else {
      while (p < n && src_[p] >= '0' && src_[p] <= '9') ++p;
    }
    // The dot belongs to the number only when a digit follows; `1..5` therefore gives 1, `..` and
    // 5.
    if (p + 1 < n && src_[p] == '.' && src_[p + 1] >= '0' && src_[p + 1] <= '9') {
      ++p;
      while (p < n && src_[p] >= '0' && src_[p] <= '9') ++p;
    }
    if (p < n && (src_[p] == 'e' || src_[p] == 'E')) {
      // Looks ahead with q and moves p only once an exponent digit is found, so `2em` is the
      // number 2 and the name `em`.
      size_t q = p + 1;
      if (q < n && (src_[q] == '+' || src_[q] == '-')) ++q;
      if (q < n && src_[q] >= '0' && src_[q] <= '9') {
        while (q < n && src_[q] >= '0' && src_[q] <= '9') ++q;
        p = q;
      }
    }
    t.text.assign(src_.data() + s, p - s);
    // strtod needs the terminated copy in t.text; the source view has no terminator at the token's
    // end.
    double v = std::strtod(t.text.c_str(), nullptr);
    pos_ = p;
    if (!std::isfinite(v)) fail_token("S0102", static_cast<int>(pos_), t.text);
    t.kind = TokKind::Number;
    t.number = v;
    t.position = static_cast<int>(pos_);
    return;
  }
  if (c == '`') {
    ++pos_;
    // No escapes are handled here and the result is a Name whatever it holds, so a backquoted
    // `and` or `$x` is no operator or variable.
    size_t end = src_.find('`', pos_);
    if (end == std::string_view::npos) {
      pos_ = n;
      fail("S0105", static_cast<int>(n));
    }
    t.kind = TokKind::Name;
    t.text = std::string(src_.substr(pos_, end - pos_));
    pos_ = end + 1;
    t.position = static_cast<int>(pos_);
    return;
  }
  size_t s = pos_;
  while (pos_ < n && !kClasses.ends_name[static_cast<unsigned char>(src_[pos_])]) ++pos_;
  const std::string_view name = src_.substr(s, pos_ - s);
  t.position = static_cast<int>(pos_);
  // name has at least one character, because white space and operators were dealt with above. `$`
  // alone gives a variable with empty text, `$$` one with text `$`.
  if (name[0] == '$') {
    t.kind = TokKind::Variable;
    t.text.assign(name.data() + 1, name.size() - 1);
    return;
  }
  if (name == "and" || name == "or" || name == "in") {
    t.kind = TokKind::Operator;
    t.op = op_code(name);
  } else if (name == "true" || name == "false" || name == "null") {
    t.kind = TokKind::Value;
  } else {
    t.kind = TokKind::Name;
  }
  t.text.assign(name.data(), name.size());
  return;
}

}  // namespace qv::jsonata::detail
