/*
 * Splits XML text into events, one per call, without building a tree, and checks the syntax on the
 * way. next() looks at the character at pos_ and returns a run of text, a reference or a piece of
 * markup. A start tag is returned as soon as its name is read, with in_tag_ set; its attributes
 * are then drawn one by one with next_attribute(), and next() reads through whichever the caller
 * left. When the tag closes, its name goes onto open_, against which the end tags are matched.
 * References in character data are passed on as written, while those in attribute values are
 * decoded.
 */
#include "platform/xml/pull_reader.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <cstdint>

namespace qv::xml {

namespace {

// Exactly the four characters XML counts as white space; std::isspace would also accept vertical
// tab and form feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// XML names over ASCII; every byte of a non-ASCII character is taken as a name character.
bool is_name_start(char ch) {
  // Where char is signed, bytes from 0x80 up are negative, and the last comparison would miss them
  // without this cast.
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return is_name_start(ch) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A character a numeric reference may name (XML's Char production).
bool is_xml_char(uint32_t cp) {
  // Leaves out the surrogates, 0xFFFE, 0xFFFF and most control characters. Zero is left out too,
  // which frees it to mark an entity name in reference_value().
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The body of a reference between "&" and ";": a name, "#digits" or "#xhex". Returns the code point of a
// character reference, 0 for a well-formed entity name, or nothing when malformed.
std::optional<uint32_t> reference_value(std::string_view body) {
  if (body.empty()) return std::nullopt;
  if (body[0] == '#') {
    std::string_view digits = body.substr(1);
    int base = 10;
    // Only a lower-case "x" announces hexadecimal; in "#X41" the "X" is taken for a digit and
    // refused.
    if (!digits.empty() && digits[0] == 'x') {
      digits.remove_prefix(1);
      base = 16;
    }
    // Catches "#" and "#x" with nothing after them.
    if (digits.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      // "#x41" goes 4, then 4 * 16 + 1 = 65. The limit is checked after each digit, so `v` is at
      // most 0x10FFFF before the next multiplication and cannot overflow 32 bits, however long the
      // reference.
      v = v * base + d;
      if (v > 0x10FFFF) return std::nullopt;
    }
    if (!is_xml_char(v)) return std::nullopt;
    return v;
  }
  if (!is_name_start(body[0])) return std::nullopt;
  for (char c : body) {
    if (!is_name_char(c)) return std::nullopt;
  }
  // Only the form of the name has been checked. Whether such an entity exists is for the caller to
  // decide.
  return 0;
}

}  // namespace

SyntaxError PullReader::error(std::string what, size_t at) const {
  return SyntaxError{what + " at byte " + std::to_string(at)};
}

qv::Result<Event, SyntaxError> PullReader::next() {
  // Attributes that the caller did not read are still parsed here, so a mistake in them is
  // reported and pos_ ends up behind the tag.
  if (in_tag_) QV_TRY(finish_tag());
  if (at_end()) return Event{EventKind::kEnd, {}};
  const char c = text_[pos_];
  if (c == '<') return read_markup();
  if (c == '&') {
    const size_t start = pos_;
    size_t semi = pos_ + 1;
    // The scan is bounded: a body may have up to 64 bytes, and a longer one counts as malformed.
    // It also stops at characters no reference can contain, so a stray "&" does not run on to a
    // distant ";".
    while (semi < text_.size() && semi - pos_ <= 64 && text_[semi] != ';' && text_[semi] != '<' &&
           text_[semi] != '&' && !is_space(text_[semi])) {
      ++semi;
    }
    if (semi >= text_.size() || text_[semi] != ';' || !reference_value(text_.substr(start + 1, semi - start - 1))) {
      return qv::Err(error("malformed reference in character data", start));
    }
    pos_ = semi + 1;
    // The slice includes the "&" and the ";", and is not decoded.
    return Event{EventKind::kReference, text_.substr(start, pos_ - start)};
  }
  const size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '<' && text_[pos_] != '&') ++pos_;
  const std::string_view chars = text_.substr(start, pos_ - start);
  // The sequence contains neither "<" nor "&", so it cannot be split between two runs, and
  // searching each run by itself finds it.
  if (size_t bad = chars.find("]]>"); bad != std::string_view::npos) {
    return qv::Err(error("\"]]>\" in character data", start + bad));
  }
  return Event{EventKind::kText, chars};
}

qv::Result<Event, SyntaxError> PullReader::read_markup() {
  const size_t start = pos_;
  std::string_view rest = text_.substr(pos_);
  // Returns the position just past the terminator. On failure the error names where the construct
  // began, which is more use than the end of the text.
  auto until = [&](std::string_view terminator, size_t from, std::string_view what) -> qv::Result<size_t, SyntaxError> {
    size_t end = text_.find(terminator, from);
    if (end == std::string_view::npos) return qv::Err(error("unterminated " + std::string(what), start));
    return end + terminator.size();
  };
  if (rest.starts_with("<!--")) {
    // The search starts behind the opening four bytes, so the dashes of "<!-->" cannot serve as
    // its own end.
    QV_TRY_ASSIGN(pos_, until("-->", start + 4, "comment"));
    return Event{EventKind::kComment, {}};
  }
  if (rest.starts_with("<![CDATA[")) {
    QV_TRY_ASSIGN(pos_, until("]]>", start + 9, "CDATA section"));
    return Event{EventKind::kCData, {}};
  }
  if (rest.starts_with("<!DOCTYPE")) {
    // Up to the ">" outside quotes and outside the internal subset.
    size_t p = start + 9;
    // In <!DOCTYPE a [<!ENTITY b "]>">]> the quotes hide the first "]>", the next ">" is passed
    // over because depth is 1, and the ">" after the closing bracket ends the declaration.
    int depth = 0;
    char quote = 0;
    for (; p < text_.size(); ++p) {
      const char ch = text_[p];
      if (quote != 0) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        --depth;
      } else if (ch == '>' && depth <= 0) {
        break;
      }
    }
    if (p >= text_.size()) return qv::Err(error("unterminated document type declaration", start));
    pos_ = p + 1;
    return Event{EventKind::kDoctype, {}};
  }
  // Must come after the comment, CDATA and DOCTYPE tests, as all of those begin with "<!" too.
  if (rest.starts_with("<!")) return qv::Err(error("unknown markup declaration", start));
  if (rest.starts_with("<?")) {
    size_t p = start + 2;
    while (p < text_.size() && is_name_char(text_[p])) ++p;
    std::string_view target = text_.substr(start + 2, p - start - 2);
    if (target.empty() || !is_name_start(target[0])) {
      return qv::Err(error("processing instruction without a target", start));
    }
    // The target has to end at white space or at "?>"; in "<?a+b?>" the "+" does neither.
    if (p < text_.size() && !is_space(text_[p]) && !text_.substr(p).starts_with("?>")) {
      return qv::Err(error("malformed processing instruction target", start));
    }
    QV_TRY_ASSIGN(pos_, until("?>", p, "processing instruction"));
    return Event{target == "xml" ? EventKind::kDeclaration : EventKind::kProcessingInstruction, target};
  }
  if (rest.starts_with("</")) {
    size_t p = start + 2;
    while (p < text_.size() && is_name_char(text_[p])) ++p;
    std::string_view name = text_.substr(start + 2, p - start - 2);
    while (p < text_.size() && is_space(text_[p])) ++p;
    // White space may follow the name but not come before it: "</ a>" yields an empty name and
    // then meets "a" where ">" is due.
    if (p >= text_.size() || text_[p] != '>') return qv::Err(error("malformed end tag", start));
    // Has to come before the comparison, since back() on an empty vector is undefined.
    if (open_.empty()) return qv::Err(error("end tag </" + std::string(name) + "> without an open element", start));
    if (open_.back() != name) {
      return qv::Err(error("end tag </" + std::string(name) + "> does not match <" + std::string(open_.back()) + ">",
                           start));
    }
    open_.pop_back();
    pos_ = p + 1;
    return Event{EventKind::kEndTag, name};
  }
  // A start tag or an empty-element tag.
  size_t p = start + 1;
  if (p >= text_.size() || !is_name_start(text_[p])) return qv::Err(error("invalid tag name", start));
  while (p < text_.size() && is_name_char(text_[p])) ++p;
  // Kept beyond this call because next_attribute() pushes it onto open_ once it reaches the end of
  // the tag.
  tag_name_ = text_.substr(start + 1, p - start - 1);
  pos_ = p;
  in_tag_ = true;
  tag_empty_ = false;
  // Names must be unique within one tag only, so the list starts afresh for each.
  tag_attribute_names_.clear();
  return Event{EventKind::kStartTag, tag_name_};
}

qv::Result<std::optional<Attribute>, SyntaxError> PullReader::next_attribute() {
  // Outside a tag the answer is simply "no more attributes", so an extra call after the last one
  // does no harm.
  if (!in_tag_) return std::optional<Attribute>();
  const size_t before = pos_;
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  if (at_end()) return qv::Err(error("unterminated start tag", pos_));
  if (text_[pos_] == '>' || text_.substr(pos_).starts_with("/>")) {
    // An empty-element tag is not pushed onto open_, so no end tag is expected for it. tag_empty_
    // has its final value only once this point is reached.
    tag_empty_ = text_[pos_] == '/';
    pos_ += tag_empty_ ? 2 : 1;
    in_tag_ = false;
    if (!tag_empty_) open_.push_back(tag_name_);
    return std::optional<Attribute>();
  }
  // Nothing was skipped, so this attribute touches what precedes it, as in a="1"b="2". The end of
  // the tag is tested first because it needs no space before it.
  if (pos_ == before) return qv::Err(error("missing white space before an attribute", pos_));
  const size_t name_start = pos_;
  if (!is_name_start(text_[pos_])) return qv::Err(error("invalid attribute name", pos_));
  while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
  const std::string_view name = text_.substr(name_start, pos_ - name_start);
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  if (at_end() || text_[pos_] != '=') return qv::Err(error("attribute without \"=\"", name_start));
  ++pos_;
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  if (at_end() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
    return qv::Err(error("attribute value without quotes", name_start));
  }
  // The value ends at the same kind of quote, so the other kind may occur inside it.
  const char quote = text_[pos_];
  const size_t value_start = pos_ + 1;
  const size_t value_end = text_.find(quote, value_start);
  if (value_end == std::string_view::npos) return qv::Err(error("attribute value without a closing quote", name_start));
  if (std::find(tag_attribute_names_.begin(), tag_attribute_names_.end(), name) != tag_attribute_names_.end()) {
    return qv::Err(error("attribute " + std::string(name) + " repeated", name_start));
  }
  tag_attribute_names_.push_back(name);
  pos_ = value_end + 1;
  // Normalisation.
  const std::string_view raw = text_.substr(value_start, value_end - value_start);
  Attribute attribute{name, {}};
  // Decoding does not lengthen the text: "&lt;" shrinks from four bytes to one and "&#x10000;"
  // from nine to four. One reservation is therefore enough.
  attribute.value.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char ch = raw[i];
    if (ch == '<') return qv::Err(error("\"<\" in an attribute value", value_start + i));
    // Only literal white space is replaced. A tab written as "&#9;" goes through the branch below
    // and stays a tab.
    if (ch == '\t' || ch == '\n' || ch == '\r') {
      attribute.value.push_back(' ');
    } else if (ch == '&') {
      // The search is confined to the raw value, so it cannot find a ";" beyond the closing quote.
      const size_t semi = raw.find(';', i + 1);
      std::optional<uint32_t> v;
      if (semi != std::string_view::npos) v = reference_value(raw.substr(i + 1, semi - i - 1));
      if (!v) return qv::Err(error("malformed reference in an attribute value", value_start + i));
      if (*v != 0) {
        qv::text::append_utf8(attribute.value, static_cast<char32_t>(*v));
      } else {
        const std::string_view entity = raw.substr(i + 1, semi - i - 1);
        // These five names are predefined in XML. The decoded character goes straight to the
        // result and is not examined again, so "&lt;" does not trip the test for "<" above.
        if (entity == "lt") attribute.value.push_back('<');
        else if (entity == "gt") attribute.value.push_back('>');
        else if (entity == "amp") attribute.value.push_back('&');
        else if (entity == "apos") attribute.value.push_back('\'');
        else if (entity == "quot") attribute.value.push_back('"');
        else return qv::Err(error("reference to the undeclared entity " + std::string(entity), value_start + i));
      }
      // The loop's own increment then steps past the ";".
      i = semi;
    } else {
      attribute.value.push_back(ch);
    }
  }
  return std::optional<Attribute>(std::move(attribute));
}

qv::Result<void, SyntaxError> PullReader::finish_tag() {
  // next_attribute() clears in_tag_ when it meets the end of the tag. Every other call either
  // consumes input or returns an error, which leaves this function at once, so the loop ends.
  while (in_tag_) {
    QV_TRY_ASSIGN(auto attribute, next_attribute());
    (void)attribute;
  }
  return qv::Ok();
}

}  // namespace qv::xml
