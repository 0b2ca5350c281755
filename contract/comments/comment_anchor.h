#pragma once
// Where a comment points inside an app window (the anchor) and the small records it is made of. The
// core carries anchors without interpreting them; the server checks only the version. Every record
// here refuses undeclared keys; absent optional members are never written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::comments {

enum class AppCommentAnchorKind : std::uint8_t { Block, Row, Control, Text, Point };

struct AppCommentPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AppCommentPoint&) const = default;
};

// The rectangle of the commented element, in CSS pixels.
struct AppCommentRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const AppCommentRect&) const = default;
};

// The selected text with up to 32 characters before and after it.
struct AppCommentQuote {
  std::string exact;
  std::string prefix;
  std::string suffix;
  bool operator==(const AppCommentQuote&) const = default;
};

struct AppCommentElement {
  std::optional<std::string> role;
  std::string tag;
  std::optional<std::string> description;
  bool operator==(const AppCommentElement&) const = default;
};

struct AppCommentAnchor {
  std::uint32_t schema_version = 0;
  AppCommentAnchorKind kind = AppCommentAnchorKind::Block;
  std::optional<std::string> pointer;
  std::optional<std::string> normalized_type;
  std::optional<std::string> own_fingerprint;
  std::optional<std::vector<std::string>> parent_child_types;
  std::optional<std::vector<json::Value>> repeat_chain;
  std::optional<json::Value> row_identity;
  std::optional<AppCommentQuote> quote;
  std::optional<AppCommentElement> element;
  std::optional<AppCommentPoint> element_rel;
  std::optional<AppCommentPoint> frame_rel;
  std::optional<double> frame_css_width;
  std::optional<double> frame_css_height;
  std::optional<double> body_css_width;
  std::optional<double> body_css_height;
  // Every member equal; numbers as numbers (a NaN equals nothing), JSON values by value.
  bool operator==(const AppCommentAnchor&) const = default;
};

const codec::TypeDesc& qv_describe(const AppCommentAnchorKind*);
const codec::TypeDesc& qv_describe(const AppCommentPoint*);
const codec::TypeDesc& qv_describe(const AppCommentRect*);
const codec::TypeDesc& qv_describe(const AppCommentQuote*);
const codec::TypeDesc& qv_describe(const AppCommentElement*);
const codec::TypeDesc& qv_describe(const AppCommentAnchor*);

}  // namespace qv::comments
