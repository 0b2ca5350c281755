// Internal: the syntax tree of the expression language and the parser that builds it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jsonata/failure.h"
#include "platform/jsonata/signature.h"
#include "platform/jsonata/value.h"

namespace qv::jsonata::detail {

enum class NodeType : uint8_t {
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
  NodeType type;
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
  std::string index_var;          // # variable
  AncestorSlot* ancestor = nullptr;  // binds the parent of this step
  std::vector<AncestorSlot*> seeking_parent;
  AncestorSlot* slot = nullptr;  // parent operator
  bool keep_array = false;
  bool keep_singleton_array = false;
  bool consarray = false;
  bool tuple = false;
  bool thunk = false;
  const Value* builtin = nullptr;  // variable naming a built-in function
  bool simple = false;            // path of plain field steps (optionally after a variable)
  bool context_free = false;       // a predicate whose value cannot depend on the item it filters
  bool regex_i = false, regex_m = false;
  std::shared_ptr<void> regex;   // compiled pattern
};

// A parsed expression. Its nodes live in blocks of growing size (one allocation per block, not
// per node) and keep their addresses until the program ends.
struct Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  std::vector<std::unique_ptr<AncestorSlot>> slots;
  Node* root = nullptr;
  std::string source;

  // The first block holds about as many nodes as `text_size` bytes of text usually give.
  void expect_nodes_for(size_t text_size);
  Node* make(NodeType t, int pos) {
    NodeBlock* b = more_.empty() ? &first_ : &more_.back();
    if (b->used == b->capacity) b = &add_block();
    Node* n = ::new (static_cast<void*>(b->nodes + b->used)) Node();
    ++b->used;
    n->type = t;
    n->position = pos;
    return n;
  }
  // Calls f(Node&) for every node, in the order they were made.
  template <class F>
  void each_node(F&& f) {
    for (size_t i = 0; i < first_.used; ++i) f(first_.nodes[i]);
    for (NodeBlock& b : more_)
      for (size_t i = 0; i < b.used; ++i) f(b.nodes[i]);
  }

 private:
  struct NodeBlock {
    Node* nodes = nullptr;  // raw storage for `capacity` nodes, `used` of them made
    size_t used = 0;
    size_t capacity = 0;
  };
  NodeBlock& add_block();
  NodeBlock first_;
  std::vector<NodeBlock> more_;
  size_t next_capacity_ = 8;
};

enum class ParseMode {
  Compile,     // the whole program, ready to evaluate
  SyntaxOnly,  // the same checks and errors; skips what only evaluation needs (literal values, marks)
};

// Parses text into a program; throws Failure.
std::shared_ptr<Program> parse(std::string_view text, ParseMode mode = ParseMode::Compile);

}  // namespace qv::jsonata::detail
