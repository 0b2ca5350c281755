#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"

namespace qv {

struct IoError;

// Replaces each "{}" of `tmpl`, in order, by the next value; values are inserted as they are.
// A placeholder without a value is left empty; extra values are ignored.
std::string fill_template(std::string_view tmpl, std::span<const std::string_view> values);

// One row of the error catalogue, as written in the table.
struct CatalogueEntry {
  std::string_view id;
  ErrorCode code;
  std::string_view message;  // template with {} placeholders
  std::string_view args;     // argument column of the row
  std::string_view details;  // detail column of the row
};

// What the generated constructors hand to build_catalogue_error: plain values without ownership, so that
// each constructor compiles to one call.
namespace catalogue_detail {

struct CatalogueArg {
  enum class Kind : std::uint8_t { Text, Int, Uint } kind;
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
};
constexpr CatalogueArg arg_text(std::string_view v) { return {CatalogueArg::Kind::Text, v, 0, 0}; }
constexpr CatalogueArg arg_int(std::int64_t v) { return {CatalogueArg::Kind::Int, {}, v, 0}; }
constexpr CatalogueArg arg_uint(std::uint64_t v) { return {CatalogueArg::Kind::Uint, {}, 0, v}; }

struct CatalogueDetail {
  enum class Kind : std::uint8_t { Skip, Text, Io, Lines, Error, ErrorDetails, Line } kind;
  std::string_view text;                   // Text: the line; Line: the template
  CatalogueArg value{};                    // Line: the value
  const IoError* io = nullptr;             // Io
  std::vector<std::string>* lines = nullptr;  // Lines (moved from)
  const CoreError* error = nullptr;        // Error, ErrorDetails
};
constexpr CatalogueDetail detail_skip() { return {CatalogueDetail::Kind::Skip, {}}; }
constexpr CatalogueDetail detail_text(std::string_view line) { return {CatalogueDetail::Kind::Text, line}; }
inline CatalogueDetail detail_io(const IoError& e) { return {CatalogueDetail::Kind::Io, {}, {}, &e}; }
inline CatalogueDetail detail_lines(std::vector<std::string>& l) {
  return {CatalogueDetail::Kind::Lines, {}, {}, nullptr, &l};
}
inline CatalogueDetail detail_error(const CoreError& e) {
  return {CatalogueDetail::Kind::Error, {}, {}, nullptr, nullptr, &e};
}
inline CatalogueDetail detail_error_details(const CoreError& e) {
  return {CatalogueDetail::Kind::ErrorDetails, {}, {}, nullptr, nullptr, &e};
}
constexpr CatalogueDetail detail_line(std::string_view tmpl, CatalogueArg value) {
  return {CatalogueDetail::Kind::Line, tmpl, value};
}

// The record of `entry` with the message's values in order and the detail lines in order.
CoreError build_catalogue_error(const CatalogueEntry& entry, std::initializer_list<CatalogueArg> args,
                                std::initializer_list<CatalogueDetail> details);

}  // namespace catalogue_detail

}  // namespace qv
