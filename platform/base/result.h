#pragma once
// The one result type of the project: a value or an error, returned across every library border.
//
//   qv::Result<Config, ReadError> load(std::string_view text);
//   auto r = load(text);
//   if (!r) return qv::Err(std::move(r).error());
//   use(*r);
//
// Construction: from a T (success), from `qv::Err(e)` (failure), or `qv::Ok()` for Result<void, E>.
// Reading the wrong side is a programming error (checked by assert). Moves are as cheap as moving T or E.

#include <cassert>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

// Wraps an error so that Result<T, E> can be built from it even when T and E are the same type.
template <class E>
struct [[nodiscard]] Err {
  E error;
  explicit Err(E e) : error(std::move(e)) {}
};
template <class E>
Err(E) -> Err<E>;

struct OkTag {};
// The success of a Result<void, E>.
inline constexpr OkTag Ok() { return {}; }

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>>>
  Result(U&& v) : ok_(true) {  // NOLINT(google-explicit-constructor): success converts implicitly
    new (&value_) T(std::forward<U>(v));
  }
  template <class... A>
  explicit Result(std::in_place_t, A&&... a) : ok_(true) {
    new (&value_) T(std::forward<A>(a)...);
  }
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : ok_(false) {  // NOLINT(google-explicit-constructor)
    new (&error_) E(std::move(e.error));
  }

  Result(const Result& o) : ok_(o.ok_) {
    if (ok_) new (&value_) T(o.value_);
    else new (&error_) E(o.error_);
  }
  Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T> &&
                              std::is_nothrow_move_constructible_v<E>)
      : ok_(o.ok_) {
    if (ok_) new (&value_) T(std::move(o.value_));
    else new (&error_) E(std::move(o.error_));
  }
  Result& operator=(const Result& o) {
    if (this != &o) {
      Result copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                         std::is_nothrow_move_constructible_v<E>) {
    if (this == &o) return *this;
    if (ok_ && o.ok_) {
      value_ = std::move(o.value_);
    } else if (!ok_ && !o.ok_) {
      error_ = std::move(o.error_);
    } else {
      destroy();
      ok_ = o.ok_;
      if (ok_) new (&value_) T(std::move(o.value_));
      else new (&error_) E(std::move(o.error_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }

  T& value() & { assert(ok_); return value_; }
  const T& value() const& { assert(ok_); return value_; }
  T&& value() && { assert(ok_); return std::move(value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok_); return error_; }
  const E& error() const& { assert(!ok_); return error_; }
  E&& error() && { assert(!ok_); return std::move(error_); }

  // The value, or `fallback` on failure.
  template <class U>
  T value_or(U&& fallback) const& { return ok_ ? value_ : static_cast<T>(std::forward<U>(fallback)); }
  template <class U>
  T value_or(U&& fallback) && { return ok_ ? std::move(value_) : static_cast<T>(std::forward<U>(fallback)); }

 private:
  void destroy() noexcept {
    if (ok_) value_.~T();
    else error_.~E();
  }
  bool ok_;
  union {
    T value_;
    E error_;
  };
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result(OkTag) : ok_(true) {}  // NOLINT(google-explicit-constructor)
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : ok_(false) {  // NOLINT(google-explicit-constructor)
    new (&error_) E(std::move(e.error));
  }
  Result(const Result& o) : ok_(o.ok_) {
    if (!ok_) new (&error_) E(o.error_);
  }
  Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<E>) : ok_(o.ok_) {
    if (!ok_) new (&error_) E(std::move(o.error_));
  }
  Result& operator=(const Result& o) {
    if (this != &o) {
      Result copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept(std::is_nothrow_move_constructible_v<E>) {
    if (this == &o) return *this;
    if (!ok_ && !o.ok_) {
      error_ = std::move(o.error_);
    } else {
      destroy();
      ok_ = o.ok_;
      if (!ok_) new (&error_) E(std::move(o.error_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }

  E& error() & { assert(!ok_); return error_; }
  const E& error() const& { assert(!ok_); return error_; }
  E&& error() && { assert(!ok_); return std::move(error_); }

 private:
  void destroy() noexcept {
    if (!ok_) error_.~E();
  }
  bool ok_;
  union {
    E error_;
  };
};

// A check's answer from a search that yields the first problem it met, if any: the problem as the
// failure, or success when there was none.
template <class E>
Result<void, E> failure_if(std::optional<E> problem) {
  if (problem) return Err(std::move(*problem));
  return Ok();
}

}  // namespace qv

// Returns the error of `expr` (a Result) from the enclosing function, which returns a Result with
// an error type constructible from it; otherwise evaluates to nothing. For Result<T, E> whose value is
// wanted, use QV_TRY_ASSIGN.
#define QV_TRY(expr)                                              \
  do {                                                            \
    auto&& qv_try_result_ = (expr);                               \
    if (!qv_try_result_) return ::qv::Err(std::move(qv_try_result_).error()); \
  } while (false)

#define QV_TRY_CONCAT_INNER_(a, b) a##b
#define QV_TRY_CONCAT_(a, b) QV_TRY_CONCAT_INNER_(a, b)
// QV_TRY_ASSIGN(auto x, load(text)); declares x from the value or returns the error.
#define QV_TRY_ASSIGN(decl, expr) QV_TRY_ASSIGN_IMPL_(QV_TRY_CONCAT_(qv_try_r_, __LINE__), decl, expr)
#define QV_TRY_ASSIGN_IMPL_(tmp, decl, expr)                      \
  auto tmp = (expr);                                              \
  if (!tmp) return ::qv::Err(std::move(tmp).error());             \
  decl = std::move(tmp).value()
