// The parser: tokens to a processed syntax tree (paths with their stages, parent slots resolved,
// tail calls and plain paths marked).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/jsonata/ast.h"
#include "platform/jsonata/eval.h"
#include "platform/jsonata/lexer.h"
#include "platform/jsonata/regex.h"

namespace qv::jsonata::detail {

namespace {

// Binding power of an operator token (-1: not an operator the parser knows).
int binding_power(uint32_t op) {
  // Zero ends the operator loop in expression(), whose lowest right binding power is 0, so closers
  // and separators stay current for the caller to check. Higher numbers bind tighter: with `and`
  // at 30 and `or` at 25, `a or b and c` groups as `a or (b and c)`.
  switch (op) {
    case "."_op: return 75;
    case "["_op: case "("_op: case "@"_op: case "#"_op: return 80;
    case "{"_op: return 70;
    case "]"_op: case "}"_op: case ")"_op: case ","_op: case ";"_op: case ":"_op: case "!"_op: case "~"_op:
      return 0;
    case "?"_op: case "|"_op: case ".."_op: return 20;
    case "+"_op: case "-"_op: case "&"_op: return 50;
    case "*"_op: case "/"_op: case "%"_op: case "**"_op: return 60;
    case "="_op: case "<"_op: case ">"_op: case "^"_op: case "!="_op: case "<="_op: case ">="_op: case "~>"_op:
    case "?:"_op: case "??"_op: case "in"_op:
      return 40;
    case ":="_op: return 10;
    case "and"_op: return 30;
    case "or"_op: return 25;
    default: return -1;
  }
}

class Parser {
 public:
  Parser(std::string_view text, Program& prog, ParseMode mode) : lex_(text), prog_(prog), mode_(mode) {}

  // Loads the first token in prefix position, parses one expression and insists that it used up
  // the text. In `a b` the second name has no binding power, so the expression ends at `a` and the
  // leftover `b` is reported as S0201.
  Node* parse_all() {
    advance(nullptr, true);
    Node* e = expression(0);
    if (cur_.kind != TokKind::End) fail_token("S0201", cur_.position, cur_.text);
    return e;
  }

 private:
  bool is_op(const char* s) const { return cur_.kind == TokKind::Operator && cur_.op == op_code(s); }
  static bool closes(const Token& t) { return t.op == ")"_op || t.op == "]"_op || t.op == "}"_op; }
  // How strongly the current token pulls the operand on its left. Any token that is not an infix
  // operator gives 0, which ends the expression without an error here; whoever asked for the
  // expression decides whether that token may follow.
  int lbp() const {
    if (cur_.kind != TokKind::Operator) return 0;
    // prefix-only symbols, and `..`, which only an array constructor's item may hold
    if (cur_.op == "|"_op || cur_.op == "**"_op || cur_.op == ".."_op) return 0;
    int bp = binding_power(cur_.op);
    return bp < 0 ? 0 : bp;
  }
  std::string token_text(const Token& t) const {
    if (t.kind == TokKind::Variable) return "$" + t.text;
    if (t.kind == TokKind::End) return "(end)";
    return t.text;
  }
  // Reads the token after the current one.
  void step(bool prefix) {
    // The count changes when a bracket is left behind, not when it is read, so `open_` covers
    // consumed brackets only. nud() depends on this when it meets the end of the text.
    if (cur_.kind == TokKind::Operator) {
      if (cur_.op == "("_op || cur_.op == "["_op || cur_.op == "{"_op) ++open_;
      else if (closes(cur_)) --open_;
    }
    // `prefix` tells the lexer whether an operand may come next, which decides how a '/' is read.
    // The choice has to be made before the token is read, so each caller must know what the token
    // it is leaving behind was.
    lex_.next(prefix, cur_);
    if (cur_.kind == TokKind::Operator && (cur_.op == "!"_op || cur_.op == "~"_op))
      fail_token("S0204", cur_.position, cur_.text);
  }
  // Moves to the next token, first checking that the current one is `id`.
  void advance(const char* id, bool prefix) {
    // A null `id` skips the check. Otherwise the failure carries the expected symbol as its value,
    // and the token found only when there is one: the end of the text gives S0203, any other token
    // S0202.
    if (id && !is_op(id)) {
      Failure f;
      f.position = cur_.position;
      f.value = Value(std::string(id));
      f.has_value = true;
      if (cur_.kind == TokKind::End) {
        f.code = "S0203";
      } else {
        f.code = "S0202";
        f.token = token_text(cur_);
        f.has_token = true;
      }
      throw f;
    }
    step(prefix);
  }
  // The current token, handed over; the next one becomes current.
  Token take(bool prefix) {
    // The same bracket count as in step(); it has to be done before the move below, which takes
    // the contents of the current token away.
    if (cur_.kind == TokKind::Operator) {
      if (cur_.op == "("_op || cur_.op == "["_op || cur_.op == "{"_op) ++open_;
      else if (closes(cur_)) --open_;
    }
    Token t = std::move(cur_);
    lex_.next(prefix, cur_);
    if (cur_.kind == TokKind::Operator && (cur_.op == "!"_op || cur_.op == "~"_op))
      fail_token("S0204", cur_.position, cur_.text);
    return t;
  }
  // After an operand the next '/' divides; after an operator it may start a regex.
  void advance_after_operand(const char* id = nullptr) { advance(id, false); }
  void advance_after_operator(const char* id = nullptr) { advance(id, true); }

  // Precedence climbing: nud() builds the first operand, then led() folds in operators as long as
  // they bind tighter than `rbp`. For `a + b * c`, the right side of `+` is read with rbp 50; `*`
  // has 60, so it takes `b` and `c` first, and the sum gets the product as its right operand.
  Node* expression(int rbp) {
    check_stack(cur_.position);
    if (++nesting_ > kMaxNesting) fail("U1001", cur_.position);
    // Lowers the count on each way out after this point, including a throw from a nested
    // expression.
    struct Leave {
      int& n;
      ~Leave() { --n; }
    } leave{nesting_};
    bool operand_like = cur_.kind != TokKind::Operator || closes(cur_) || cur_.op == "*"_op ||
                        cur_.op == "**"_op || cur_.op == "%"_op;
    // wildcards are operands; keep prefix semantics for others
    Token t = take(!operand_like);
    Node* left = nud(t);
    while (rbp < lbp()) {
      Token op = take(!closes(cur_));
      left = led(op, left);
    }
    return left;
  }

  // Builds the node for a token that starts an expression. The token has already been taken, so
  // `cur_` is the one after it, and cases with inner parts go on reading from there. Most cases
  // move the text out of `t`, which must not be read afterwards.
  Node* nud(Token& t) {
    Node* n;
    switch (t.kind) {
      case TokKind::End:
        // Inside an unclosed bracket the missing closer is reported (S0203) instead.
        if (open_ <= 0) fail("S0207", t.position);
        n = prog_.make(NodeType::Name, t.position);
        return n;
      case TokKind::Name:
        n = prog_.make(NodeType::Name, t.position);
        n->str = std::move(t.text);
        return n;
      case TokKind::Variable:
        n = prog_.make(NodeType::Variable, t.position);
        n->str = std::move(t.text);
        return n;
      case TokKind::String:
        n = prog_.make(NodeType::String, t.position);
        // The ready-made value is built only for compiling; the text in `str` is kept in both
        // modes. Numbers and literals build theirs in both, because the processor puts it into the
        // S0213 failure.
        if (mode_ == ParseMode::Compile) n->literal = Value(t.text);
        n->str = std::move(t.text);
        return n;
      case TokKind::Number:
        n = prog_.make(NodeType::Number, t.position);
        n->num = t.number;
        n->literal = Value(t.number);
        return n;
      case TokKind::Value:
        n = prog_.make(NodeType::Literal, t.position);
        // Anything other than "null" and "true" becomes false, so this relies on the lexer giving
        // this token kind to the literal words only.
        n->literal = t.text == "null" ? Value::null() : Value::boolean(t.text == "true");
        n->str = std::move(t.text);
        return n;
      case TokKind::Regex:
        n = prog_.make(NodeType::Regex, t.position);
        n->regex_i = t.flags.find('i') != std::string::npos;
        n->regex_m = t.flags.find('m') != std::string::npos;
        n->regex = compile_regex(t.text, n->regex_i, n->regex_m, t.position);
        n->str = std::move(t.text);
        return n;
      case TokKind::Operator:
        break;
    }
    switch (t.op) {
      // Where an operand is expected, these words are plain field names, so a field called `and`
      // can be selected without quotes.
      case "and"_op:
      case "or"_op:
      case "in"_op:
        n = prog_.make(NodeType::Name, t.position);
        n->str = std::move(t.text);
        return n;
      case "-"_op:
        n = prog_.make(NodeType::Negate, t.position);
        // 70 lies between `.` (75) and `*` (60): `-a.b` negates the whole path, while `-a * b`
        // multiplies the negated `a`.
        n->lhs = expression(70);
        return n;
      case "*"_op: return prog_.make(NodeType::Wildcard, t.position);
      case "**"_op: return prog_.make(NodeType::Descendant, t.position);
      case "%"_op: return prog_.make(NodeType::Parent, t.position);
      case "("_op:
        n = prog_.make(NodeType::Block, t.position);
        // The closer is tested before each expression, so both `()` and a trailing semicolon as in
        // `(a; b;)` are accepted; the empty block has no items.
        while (!is_op(")")) {
          n->items.push_back(expression(0));
          if (!is_op(";")) break;
          advance_after_operator(";");
        }
        advance_after_operand(")");
        return n;
      case "["_op:
        n = prog_.make(NodeType::ArrayCons, t.position);
        if (!is_op("]")) {
          for (;;) {
            Node* item = expression(0);
            // `..` has no left binding power in lbp(), so the item's expression stops in front of
            // it. For `[1..$n+1]` the item 1 becomes the left end and the whole of `$n+1` the
            // right end; the node stays a Binary until the processor turns it into a Range.
            if (is_op("..")) {
              // a range `from..to` is an item of an array constructor, nowhere else
              Node* range = prog_.make(NodeType::Binary, cur_.position);
              range->str = "..";
              range->lhs = item;
              advance_after_operator("..");
              range->rhs = expression(0);
              item = range;
            }
            n->items.push_back(item);
            if (!is_op(",")) break;
            advance_after_operator(",");
          }
        }
        advance_after_operand("]");
        return n;
      case "{"_op:
        n = prog_.make(NodeType::ObjectCons, t.position);
        parse_pairs(n->pairs);
        return n;
      case "|"_op:
        // Three parts between bars: `lhs`, `rhs`, and after a comma an optional `third`, which
        // otherwise keeps its initial value. The bars act as separators because lbp() gives `|` no
        // power, so each part ends at the next one.
        n = prog_.make(NodeType::Transform, t.position);
        n->lhs = expression(0);
        advance_after_operator("|");
        n->rhs = expression(0);
        if (is_op(",")) {
          advance_after_operator(",");
          n->third = expression(0);
        }
        advance_after_operand("|");
        return n;
      default:
        break;
    }
    fail_token("S0211", t.position, t.text);
  }

  // Reads `key: value` pairs up to and including the closing brace; the opening one must already
  // have been taken. Object constructors and grouping share it. `{}` gives no pairs, but a comma
  // must be followed by another pair.
  void parse_pairs(std::vector<std::pair<Node*, Node*>>& pairs) {
    if (!is_op("}")) {
      for (;;) {
        Node* k = expression(0);
        advance_after_operator(":");
        Node* v = expression(0);
        pairs.emplace_back(k, v);
        if (!is_op(",")) break;
        advance_after_operator(",");
      }
    }
    advance_after_operand("}");
  }

  Node* binary(Token& t, Node* left, int bp) {
    Node* n = prog_.make(NodeType::Binary, t.position);
    n->str = std::move(t.text);
    n->lhs = left;
    // Passing the operator's own power makes equal operators group to the left: in `8 - 3 - 2` the
    // right side stops before the second minus, which gives (8 - 3) - 2 = 3.
    n->rhs = expression(bp);
    return n;
  }

  // Extends `left` with the operator `t`, which has been taken already; `cur_` is the first token
  // after it. The result becomes the new left operand in expression(), and may be `left` itself,
  // as for `[]`.
  Node* led(Token& t, Node* left) {
    if (t.kind != TokKind::Operator) fail_token("S0201", t.position, token_text(t));
    int bp = binding_power(t.op);
    switch (t.op) {
      case "("_op: {
        // function call, or lambda definition
        if (left->type == NodeType::Name && (left->str == "function" || left->str == "\xCE\xBB")) {
          Node* n = prog_.make(NodeType::Lambda, t.position);
          if (!is_op(")")) {
            for (;;) {
              if (cur_.kind != TokKind::Variable) {
                // named by its place in the list (1 for the first)
                fail_value("S0208", cur_.position, Value(n->params.size() + 1), token_text(cur_));
              }
              n->params.push_back(cur_.text);
              advance_after_operand();
              if (!is_op(",")) break;
              advance_after_operator(",");
            }
          }
          advance_after_operand(")");
          // The signature is put back together from tokens, counting angle brackets. For
          // `<a<n>:n>` the depth goes 1, 2, 1, 0 and `sig` ends up as the same text. The loop
          // stops with the last `>` still current; if `{` or the end of the text comes first, the
          // advance below throws.
          if (is_op("<")) {
            int depth = 1;
            std::string sig = "<";
            int sig_pos = cur_.position;
            while (depth > 0 && !is_op("{") && cur_.kind != TokKind::End) {
              advance_after_operator();
              if (is_op(">")) --depth;
              else if (is_op("<")) ++depth;
              // A variable token holds its name without the `$`, which is added back here.
              sig += cur_.kind == TokKind::Variable ? "$" + cur_.text : cur_.text;
            }
            advance_after_operator(">");
            n->signature = parse_signature(sig, sig_pos);
          }
          advance_after_operator("{");
          n->body = expression(0);
          advance_after_operand("}");
          return n;
        }
        Node* n = prog_.make(NodeType::Call, t.position);
        n->body = left;
        if (!is_op(")")) {
          for (;;) {
            // A lone `?` as an argument makes the whole call a Partial, with a Placeholder kept in
            // the argument's position: `f(1, ?)` has the items 1 and Placeholder.
            if (is_op("?")) {
              n->type = NodeType::Partial;
              n->items.push_back(prog_.make(NodeType::Placeholder, cur_.position));
              advance_after_operand("?");
            } else {
              n->items.push_back(expression(0));
            }
            if (!is_op(",")) break;
            advance_after_operator(",");
          }
        }
        advance_after_operand(")");
        return n;
      }
      case "["_op: {
        // No node is made for `[]`. The flag goes on the expression below any predicates, so
        // `a[0][]` marks `a`, and process() later carries it over to the processed node.
        if (is_op("]")) {
          // empty predicate: keep singleton arrays
          Node* step = left;
          while (step && step->type == NodeType::Binary && step->str == "[") step = step->lhs;
          step->keep_array = true;
          advance_after_operand("]");
          return left;
        }
        Node* n = prog_.make(NodeType::Binary, t.position);
        n->str = "[";
        n->lhs = left;
        n->rhs = expression(0);
        advance_after_operand("]");
        return n;
      }
      case "{"_op: {
        // At 70 `{` binds looser than `.`, so in `a.b{k: v}` the path is complete first and the
        // grouping applies to all of it rather than to `b`.
        Node* n = prog_.make(NodeType::Binary, t.position);
        n->str = "{";
        n->lhs = left;
        parse_pairs(n->pairs);
        return n;
      }
      case "^"_op: {
        Node* n = prog_.make(NodeType::Binary, t.position);
        n->str = "^";
        n->lhs = left;
        advance_after_operator("(");
        // Terms are kept in the order written, each with its own direction; ascending needs no
        // sign. `^(>price, name)` gives a descending term followed by an ascending one.
        for (;;) {
          SortTerm term;
          if (is_op("<")) {
            advance_after_operator("<");
          } else if (is_op(">")) {
            term.descending = true;
            advance_after_operator(">");
          }
          term.expr = expression(0);
          n->terms.push_back(term);
          if (!is_op(",")) break;
          advance_after_operator(",");
        }
        advance_after_operand(")");
        return n;
      }
      case "?"_op: {
        Node* n = prog_.make(NodeType::Condition, t.position);
        n->lhs = left;
        // Both branches are read with 0, and `:` stops the first. A chain therefore nests to the
        // right: in `a ? b : c ? d : e` the inner condition becomes `third` of the outer one.
        // Without a `:` there is no else branch.
        n->rhs = expression(0);
        if (is_op(":")) {
          advance_after_operator(":");
          n->third = expression(0);
        }
        return n;
      }
      case ":="_op: {
        if (left->type != NodeType::Variable) fail_token("S0212", t.position, left->str);
        Node* n = prog_.make(NodeType::Binary, t.position);
        n->str = std::move(t.text);
        n->lhs = left;
        // One less than its own power makes assignment group to the right: in `$a := $b := 1` the
        // inner `:=` (10) is above 9, so it is read first and becomes the value for `$a`.
        n->rhs = expression(bp - 1);
        return n;
      }
      case "@"_op:
      case "#"_op: {
        Node* n = prog_.make(NodeType::Binary, t.position);
        n->str = t.text;
        n->lhs = left;
        // The right side is read at 80, so a `[` after the variable is not taken into it: in
        // `a@$v[0]` the predicate applies to `a@$v`. What remains must be a plain variable, since
        // the processor uses only its name.
        n->rhs = expression(bp);
        if (n->rhs->type != NodeType::Variable) fail_token("S0214", n->rhs->position, std::move(t.text));
        return n;
      }
      case "."_op: case "+"_op: case "-"_op: case "*"_op: case "/"_op: case "%"_op: case "="_op: case "<"_op:
      case ">"_op: case "!="_op: case "<="_op: case ">="_op: case "&"_op: case "and"_op: case "or"_op:
      case "in"_op: case "~>"_op: case "?:"_op: case "??"_op:
        return binary(t, left, bp);
      default:
        break;
    }
    fail_token("S0201", t.position, t.text);
  }

  static constexpr int kMaxNesting = 10000;
  Lexer lex_;
  Program& prog_;
  ParseMode mode_;
  // The single token of lookahead: read, but not yet part of any node.
  Token cur_;
  // Calls of expression() in progress, held against kMaxNesting.
  int nesting_ = 0;
  int open_ = 0;  // brackets opened and not yet closed
};

// ---------------------------------------------------------------- processing

class Processor {
 public:
  explicit Processor(Program& p) : prog_(p) {}

  // Rewrites one raw node and returns the node that takes its place, which may be a different one;
  // callers must store the result. Children are changed in place and a `%` gets a new slot on each
  // visit, so a node is to be processed once.
  Node* process(Node* expr) {
    check_stack(expr->position);
    if (++nesting_ > 10000) fail("U1001", expr->position);
    Node* result = process_inner(expr);
    --nesting_;
    // The parser set the flag on the raw node. For `a[]` that is the Name, while the result is the
    // Path made around it, so the flag has to be copied.
    if (expr->keep_array) result->keep_array = true;
    return result;
  }

 private:
  Node* make_path(Node* step) {
    Node* p = prog_.make(NodeType::Path, step->position);
    p->items.reserve(4);  // most paths have a few steps
    p->items.push_back(step);
    return p;
  }

  // Hands the unresolved parent slots of `value` up to `result`, so that an enclosing path can
  // answer them. A Parent node keeps its own slot in `slot`, not in its list, hence the extra
  // case. Only pointers are copied: a level changed later is seen by each holder.
  void push_ancestry(Node* result, Node* value) {
    if (!value) return;
    if (!value->seeking_parent.empty() || value->type == NodeType::Parent) {
      std::vector<AncestorSlot*> slots = value->seeking_parent;
      if (value->type == NodeType::Parent) slots.push_back(value->slot);
      for (auto* s : slots) result->seeking_parent.push_back(s);
    }
  }

  // Walks one step backwards on behalf of a `%`. `level` is the number of steps still to go; the
  // step that brings it to 0 records the slot and becomes a tuple step. For the second `%` in
  // `a.b.c.%.%` the level starts at 1, rises to 2 at the first `%`, falls to 1 at `c` and reaches
  // 0 at `b`.
  void seek_parent(Node* node, AncestorSlot* slot) {
    switch (node->type) {
      case NodeType::Name:
      case NodeType::Wildcard:
        slot->level--;
        if (slot->level == 0) {
          if (!node->ancestor) {
            node->ancestor = slot;
          } else {
            // reuse the existing label
            slot->label = node->ancestor->label;
            node->ancestor = slot;
          }
          node->tuple = true;
        }
        break;
      case NodeType::Parent:
        // Stepping back over another `%` means one more real step has to be climbed.
        slot->level++;
        break;
      case NodeType::Block:
        // The value of a block is that of its last expression, so the search goes on there. An
        // empty block leaves the level as it is.
        if (!node->items.empty()) {
          node->tuple = true;
          seek_parent(node->items.back(), slot);
        }
        break;
      case NodeType::Path: {
        node->tuple = true;
        // Searches the inner path from its last step backwards. If its steps run out first, the
        // remaining level stays in the slot and the caller carries on with the step before this
        // path.
        int index = static_cast<int>(node->items.size()) - 1;
        seek_parent(node->items[index--], slot);
        while (slot->level > 0 && index >= 0) seek_parent(node->items[index--], slot);
        break;
      }
      default:
        fail_token("S0217", node->position, node->str);
    }
  }

  // Answers the slots still open in the last step from the steps before it. It runs after a step
  // has been appended, so only the newest step has to be looked at.
  void resolve_ancestry(Node* path) {
    int index = static_cast<int>(path->items.size()) - 1;
    Node* laststep = path->items[index];
    std::vector<AncestorSlot*> slots = laststep->seeking_parent;
    if (laststep->type == NodeType::Parent) slots.push_back(laststep->slot);
    for (auto* slot : slots) {
      index = static_cast<int>(path->items.size()) - 2;
      while (slot->level > 0) {
        // No steps left: the slot moves to the path itself for an enclosing construct to answer.
        // In `a.(%.b)` it travels from the inner path to the block, and is then answered by `a`
        // when the outer path is resolved.
        if (index < 0) {
          path->seeking_parent.push_back(slot);
          break;
        }
        // Neighbouring steps that all have a focus variable count as one level: the loop below
        // skips to the earliest of such a run, and that one gets the slot.
        Node* step = path->items[index--];
        while (index >= 0 && step->focus.size() && path->items[index]->focus.size()) step = path->items[index--];
        seek_parent(step, slot);
      }
    }
  }

  Node* process_inner(Node* expr) {
    Node* result = expr;
    switch (expr->type) {
      case NodeType::Binary: {
        const std::string& op = expr->str;
        const uint32_t code = op_code(op);
        if (code == "."_op) {
          // The left side has become a flat path already, so it is extended in place; for `a.b.c`
          // the path of `a` and `b` simply gains a third step. Anything else is wrapped as the
          // first step of a new path.
          Node* lstep = process(expr->lhs);
          // a grouped path is one step: the steps after it apply to the grouped result
          if (lstep->type == NodeType::Path && !lstep->group) result = lstep;
          else result = make_path(lstep);
          // resolve_ancestry() looks at the last step only, so the slot of a leading `%` is put on
          // the path here, or it would be lost.
          if (lstep->type == NodeType::Parent) result->seeking_parent.push_back(lstep->slot);
          Node* rest = process(expr->rhs);
          if (rest->type == NodeType::Path) {
            for (Node* s : rest->items) result->items.push_back(s);
          } else {
            // Filters on a step of a path are kept as stages. A right side that is not a path,
            // such as a block or a call, collected them as predicates and has them converted
            // before it joins, in the same order.
            if (!rest->predicates.empty()) {
              for (Node* p : rest->predicates) {
                Stage st;
                st.expr = p;
                st.position = p->position;
                rest->stages.push_back(st);
              }
              rest->predicates.clear();
            }
            result->items.push_back(rest);
          }
          // A number or a literal word cannot be a step, so `a.1` fails with S0213. A quoted
          // string can: it becomes a field name, which is how names with spaces are selected.
          for (Node*& step : result->items) {
            if (step->type == NodeType::Number || step->type == NodeType::Literal) {
              fail_value("S0213", step->position, step->literal);
            }
            if (step->type == NodeType::String) {
              step->type = NodeType::Name;
            }
          }
          // One step written with `[]` is enough, wherever it stands: `a.b[].c` marks the whole
          // path.
          for (Node* step : result->items)
            if (step->keep_array) result->keep_singleton_array = true;
          Node* first = result->items.front();
          if (first->type == NodeType::ArrayCons) first->consarray = true;
          Node* last = result->items.back();
          if (last->type == NodeType::ArrayCons) last->consarray = true;
          resolve_ancestry(result);
          return result;
        }
        if (code == "["_op) {
          // The filter goes to the last step, not to the path. In `a.b[0]` it belongs to `b`; in
          // `(a.b)[0]` the left side is a block, which takes it as a predicate on its whole
          // result.
          result = process(expr->lhs);
          Node* step = result;
          bool stages = false;
          if (result->type == NodeType::Path) {
            step = result->items.back();
            stages = true;
          }
          if (step->group) fail("S0209", expr->position);
          Node* pred = process(expr->rhs);
          if (!pred->seeking_parent.empty()) {
            // A level of 1 means the `%` wants the parent of the very step being filtered, as in
            // `a.b[%.x]`, so it is answered at `b`. A higher level has used up this step and goes
            // on looking from the step before.
            for (auto* slot : pred->seeking_parent) {
              if (slot->level == 1) seek_parent(step, slot);
              else slot->level--;
            }
            push_ancestry(step, pred);
          }
          if (stages) {
            Stage st;
            st.expr = pred;
            st.position = expr->position;
            step->stages.push_back(st);
          } else {
            step->predicates.push_back(pred);
          }
          return result;
        }
        if (code == "{"_op) {
          result = process(expr->lhs);
          if (result->group) fail("S0210", expr->position);
          result->group = std::make_unique<Group>();
          result->group->position = expr->position;
          for (auto& [k, v] : expr->pairs) result->group->pairs.emplace_back(process(k), process(v));
          return result;
        }
        if (code == "^"_op) {
          result = process(expr->lhs);
          // Sorting is a step that works on what the steps before it give, so even a single
          // expression needs a path to hold it.
          if (result->type != NodeType::Path) result = make_path(result);
          Node* sort_step = prog_.make(NodeType::Sort, expr->position);
          for (auto& term : expr->terms) {
            SortTerm t;
            t.expr = process(term.expr);
            t.descending = term.descending;
            // The slots of all terms are gathered on the sort step. As that is now the last step,
            // resolve_ancestry() starts the search at the step being sorted: for `a.b^(%.x)` that
            // is `b`.
            push_ancestry(sort_step, t.expr);
            sort_step->terms.push_back(t);
          }
          result->items.push_back(sort_step);
          resolve_ancestry(result);
          return result;
        }
        if (code == ":="_op) {
          result = prog_.make(NodeType::Bind, expr->position);
          result->lhs = process(expr->lhs);
          result->rhs = process(expr->rhs);
          push_ancestry(result, result->rhs);
          return result;
        }
        if (code == "@"_op) {
          result = process(expr->lhs);
          Node* step = result;
          if (result->type == NodeType::Path) step = result->items.back();
          // The variable has to be bound before any filter or sort: `a[0]@$v` fails with S0215,
          // while `a@$v[0]` is accepted.
          if (!step->stages.empty() || !step->predicates.empty()) fail("S0215", expr->position);
          if (step->type == NodeType::Sort) fail("S0216", expr->position);
          // For `a@$v[]` the parser put the flag on the `@` node, which is dropped here, so it
          // moves to the step.
          if (expr->keep_array) step->keep_array = true;
          step->focus = expr->rhs->str;
          step->tuple = true;
          return result;
        }
        if (code == "#"_op) {
          result = process(expr->lhs);
          Node* step = result;
          if (result->type == NodeType::Path) {
            step = result->items.back();
          } else {
            // The index belongs to a step of a path. A lone expression is wrapped first, and its
            // predicates become stages so that the test below sees them.
            result = make_path(result);
            if (!step->predicates.empty()) {
              for (Node* p : step->predicates) {
                Stage st;
                st.expr = p;
                st.position = p->position;
                step->stages.push_back(st);
              }
              step->predicates.clear();
            }
          }
          // Where the index stands among the filters matters. In `a#$i[x]` no stage exists yet, so
          // it is stored on the step; in `a[x]#$i` it becomes a stage of its own after the filter,
          // marked as no filter.
          if (step->stages.empty()) {
            step->index_var = expr->rhs->str;
          } else {
            Stage st;
            st.filter = false;
            st.var = expr->rhs->str;
            st.position = expr->position;
            step->stages.push_back(st);
          }
          step->tuple = true;
          return result;
        }
        if (code == "~>"_op) {
          result = prog_.make(NodeType::Apply, expr->position);
          result->lhs = process(expr->lhs);
          result->rhs = process(expr->rhs);
          // `x[] ~> $f` and `x ~> $f(...)[]`: the chain's result keeps a one-item sequence as an array
          result->keep_array = result->lhs->keep_array || result->rhs->keep_array;
          push_ancestry(result, result->lhs);
          push_ancestry(result, result->rhs);
          return result;
        }
        // The remaining operators share one shape, two operands whose open slots are passed up.
        // The chain below swaps the general Binary type for a specific one.
        result = prog_.make(NodeType::Binary, expr->position);
        result->str = op;
        result->lhs = process(expr->lhs);
        result->rhs = process(expr->rhs);
        push_ancestry(result, result->lhs);
        push_ancestry(result, result->rhs);
        if (code == "+"_op || code == "-"_op || code == "*"_op || code == "/"_op || code == "%"_op) {
          result->type = NodeType::Arith;
          result->op = op[0];
        } else if (code == "<"_op || code == ">"_op) {
          result->type = NodeType::Compare;
          result->op = op[0];
        } else if (code == "<="_op) {
          result->type = NodeType::Compare;
          // One character has to stand for a two-character operator: 'l' is `<=` and 'g' is `>=`.
          result->op = 'l';
        } else if (code == ">="_op) {
          result->type = NodeType::Compare;
          result->op = 'g';
        } else if (code == "="_op) {
          result->type = NodeType::Equal;
        } else if (code == "!="_op) {
          result->type = NodeType::NotEqual;
        } else if (code == "&"_op) {
          result->type = NodeType::Concat;
        } else if (code == "and"_op) {
          result->type = NodeType::And;
        } else if (code == "or"_op) {
          result->type = NodeType::Or;
        } else if (code == "in"_op) {
          result->type = NodeType::In;
        } else if (code == ".."_op) {
          result->type = NodeType::Range;
        } else if (code == "??"_op) {
          result->type = NodeType::Coalesce;
        } else if (code == "?:"_op) {
          result->type = NodeType::Elvis;
        }
        return result;
      }
      case NodeType::ArrayCons:
        for (auto& item : expr->items) {
          item = process(item);
          push_ancestry(expr, item);
        }
        return expr;
      case NodeType::ObjectCons:
        for (auto& [k, v] : expr->pairs) {
          k = process(k);
          push_ancestry(expr, k);
          v = process(v);
          push_ancestry(expr, v);
        }
        return expr;
      case NodeType::Negate: {
        expr->lhs = process(expr->lhs);
        // A negated number is folded into the number itself, so `-5` is a plain Number. Both the
        // numeric field and the ready-made value must change together.
        if (expr->lhs->type == NodeType::Number) {
          Node* n = expr->lhs;
          n->num = -n->num;
          n->literal = Value(n->num);
          return n;
        }
        push_ancestry(expr, expr->lhs);
        return expr;
      }
      case NodeType::Call:
      case NodeType::Partial:
        for (auto& a : expr->items) {
          a = process(a);
          push_ancestry(expr, a);
        }
        expr->body = process(expr->body);
        return expr;
      case NodeType::Lambda: {
        Node* body = process(expr->body);
        expr->body = tail_call_optimize(body);
        return expr;
      }
      case NodeType::Condition:
        expr->lhs = process(expr->lhs);
        push_ancestry(expr, expr->lhs);
        expr->rhs = process(expr->rhs);
        push_ancestry(expr, expr->rhs);
        if (expr->third) {
          expr->third = process(expr->third);
          push_ancestry(expr, expr->third);
        }
        return expr;
      case NodeType::Transform:
        expr->lhs = process(expr->lhs);
        expr->rhs = process(expr->rhs);
        if (expr->third) expr->third = process(expr->third);
        return expr;
      case NodeType::Block:
        for (auto& e : expr->items) {
          e = process(e);
          push_ancestry(expr, e);
          // Looks at the first step too, because for an expression like `[1, 2].x` the mark was
          // put on that step and not on the path.
          if (e->consarray || (e->type == NodeType::Path && !e->items.empty() && e->items[0]->consarray))
            expr->consarray = true;
        }
        return expr;
      case NodeType::Name: {
        // Even a lone name becomes a path of one step, so the operator cases above can attach
        // filters, indexes and further steps to `items.back()` in the same way.
        Node* p = make_path(expr);
        if (expr->keep_array) p->keep_singleton_array = true;
        return p;
      }
      case NodeType::Parent: {
        // Each `%` starts out looking one step up. The program owns the slot and nodes only point
        // to it; the running number keeps labels apart until seek_parent() makes two slots share
        // one.
        auto slot = std::make_unique<AncestorSlot>();
        slot->label = "!" + std::to_string(ancestorLabel_++);
        slot->level = 1;
        slot->index = ancestorIndex_++;
        expr->slot = slot.get();
        prog_.slots.push_back(std::move(slot));
        return expr;
      }
      default:
        return expr;
    }
  }

  // Wraps calls in tail position of a lambda body in a Lambda marked as a thunk. A call with
  // predicates or a group is left alone, as work remains after it returns. In `$n = 0 ? 1 : $f($n
  // - 1)` only the else branch is wrapped.
  Node* tail_call_optimize(Node* expr) {
    if (expr->type == NodeType::Call && expr->predicates.empty() && !expr->group) {
      Node* thunk = prog_.make(NodeType::Lambda, expr->position);
      thunk->thunk = true;
      thunk->body = expr;
      return thunk;
    }
    if (expr->type == NodeType::Condition) {
      expr->rhs = tail_call_optimize(expr->rhs);
      if (expr->third) expr->third = tail_call_optimize(expr->third);
      return expr;
    }
    if (expr->type == NodeType::Block && !expr->items.empty()) {
      // Only the last expression is in tail position; the results of the earlier ones do not leave
      // the block.
      expr->items.back() = tail_call_optimize(expr->items.back());
      return expr;
    }
    return expr;
  }

  Program& prog_;
  int nesting_ = 0;
  int ancestorLabel_ = 0;
  int ancestorIndex_ = 0;
};

}  // namespace

namespace {
void mark_simple_paths(Program& prog) {
  // A path is simple when it is nothing but field names, optionally starting from a variable:
  // `a.b.c` and `$x.a` qualify, `a.*` and `a.b[0]` do not. A variable may only come first.
  // Variables are looked up among the built-ins in the same pass.
  prog.each_node([](Node& n) {
    Node* p = &n;
    if (p->type == NodeType::Variable) p->builtin = builtin_pointer(p->str);
    if (p->type != NodeType::Path || p->items.empty() || p->keep_singleton_array || p->group || p->tuple ||
        !p->predicates.empty() || !p->seeking_parent.empty())
      return;
    bool ok = true;
    for (size_t i = 0; i < p->items.size() && ok; ++i) {
      const Node* st = p->items[i];
      bool plain = st->stages.empty() && st->predicates.empty() && !st->tuple && !st->group &&
                   !st->keep_array && st->focus.empty() && st->index_var.empty() && !st->ancestor;
      if (!plain) ok = false;
      else if (i == 0 && st->type == NodeType::Variable) ok = true;
      else if (st->type != NodeType::Name) ok = false;
    }
    p->simple = ok;
  });
}

// True when evaluating the expression gives the same value (or the same error) for every context
// item within one scope: literals, named variables (not `$`), and operators, array and object
// constructors, conditions and blocks over such parts. Paths from the context, parents, calls (a
// function may read the context or not be pure), lambdas, bindings and focus/index variables are
// never context-free. Deep nesting answers no.
bool is_context_free(const Node* n, int depth) {
  // The depth limit bounds the recursion. Answering no is the cautious choice, since it merely
  // leaves the mark off.
  if (!n || depth > 64) return false;
  // Anything attached to the node, be it a filter, a group, an open parent slot or a bound
  // variable, rules it out whatever its type.
  if (!n->predicates.empty() || n->group || !n->stages.empty() || !n->seeking_parent.empty() ||
      n->tuple || !n->focus.empty() || !n->index_var.empty() || n->ancestor)
    return false;
  auto free = [depth](const Node* c) { return is_context_free(c, depth + 1); };
  switch (n->type) {
    case NodeType::Number:
    case NodeType::String:
    case NodeType::Literal:
      return true;
    case NodeType::Variable:
      // An empty name is `$`, the context item itself.
      return !n->str.empty();
    case NodeType::Path: {
      // `$name.field.field`
      if (!n->simple || n->items.empty()) return false;
      const Node* first = n->items[0];
      return first->type == NodeType::Variable && !first->str.empty();
    }
    case NodeType::Negate:
      return free(n->lhs);
    case NodeType::Range:
    case NodeType::And:
    case NodeType::Or:
    case NodeType::Concat:
    case NodeType::In:
    case NodeType::Coalesce:
    case NodeType::Elvis:
    case NodeType::Compare:
    case NodeType::Arith:
    case NodeType::Equal:
    case NodeType::NotEqual:
      return free(n->lhs) && free(n->rhs);
    case NodeType::Condition:
      return free(n->lhs) && free(n->rhs) && (!n->third || free(n->third));
    case NodeType::ArrayCons:
    case NodeType::Block:
      for (const Node* c : n->items)
        if (!free(c)) return false;
      return true;
    case NodeType::ObjectCons:
      for (const auto& [k, v] : n->pairs)
        if (!free(k) || !free(v)) return false;
      return true;
    default:
      return false;
  }
}

void mark_context_free_predicates(Program& prog) {
  // `a[0]` and `a[$i + 1]` get the mark; `a[price > 5]` does not, because `price` is a path from
  // the context. Stages that only bind an index are skipped, as no expression is set for them.
  prog.each_node([](Node& n) {
    for (Node* p : n.predicates) p->context_free = is_context_free(p, 0);
    for (Stage& st : n.stages)
      if (st.filter) st.expr->context_free = is_context_free(st.expr, 0);
  });
}
}  // namespace

namespace {

// Node blocks freed by programs of this thread, kept for the next programs: a syntax check parses,
// and drops, one program after another. Plain storage, so that a program freed while the thread
// ends finds it safely.
struct SpareBlocks {
  // Upper limit on blocks held per thread, so idle memory stays bounded.
  static constexpr size_t kKept = 4;
  static constexpr size_t kLargest = 64;  // nodes; larger blocks go back to the allocator
  void* blocks[kKept];
  // Sizes in nodes, parallel to `blocks`; the first `count` entries are in use.
  size_t capacities[kKept];
  size_t count;
  bool closed;  // the thread is ending: free instead of keeping
};
// Has no destructor, so the fields can still be read after the release object below has run, and
// `closed` then sends later blocks straight to the allocator.
thread_local SpareBlocks tls_spare{};

struct SpareBlocksRelease {
  ~SpareBlocksRelease() {
    for (size_t i = 0; i < tls_spare.count; ++i) ::operator delete(tls_spare.blocks[i]);
    tls_spare.count = 0;
    tls_spare.closed = true;
  }
};
thread_local SpareBlocksRelease tls_spare_release;

// Takes the first kept block that is large enough, or returns null. `capacity` is both the need
// and the answer: asking for 20 may yield a block of 64, and the caller must then record 64 or the
// extra room is forgotten.
void* take_spare_block(size_t& capacity) {
  SpareBlocks& s = tls_spare;
  for (size_t i = 0; i < s.count; ++i) {
    if (s.capacities[i] < capacity) continue;
    void* block = s.blocks[i];
    capacity = s.capacities[i];
    --s.count;
    // The last entry fills the gap, which keeps the used entries together; their order has no
    // meaning.
    s.blocks[i] = s.blocks[s.count];
    s.capacities[i] = s.capacities[s.count];
    return block;
  }
  return nullptr;
}

// Takes ownership of raw storage whose nodes have already been destroyed. A block that is too
// large, or one too many, is freed at once.
void give_back_block(void* block, size_t capacity) {
  SpareBlocks& s = tls_spare;
  if (!s.closed && capacity <= SpareBlocks::kLargest && s.count < SpareBlocks::kKept) {
    (void)&tls_spare_release;  // registers the release at the thread's end
    s.blocks[s.count] = block;
    s.capacities[s.count] = capacity;
    ++s.count;
    return;
  }
  ::operator delete(block);
}

}  // namespace

Program::~Program() {
  auto release = [](NodeBlock& b) {
    // Only the first `used` places hold constructed nodes; the rest is raw memory and must not be
    // destroyed.
    for (size_t i = 0; i < b.used; ++i) b.nodes[i].~Node();
    // The first block has no storage if the program never made a node.
    if (b.nodes) give_back_block(b.nodes, b.capacity);
  };
  release(first_);
  for (NodeBlock& b : more_) release(b);
}

// Sizes the first block and has no effect once that exists. A text of 100 bytes gives 100 / 4 + 4
// = 29 nodes; the result is kept between 8 and 256.
void Program::expect_nodes_for(size_t text_size) {
  // about one node per four bytes of text in ordinary expressions
  if (!first_.nodes) next_capacity_ = std::clamp<size_t>(text_size / 4 + 4, 8, 256);
}

Program::NodeBlock& Program::add_block() {
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // Room in the list is made before the block is allocated, so the later push_back cannot throw
  // and leak it. Growing the list moves only the descriptors; pointers to nodes stay valid.
  if (first_.nodes && more_.size() == more_.capacity()) more_.reserve(more_.size() * 2 + 4);
  size_t capacity = next_capacity_;
  void* raw = take_spare_block(capacity);
  if (!raw) raw = ::operator new(capacity * sizeof(Node));
  // Doubles the request for the next block, up to 1024 nodes, so long expressions need few
  // allocations.
  next_capacity_ = std::min<size_t>(next_capacity_ * 2, 1024);
  NodeBlock block{static_cast<Node*>(raw), 0, capacity};
  if (!first_.nodes) return first_ = block;
  more_.push_back(block);
  return more_.back();
}

// Runs the stages in order: parse to a raw tree, process it, check the root, then mark it for
// evaluation. A failure in any of them leaves by exception, and the partly built program is
// released with its pointer.
std::shared_ptr<Program> parse(std::string_view text, ParseMode mode) {
  auto prog = std::make_shared<Program>();
  prog->expect_nodes_for(text.size());
  std::string_view source = text;
  if (mode == ParseMode::Compile) {
    // Compiling reads from the program's own copy, so the source stays available after the
    // caller's buffer is gone. In other modes the caller's text is read directly and has to last
    // for this call.
    prog->source = std::string(text);
    source = prog->source;
  }
  Parser p(source, *prog, mode);
  Node* raw = p.parse_all();
  Processor proc(*prog);
  prog->root = proc.process(raw);
  // a parent step (`%`) that no step of its path can answer
  if (prog->root->type == NodeType::Parent || !prog->root->seeking_parent.empty())
    fail_token("S0217", prog->root->position, prog->root->str);
  // The marks are made only for compiling, and the order matters: the second pass reads the
  // `simple` marks of the first.
  if (mode == ParseMode::Compile) {
    mark_simple_paths(*prog);
    mark_context_free_predicates(*prog);
  }
  return prog;
}

}  // namespace qv::jsonata::detail
