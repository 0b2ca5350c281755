// Internal: the syntax tree of the expression language and the parser that builds it.
#pragma once

#include <memory>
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

struct Program {
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<AncestorSlot>> slots;
  Node* root = nullptr;
  std::string source;
  Node* make(NodeType t, int pos) {
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->type = t;
    nodes.back()->position = pos;
    return nodes.back().get();
  }
};

// Parses text into a program; throws Failure.
std::shared_ptr<Program> parse(std::string_view text);

}  // namespace qv::jsonata::detail
