// Internal: tokens, syntax tree and parser of the expression language.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

enum class TokKind { End, Operator, Name, Variable, String, Number, Value, Regex };

struct Token {
  TokKind kind = TokKind::End;
  std::string text;   // operator symbol, name, variable name (no $), string value, regex pattern
  std::string flags;  // regex flags
  double number = 0;
  int position = 0;   // offset just after the token
  int start = 0;
};

// Reads tokens one at a time; skips whitespace and comments.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  // prefix: a '/' starts a regular expression (the parser expects an operand).
  Token next(bool prefix);
  size_t offset() const { return pos_; }

 private:
  std::string_view src_;
  size_t pos_ = 0;
};

struct Signature;

enum class NT : uint8_t {
  Path, Name, String, Number, Literal, Variable, Wildcard, Descendant, Parent, Regex,
  Binary, Negate, ArrayCons, ObjectCons, Block, Bind, Condition, Call, Partial, Lambda,
  Apply, Sort, Transform, Placeholder, Range, And, Or, Concat, In, Coalesce, Elvis,
  Compare, Arith, Equal, NotEqual
};

struct Node;

struct Stage {
  bool filter = true;   // else an index binding
  Node* expr = nullptr;
  std::string var;      // index variable
  int position = 0;
};

struct Group {
  std::vector<std::pair<Node*, Node*>> pairs;
  int position = 0;
};

struct SortTerm {
  Node* expr = nullptr;
  bool descending = false;
};

struct AncestorSlot {
  std::string label;
  int level = 1;
  int index = 0;
};

struct Node {
  NT type;
  char op = 0;          // arithmetic/comparison operator: + - * / % < > l(<=) g(>=)
  int position = 0;
  std::string str;      // name, string, variable name, operator text
  double num = 0;
  Value literal;        // value of literal nodes
  std::vector<Node*> items;      // path steps, array items, block expressions, call arguments
  Node* lhs = nullptr;
  Node* rhs = nullptr;
  Node* third = nullptr;         // condition else / transform delete
  Node* body = nullptr;          // lambda body, call procedure
  std::vector<std::pair<Node*, Node*>> pairs;  // object constructor
  std::vector<Node*> predicates; // on non-path expressions
  std::vector<Stage> stages;     // on path steps
  std::unique_ptr<Group> group;
  std::vector<SortTerm> terms;
  std::vector<std::string> params;
  std::shared_ptr<Signature> signature;
  std::string focus;             // @ variable
  std::string indexVar;          // # variable
  AncestorSlot* ancestor = nullptr;  // binds the parent of this step
  std::vector<AncestorSlot*> seekingParent;
  AncestorSlot* slot = nullptr;  // parent operator
  bool keepArray = false;
  bool keepSingletonArray = false;
  bool consarray = false;
  bool tuple = false;
  bool thunk = false;
  const Value* builtin = nullptr;  // variable naming a built-in function
  bool simple = false;            // path of plain field steps (optionally after a variable)
  bool contextFree = false;       // a predicate whose value cannot depend on the item it filters
  bool regexI = false, regexM = false;
  std::shared_ptr<void> regex;   // compiled pattern
};

struct Program {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<AncestorSlot>> slots;
  Node* root = nullptr;
  std::string source;
  Node* make(NT t, int pos) {
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->type = t;
    nodes.back()->position = pos;
    return nodes.back().get();
  }
};

// Parses text into a program; throws Failure.
std::shared_ptr<Program> parse(std::string_view text);

// Signatures of functions: "<s-n?:s>".
struct SigParam {
  std::string symbols;  // accepted type symbols (without 'm')
  char type = 0;        // main type letter ('a', 'f', 'x', ...), '(' for a choice
  char modifier = 0;    // 0, '?', '+', '-'
  std::string subtype;  // array element type
};
struct Signature {
  std::vector<SigParam> params;
  std::string text;
};
std::shared_ptr<Signature> parseSignature(std::string_view text, int position);

// Compiles a regular expression (JavaScript flavour); throws Failure.
std::shared_ptr<void> compileRegex(const std::string& pattern, bool icase, bool multiline, int position);

}  // namespace qv::jsonata::detail
