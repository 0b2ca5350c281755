// Field values particular to a few block kinds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"
#include "contract/definition/items.h"

namespace qv::def {

// The filling children of a stack block: one child index or several. Untagged, tried in that
// order.
struct StackFill : std::variant<std::uint32_t, std::vector<std::uint32_t>> {
  using Variant = std::variant<std::uint32_t, std::vector<std::uint32_t>>;
  using Variant::Variant;
  using Variant::operator=;
};

// The address of a web view: a window state key that holds it, or the text. Untagged, tried in
// that order.
struct UrlValue : std::variant<StateRef, std::string> {
  using Variant = std::variant<StateRef, std::string>;
  using Variant::Variant;
  using Variant::operator=;
};

// What a folder block shows: the folder of a files permission, or the
// documents of a declared storage entry.
struct FolderRoot {
  enum class Kind { Permission, Entry };
  Kind kind = Kind::Permission;
  std::string id;
  bool operator==(const FolderRoot&) const = default;
};

// The columns of a table block: a list, or a reference binding that yields one.
struct TableColumns : std::variant<std::vector<Column>, Binding> {
  using Variant = std::variant<std::vector<Column>, Binding>;
  using Variant::Variant;
  using Variant::operator=;
};

const codec::TypeDesc& qv_describe(const StackFill*);
const codec::TypeDesc& qv_describe(const UrlValue*);
const codec::TypeDesc& qv_describe(const FolderRoot*);
const codec::TypeDesc& qv_describe(const TableColumns*);

}  // namespace qv::def
