#pragma once
// A streaming XML reader for checking documents (SVG assets): events in document order, attributes read
// one at a time on request, no tree. Its rules:
// - an end tag must name the open element (white space after the name is ignored); an end tag with no
//   open element is a syntax error; the end of input with elements still open is not (the caller decides);
// - "&" in character data must begin a complete reference ending in ";", which is reported as an event
//   of its own; "]]>" may not appear in it; "--" inside a comment is allowed;
// - "<a/>" is one event (kEmptyTag); attributes need "=" and a single- or double-quoted value, are
//   separated by white space, and a name repeated within one tag is a syntax error;
// - attribute values are normalised (tab, line feed and carriage return become spaces; the five predefined
//   entities and numeric character references are replaced); any other reference is an error.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace qv::xml {

struct SyntaxError {
  std::string text;  // names the byte offset of the fault
};

enum class EventKind {
  kStartTag,  // name set; attributes follow through next_attribute()
  kEndTag,
  kText,
  kCData,
  kComment,
  kDeclaration,  // <?xml ...?>
  kProcessingInstruction,
  kDoctype,
  kReference,  // an entity or character reference in character data
  kEnd,
};

struct Event {
  EventKind kind = EventKind::kEnd;
  std::string_view name;  // tags: the element name as written; kReference: the reference text
};

struct Attribute {
  std::string_view name;
  std::string value;  // normalised
};

class PullReader {
 public:
  explicit PullReader(std::string_view text) : text_(text) {}

  // The next event. After kStartTag, the attributes not yet read are read (and checked) first.
  qv::Result<Event, SyntaxError> next();
  // The next attribute of the current start tag, or nothing at the end of the tag.
  qv::Result<std::optional<Attribute>, SyntaxError> next_attribute();
  // After next_attribute() gave nothing: whether the tag was an empty-element tag ("/>").
  bool tag_was_empty() const { return tag_empty_; }
  size_t depth() const { return open_.size(); }

 private:
  qv::Result<Event, SyntaxError> read_markup();
  qv::Result<void, SyntaxError> finish_tag();
  SyntaxError error(std::string what, size_t at) const;
  bool at_end() const { return pos_ >= text_.size(); }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool in_tag_ = false;     // attributes of a start tag are pending
  bool tag_empty_ = false;
  std::string_view tag_name_;
  std::vector<std::string_view> tag_attribute_names_;
};

}  // namespace qv::xml
