#pragma once
// Values bound to positional parameters: NULL, 64-bit INTEGER, TEXT and BLOB. Texts and bytes are
// copied into the statement when bound.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sql {

using Bytes = std::vector<std::uint8_t>;

class Param {
 public:
  enum class Kind : std::uint8_t { Null, Integer, Text, Blob };

  Param() = default;  // NULL
  Param(std::nullopt_t) {}
  Param(std::string_view s) : kind_(Kind::Text), text_(s) {}
  Param(const std::string& s) : kind_(Kind::Text), text_(s) {}
  Param(const char* s) : kind_(Kind::Text), text_(s) {}
  Param(std::int64_t v) : kind_(Kind::Integer), int_(v) {}
  Param(int v) : kind_(Kind::Integer), int_(v) {}
  Param(std::uint32_t v) : kind_(Kind::Integer), int_(static_cast<std::int64_t>(v)) {}
  Param(bool v) : kind_(Kind::Integer), int_(v ? 1 : 0) {}
  Param(std::span<const std::uint8_t> b) : kind_(Kind::Blob), blob_(b) {}
  Param(const Bytes& b) : kind_(Kind::Blob), blob_(b.data(), b.size()) {}
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return int_; }
  std::string_view text() const { return text_; }
  std::span<const std::uint8_t> blob() const { return blob_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  std::string_view text_;
  std::span<const std::uint8_t> blob_;
};

// The values of one operation; value i binds to ?i. A view: the caller's values outlive the call.
class Params {
 public:
  Params() = default;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
  // The list lives until the end of the call's full expression, which is as long as a view lives.
  Params(std::initializer_list<Param> list) : data_(list.begin()), size_(list.size()) {}
#pragma GCC diagnostic pop
  Params(const std::vector<Param>& list) : data_(list.data()), size_(list.size()) {}
  const Param* begin() const { return data_; }
  const Param* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }

 private:
  const Param* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv::sql
