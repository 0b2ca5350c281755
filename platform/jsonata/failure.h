// Internal: the error raised while parsing or evaluating (turned into jsonata::Error at the
// interface), its message, and the guards on stack depth and sizes.
#pragma once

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
  bool hasToken = false;
  bool hasValue = false;
  bool useDetail = false;  // the message is `detail` as is (errors of native functions)
};

[[noreturn]] void fail(const char* code, int position = -1);
[[noreturn]] void failToken(const char* code, int position, std::string token);
[[noreturn]] void failValue(const char* code, int position, Value value, std::string token = {});
std::string messageFor(const Failure& f);

// Lowest usable stack address of the running thread (null: unknown). Deep recursion in
// the parser and evaluator fails with U1001 before it reaches this.
extern thread_local const char* tlsStackLimit;
inline void checkStack(int position) {
  char probe;
  if (tlsStackLimit && &probe < tlsStackLimit) fail("U1001", position);
}
// Runs fn on the calling thread when its stack is large, else on a thread with a large stack.
void runOnBigStack(void (*fn)(void*), void* arg);

// Limits on what one evaluation may build.
constexpr size_t kMaxStringBytes = size_t(1) << 26;
constexpr size_t kMaxItems = 20'000'000;
[[noreturn]] void failTooLarge(int position);
inline void checkStringSize(size_t n, int position = -1) {
  if (n > kMaxStringBytes) failTooLarge(position);
}
inline void checkItems(size_t n, int position = -1) {
  if (n > kMaxItems) failTooLarge(position);
}

}  // namespace qv::jsonata::detail
