// Internal: the error raised while parsing or evaluating (turned into jsonata::Error at the
// interface), its message, and the guards on stack depth and sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/jsonata/value.h"

namespace qv::jsonata::detail {

// An error raised while parsing or evaluating; turned into jsonata::Error at the API.
struct Failure {
  std::string code;
  int position = -1;
  std::string token;
  Value value;
  Value value2;
  std::string index;   // argument index for signature errors
  std::string type;    // type names for some messages
  std::string detail;  // ready text (messages of nested errors)
  bool has_token = false;
  bool has_value = false;
  bool use_detail = false;  // the message is `detail` as is (errors of native functions)
};

[[noreturn]] void fail(const char* code, int position = -1);
[[noreturn]] void fail_token(const char* code, int position, std::string token);
[[noreturn]] void fail_value(const char* code, int position, Value value, std::string token = {});
std::string message_for(const Failure& f);

// Lowest usable stack address of the running thread (null: unknown). Deep recursion in
// the parser and evaluator fails with U1001 before it reaches this.
extern thread_local const char* tls_stack_limit;
inline void check_stack(int position) {
  char probe;
  if (tls_stack_limit && &probe < tls_stack_limit) fail("U1001", position);
}
// Runs fn on the calling thread when its stack is large, else on a thread with a large stack.
void run_on_big_stack(void (*fn)(void*), void* arg);
// Runs fn on the calling thread's own stack, guarded as above, when `need` bytes of it are free
// above the guard (SIZE_MAX: never), else as run_on_big_stack does.
void run_with_stack(size_t need, void (*fn)(void*), void* arg);

// Limits on what one evaluation may build.
constexpr size_t kMaxStringBytes = size_t(1) << 26;
constexpr size_t kMaxItems = 20'000'000;
[[noreturn]] void fail_too_large(int position);
inline void check_string_size(size_t n, int position = -1) {
  if (n > kMaxStringBytes) fail_too_large(position);
}
inline void check_items(size_t n, int position = -1) {
  if (n > kMaxItems) fail_too_large(position);
}

}  // namespace qv::jsonata::detail
