// Internal: evaluator state, functions, frames and shared helpers.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <unordered_set>

#include "platform/jsonata/ast.h"
#include "platform/jsonata/value.h"

#include "platform/jsonata/jsonata.h"

namespace qv::jsonata::detail {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) { if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed); }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
  ~Ref() { if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
 private:
  T* p_ = nullptr;
};

// Variables of one scope: the first few inline (one allocation per frame), more on the heap.
class Vars {
 public:
  void reserve(size_t) {}
  void emplace_back(std::string_view name, Value v) {
    if (n_ < kInline) {
      inline_[n_].first.assign(name);
      inline_[n_].second = std::move(v);
      ++n_;
    } else {
      more_.emplace_back(std::string(name), std::move(v));
    }
  }
  // Drops every value (the names stay); used to break reference cycles.
  void clear_values() {
    for (size_t i = 0; i < n_; ++i) {
      Value dropped = std::move(inline_[i].second);
      inline_[i].second = Value();
    }
    std::vector<std::pair<std::string, Value>> more = std::move(more_);
    more_.clear();
  }
  Value* find(std::string_view name) {
    for (size_t i = 0; i < n_; ++i)
      if (inline_[i].first == name) return &inline_[i].second;
    for (auto& [k, val] : more_)
      if (k == name) return &val;
    return nullptr;
  }

 private:
  static constexpr size_t kInline = 3;
  std::pair<std::string, Value> inline_[kInline];
  size_t n_ = 0;
  std::vector<std::pair<std::string, Value>> more_;
};

struct EvalContext;

struct Frame final : Heap {
  Ref<Frame> parent;
  Vars vars;
  // Scopes that received a binding are listed in their evaluation, which clears them at its
  // end: a function bound in the scope it closes over would otherwise keep both alive.
  EvalContext* registry = nullptr;
  Frame* reg_prev = nullptr;
  Frame* reg_next = nullptr;
  ~Frame() override;
  void bind(std::string_view name, Value v) {
    if (Value* cur = vars.find(name)) {
      *cur = std::move(v);
      return;
    }
    vars.emplace_back(name, std::move(v));
  }
  const Value* lookup_local(std::string_view name) const { return const_cast<Vars&>(vars).find(name); }
};

struct EvalContext;
using BuiltinImpl = Value (*)(EvalContext&, std::vector<Value>& args, const Value& input, Frame* env);

struct BuiltinDef {
  const char* name;
  const char* signature;
  BuiltinImpl impl;
  std::shared_ptr<Signature> sig;
};


}  // namespace qv::jsonata::detail

namespace qv::jsonata {
struct FunctionData final : Heap {
  enum class Kind : uint8_t { Lambda, Builtin, Native, Partial, Regex, RegexNext, Transform, Compose } kind;
  const detail::Node* node = nullptr;         // lambda / transform
  Value input;                        // lambda context
  detail::Ref<detail::Frame> env;                     // lambda / transform closure
  std::shared_ptr<const detail::Program> keep;  // program owning node, when not the main one
  const detail::BuiltinDef* builtin = nullptr;
  std::shared_ptr<const NativeFunction> native;
  std::string name;
  Value proc;                         // partial: the function; compose: first
  Value proc2;                        // compose: second
  std::vector<Value> args;            // partial: bound arguments
  std::vector<bool> holes;            // partial: placeholder positions
  std::shared_ptr<void> regex;         // regex / regex next: the pattern
  size_t from = 0;                    // regex next: byte offset where the search goes on (subject in proc)
  explicit FunctionData(Kind k) : kind(k) {}
};
}  // namespace qv::jsonata

namespace qv::jsonata::detail {

struct EvalContext {
  int depth = 0;
  int max_depth = 0;      // 0: no limit
  bool timed = false;
  std::chrono::steady_clock::time_point deadline;
  unsigned tick = 0;
  const std::unordered_map<std::string, std::shared_ptr<const NativeFunction>>* natives = nullptr;
  std::vector<std::shared_ptr<const Program>> eval_programs;
  int64_t now_millis = -1;
  Frame* bound_frames = nullptr;  // head of the list of scopes that received a binding
  void register_frame(Frame* f);
  void release_frames();
  void check_time();
};

// Evaluation entry points shared with the function library.
Value evaluate(EvalContext& ctx, const Node* expr, const Value& input, Frame* env);
Value apply(EvalContext& ctx, const Value& proc, std::vector<Value>& args, const Value& input, Frame* env);
Value lookup_variable(EvalContext& ctx, Frame* env, std::string_view name, const Value* builtin = nullptr);
const Value* builtin_pointer(std::string_view name);
const BuiltinDef* find_builtin(std::string_view name);
Value builtin_value(std::string_view name);
int function_arity(const Value& f);

// Helpers
bool truthy(const Value& v);         // JSONata boolean cast (undefined counts as false)
Value to_boolean(const Value& v);     // undefined stays undefined
bool deep_equal(const Value& a, const Value& b);
bool is_array_of_strings(const Value& v);
bool is_array_of_numbers(const Value& v);
Value append_values(Value a, const Value& b);
Value flatten_sequence(const Value& v);  // collapse singleton sequences
std::string stringify(const Value& v, bool pretty, int position);  // JSON text ($string)
std::string number_text(double d);
std::string type_name(const Value& v);
Value deep_clone(const Value& v, std::unordered_set<const Heap*>* made = nullptr);
Value call_with_arity(EvalContext& ctx, const Value& fn, const Value& a, const Value& b, const Value& c,
                    const Value& input, Frame* env);

const std::vector<BuiltinDef>& builtin_table();

}  // namespace qv::jsonata::detail
