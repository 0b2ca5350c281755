#pragma once
// The tree source: a parsed value or buffered content, walked in place (internal to the codec).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/codec/same_key.h"
#include "platform/json/value.h"

namespace qv::codec::detail {

using json::Value;

inline void token_of(const json::Value& v, Token& t) {
  switch (v.kind()) {
    case json::Kind::Null:
      t.kind = Next::Null;
      break;
    case json::Kind::Bool:
      t.kind = Next::Bool;
      t.b = v.as_bool();
      break;
    case json::Kind::Uint:
      t.kind = Next::U64;
      t.u = v.as_uint();
      break;
    case json::Kind::Int:
      t.kind = Next::I64;
      t.i = v.as_int();
      break;
    case json::Kind::Double:
      t.kind = Next::F64;
      t.f = v.as_double();
      break;
    case json::Kind::String:
      t.kind = Next::String;
      t.s = v.as_string();
      break;
    case json::Kind::Array:
      t.kind = Next::Seq;
      break;
    case json::Kind::Object:
      t.kind = Next::Map;
      break;
  }
}

inline Next next_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return Next::Null;
    case json::Kind::Bool:
      return Next::Bool;
    case json::Kind::Uint:
      return Next::U64;
    case json::Kind::Int:
      return Next::I64;
    case json::Kind::Double:
      return Next::F64;
    case json::Kind::String:
      return Next::String;
    case json::Kind::Array:
      return Next::Seq;
    case json::Kind::Object:
      return Next::Map;
  }
  return Next::Null;
}

// A copy of `v` whose objects hold each key once: the first position, the last value.
json::Value dedup(const json::Value& v);

// A parsed value or buffered content, walked in place. A view hides the tag of an internally tagged
// union at the root: the member `hidden_key` of a root object, or the first element of a root array,
// so that the variant reads the union's own value as if it had been buffered without its tag.
class TreeSource final : public Source {
 public:
  TreeSource(Flavor flavor, const Value& root, ReadError& err) : Source(flavor, err), next_(&root) {}
  TreeSource(Flavor flavor, const Value& root, std::string_view hidden_key, ReadError& err)
      : Source(flavor, err), next_(&root), view_root_(&root), hidden_key_(hidden_key) {}

  Next peek() override { return next_ ? next_of(*next_) : Next::End; }

  bool scalar(Token& t) override {
    if (!next_) return fail("value is missing");
    token_of(*next_, t);
    if (t.kind == Next::String) last_ = t.s;
    if (t.kind != Next::Seq && t.kind != Next::Map) next_ = nullptr;
    return true;
  }

  void take_string(std::string& out) override { out.assign(last_); }

  int string_or_token(std::string& out, Token& t) override {
    if (next_ && next_->is_string()) {
      last_ = next_->as_string();
      out.assign(last_);
      next_ = nullptr;
      return 1;
    }
    if (!scalar(t)) return -1;
    return 0;
  }

  bool enter_seq(std::size_t& length) override {
    if (!next_ || !next_->is_array()) return fail("value is missing");
    const bool view = entering_view();
    auto items = next_->items();
    frames_.push_back({next_, items.data(), nullptr, items.size(), view ? std::size_t{1} : std::size_t{0}, view});
    length = items.size() - (view ? 1 : 0);
    next_ = nullptr;
    return true;
  }

  int seq_next() override {
    if (frames_.empty()) [[unlikely]] return no_container();
    Frame& f = frames_.back();
    if (f.index < f.count) {
      next_ = &f.items[f.index++];
      return 1;
    }
    frames_.pop_back();
    return 0;
  }

  bool seq_end_exact(std::size_t consumed) override {
    if (frames_.empty()) return fail("value is missing");
    Frame& f = frames_.back();
    std::size_t total = f.count;
    if (f.index < total) {
      if (f.view) --total;  // the hidden tag is not an element
      if (flavor() == Flavor::Value) return fail_invalid_length(*this, total, "fewer elements in array");
      return fail_invalid_length(*this, total,
                                 consumed == 1 ? std::string("1 element in sequence")
                                               : std::to_string(consumed) + " elements in sequence");
    }
    frames_.pop_back();
    return true;
  }

  bool enter_map(std::size_t& length) override {
    if (!next_ || !next_->is_object()) return fail("value is missing");
    const bool view = entering_view();
    auto members = next_->members();
    frames_.push_back({next_, nullptr, members.data(), members.size(), 0, view});
    length = members.size() - (view ? 1 : 0);  // a view's root holds its tag once
    next_ = nullptr;
    return true;
  }

  int map_next(std::string_view& key) override {
    if (frames_.empty()) [[unlikely]] return no_container();
    Frame& f = frames_.back();
    while (f.index < f.count) {
      const auto& m = f.members[f.index++];
      const std::string_view k = m.key();
      if (f.view && same(k, hidden_key_)) [[unlikely]] continue;
      key = k;
      next_ = &m.value;
      return 1;
    }
    frames_.pop_back();
    return 0;
  }

  bool skip() override {
    next_ = nullptr;
    return true;
  }

  const Content* take_in_place() override {
    settle_view();
    const Value* v = next_;
    next_ = nullptr;
    return v;
  }

  const Content* peek_in_place() override {
    settle_view();
    return next_;
  }

  bool buffer(Content& out) override {
    if (!next_) return fail("value is missing");
    settle_view();
    out = *next_;
    next_ = nullptr;
    return true;
  }

  bool any_value(json::Value& out) override {
    if (!next_) return fail("value is missing");
    settle_view();
    if (flavor() == Flavor::Value || unique_keys()) out = *next_;
    else out = dedup(*next_);
    next_ = nullptr;
    return true;
  }

 private:
  struct Frame {  // no initializers: the local frames are not filled in until they are pushed
    const Value* container;
    const Value* items;            // an array's elements
    const json::Member* members;   // an object's members
    std::size_t count;
    std::size_t index;
    bool view;  // the root of a view: its tag is passed over
  };

  // The open containers; the first levels are kept in place, since a source is made for every
  // variant read and every untagged try and most of them stay shallow.
  // The innermost one is kept at hand (`top_`), since every step asks for it.
  class Frames {
   public:
    Frames() = default;
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    bool empty() const { return top_ == nullptr; }
    Frame& back() { return *top_; }
    void push_back(const Frame& f) {
      if (size_ < kLocal) [[likely]] {
        top_ = &local_[size_++];
        *top_ = f;
        return;
      }
      push_more(f);
    }
    void pop_back() {
      if (size_ > kLocal) [[unlikely]] {
        pop_more();
        return;
      }
      --size_;
      top_ = size_ == 0 ? nullptr : &local_[size_ - 1];
    }

   private:
    [[gnu::noinline]] void push_more(const Frame& f) {
      more_.push_back(f);
      ++size_;
      top_ = &more_.back();
    }
    [[gnu::noinline]] void pop_more() {
      more_.pop_back();
      --size_;
      top_ = size_ > kLocal ? &more_.back() : &local_[size_ - 1];
    }
    static constexpr std::size_t kLocal = 8;
    Frame local_[kLocal];
    std::vector<Frame> more_;
    std::size_t size_ = 0;
    Frame* top_ = nullptr;
  };

  // The next element or key asked for outside any container (kept out of the stepping functions).
  [[gnu::noinline, gnu::cold]] int no_container() {
    fail("value is missing");
    return -1;
  }

  // Whether the container being entered is the root of a view (once).
  bool entering_view() {
    if (next_ != view_root_ || view_root_ == nullptr) return false;
    view_root_ = nullptr;
    return true;
  }

  // The root of a view taken whole: a copy without the tag stands in for it.
  void settle_view() {
    if (next_ != nullptr && next_ == view_root_) settle_view_root();
  }

  // The root of a view is about to be read whole: a copy without its hidden tag takes its place.
  [[gnu::noinline]] void settle_view_root() {
    view_root_ = nullptr;
    if (next_->is_array()) {
      settled_ = Value::array();
      auto items = next_->items();
      settled_.reserve(items.size() - 1);
      for (std::size_t i = 1; i < items.size(); ++i) settled_.push_back(items[i]);
    } else {
      settled_ = Value::object();
      settled_.reserve(next_->size() - 1);
      for (const auto& m : next_->members()) {
        if (m.key() != hidden_key_) settled_.append_member(m.key(), m.value);
      }
    }
    next_ = &settled_;
  }

  const Value* next_;
  Frames frames_;
  std::string_view last_;
  const Value* view_root_ = nullptr;
  std::string_view hidden_key_;
  Value settled_;
};

}  // namespace qv::codec::detail
