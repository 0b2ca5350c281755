#pragma once
// A value of one of many record types, chosen by index, held in one allocation: the form of a core
// request and of a core reply. A std::variant of a hundred and forty types costs quadratic type
// names and a heavy build; this holder is driven by a table of plain functions per type instead.
//
// A type T held by a OneOf<D> has `static constexpr std::size_t kIndex`; D gives
// `static const BoxOps& ops(std::size_t index)` and `static constexpr std::size_t kCount`.

#include <cstddef>
#include <utility>

#include "contract/codec/describe.h"

namespace qv::core_request {

struct BoxOps {
  void* (*make)();
  void* (*clone)(const void*);
  void (*destroy)(void*);
  bool (*equal)(const void*, const void*);
};

template <class T>
inline constexpr BoxOps kBoxOps = {
    []() -> void* { return new T(); },
    [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); },
    [](void* p) { delete static_cast<T*>(p); },
    [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); },
};

template <class D>
class OneOf {
 public:
  // The alternative of index 0 with its default fields.
  OneOf() : index_(0), body_(D::ops(0).make()) {}
  template <class T>
    requires requires { T::kIndex; }
  OneOf(T value) : index_(T::kIndex), body_(new T(std::move(value))) {}  // NOLINT: implicit on purpose
  OneOf(const OneOf& o) : index_(o.index_), body_(D::ops(o.index_).clone(o.body_)) {}
  OneOf(OneOf&& o) noexcept : index_(o.index_), body_(std::exchange(o.body_, nullptr)) {}
  OneOf& operator=(const OneOf& o) {
    if (this != &o) {
      OneOf copy(o);
      swap(copy);
    }
    return *this;
  }
  OneOf& operator=(OneOf&& o) noexcept {
    OneOf moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~OneOf() {
    if (body_) D::ops(index_).destroy(body_);
  }
  void swap(OneOf& o) noexcept {
    std::swap(index_, o.index_);
    std::swap(body_, o.body_);
  }

  std::size_t index() const { return index_; }
  template <class T>
  bool holds() const {
    return index_ == T::kIndex && body_ != nullptr;
  }
  template <class T>
  const T* get_if() const {
    return holds<T>() ? static_cast<const T*>(body_) : nullptr;
  }
  template <class T>
  T* get_if() {
    return holds<T>() ? static_cast<T*>(body_) : nullptr;
  }
  // The held value; T must be the held type.
  template <class T>
  const T& get() const {
    return *static_cast<const T*>(body_);
  }
  template <class T>
  T& get() {
    return *static_cast<T*>(body_);
  }
  // Makes T (with its default fields) the held alternative.
  template <class T>
  T& emplace() {
    void* fresh = new T();
    if (body_) D::ops(index_).destroy(body_);
    index_ = T::kIndex;
    body_ = fresh;
    return *static_cast<T*>(fresh);
  }
  const void* raw() const { return body_; }

  friend bool operator==(const OneOf& a, const OneOf& b) {
    if (a.index_ != b.index_) return false;
    if (!a.body_ || !b.body_) return a.body_ == b.body_;
    return D::ops(a.index_).equal(a.body_, b.body_);
  }

 private:
  std::size_t index_;
  void* body_;
};

// The codec's view of one alternative of a OneOf: made, found, read and written through the
// holder, so that a union description needs no std::variant.
template <class D, class T>
constexpr codec::detail::VariantParts one_of_variant() {
  codec::detail::VariantParts p{};
  p.alt = T::kIndex;
  p.unit = false;
  p.body = &codec::desc_of<T>;
  p.emplace = [](void* obj) -> void* { return &static_cast<D*>(obj)->template emplace<T>(); };
  p.get = [](const void* obj) -> const void* { return static_cast<const D*>(obj)->raw(); };
  p.read = [](codec::Source& src, void* obj) {
    return codec::Codec<T>::read(src, static_cast<D*>(obj)->template emplace<T>());
  };
  p.write = [](codec::Emitter& out, const void* obj) {
    codec::Codec<T>::write(out, static_cast<const D*>(obj)->template get<T>());
  };
  return p;
}

// All that the holder and the codec need of one alternative, made where the alternative's record is
// described: the holder's table and the union's description then only point at it, so that the types'
// copies, comparisons, readers and writers are not all made in one source.
struct OneOfAlternative {
  BoxOps box;
  codec::detail::VariantParts variant;
};
template <class D, class T>
constexpr OneOfAlternative one_of_alternative() {
  return {kBoxOps<T>, one_of_variant<D, T>()};
}

}  // namespace qv::core_request
