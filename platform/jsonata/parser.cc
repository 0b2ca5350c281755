// The parser: tokens to a processed syntax tree (paths with their stages, parent slots resolved,
// tail calls and plain paths marked).
#include <cmath>
#include <cstring>

#include "platform/jsonata/ast.h"
#include "platform/jsonata/eval.h"
#include "platform/jsonata/lexer.h"
#include "platform/jsonata/regex.h"

namespace qv::jsonata::detail {

namespace {

int bindingPower(const std::string& op) {
  static const std::pair<const char*, int> table[] = {
      {".", 75}, {"[", 80}, {"]", 0}, {"{", 70}, {"}", 0}, {"(", 80}, {")", 0}, {",", 0},
      {"@", 80}, {"#", 80}, {";", 0}, {":", 0}, {"?", 20}, {"+", 50}, {"-", 50}, {"*", 60},
      {"/", 60}, {"%", 60}, {"|", 20}, {"=", 40}, {"<", 40}, {">", 40}, {"^", 40}, {"**", 60},
      {"..", 20}, {":=", 10}, {"!=", 40}, {"<=", 40}, {">=", 40}, {"~>", 40}, {"?:", 40},
      {"??", 40}, {"and", 30}, {"or", 25}, {"in", 40}, {"&", 50}, {"!", 0}, {"~", 0}};
  for (auto& [k, v] : table)
    if (op == k) return v;
  return -1;
}

class Parser {
 public:
  Parser(std::string_view text, Program& prog) : lex_(text), prog_(prog) {}

  Node* parseAll() {
    advance(nullptr, true);
    Node* e = expression(0);
    if (cur_.kind != TokKind::End) failToken("S0201", cur_.position, cur_.text);
    return e;
  }

 private:
  bool isOp(const char* s) const { return cur_.kind == TokKind::Operator && cur_.text == s; }
  int lbp() const {
    if (cur_.kind == TokKind::End) return 0;
    if (cur_.kind == TokKind::Operator) {
      // prefix-only symbols, and `..`, which only an array constructor's item may hold
      if (cur_.text == "|" || cur_.text == "**" || cur_.text == "..") return 0;
      int bp = bindingPower(cur_.text);
      return bp < 0 ? 0 : bp;
    }
    return 0;
  }
  std::string tokenText(const Token& t) const {
    if (t.kind == TokKind::Variable) return "$" + t.text;
    if (t.kind == TokKind::End) return "(end)";
    return t.text;
  }
  // Moves to the next token, first checking that the current one is `id`.
  void advance(const char* id, bool prefix) {
    if (id && !(cur_.kind == TokKind::Operator && cur_.text == id)) {
      Failure f;
      f.position = cur_.position;
      f.value = Value(std::string(id));
      f.hasValue = true;
      if (cur_.kind == TokKind::End) {
        f.code = "S0203";
      } else {
        f.code = "S0202";
        f.token = tokenText(cur_);
        f.hasToken = true;
      }
      throw f;
    }
    if (cur_.kind == TokKind::Operator && cur_.text.size() == 1) {
      char c = cur_.text[0];
      if (c == '(' || c == '[' || c == '{') ++open_;
      else if (c == ')' || c == ']' || c == '}') --open_;
    }
    cur_ = lex_.next(prefix);
    if (cur_.kind == TokKind::Operator && (cur_.text == "!" || cur_.text == "~"))
      failToken("S0204", cur_.position, cur_.text);
  }
  // After an operand the next '/' divides; after an operator it may start a regex.
  void advanceAfterOperand(const char* id = nullptr) { advance(id, false); }
  void advanceAfterOperator(const char* id = nullptr) { advance(id, true); }

  Node* expression(int rbp) {
    checkStack(cur_.position);
    if (++nesting_ > kMaxNesting) fail("U1001", cur_.position);
    struct Leave {
      int& n;
      ~Leave() { --n; }
    } leave{nesting_};
    Token t = cur_;
    bool operandLike = t.kind != TokKind::Operator || t.text == ")" || t.text == "]" ||
                       t.text == "}" || t.text == "*" || t.text == "**" || t.text == "%";
    // wildcards are operands; keep prefix semantics for others
    advance(nullptr, !operandLike);
    Node* left = nud(t);
    while (rbp < lbp()) {
      Token op = cur_;
      bool operand = op.text == ")" || op.text == "]" || op.text == "}";
      advance(nullptr, !operand);
      left = led(op, left);
    }
    return left;
  }

  Node* nud(const Token& t) {
    Node* n;
    switch (t.kind) {
      case TokKind::End:
        // Inside an unclosed bracket the missing closer is reported (S0203) instead.
        if (open_ <= 0) fail("S0207", t.position);
        n = prog_.make(NT::Name, t.position);
        return n;
      case TokKind::Name:
        n = prog_.make(NT::Name, t.position);
        n->str = t.text;
        return n;
      case TokKind::Variable:
        n = prog_.make(NT::Variable, t.position);
        n->str = t.text;
        return n;
      case TokKind::String:
        n = prog_.make(NT::String, t.position);
        n->str = t.text;
        n->literal = Value(t.text);
        return n;
      case TokKind::Number:
        n = prog_.make(NT::Number, t.position);
        n->num = t.number;
        n->literal = Value(t.number);
        return n;
      case TokKind::Value:
        n = prog_.make(NT::Literal, t.position);
        n->str = t.text;
        n->literal = t.text == "null" ? Value::null() : Value::boolean(t.text == "true");
        return n;
      case TokKind::Regex:
        n = prog_.make(NT::Regex, t.position);
        n->str = t.text;
        n->regexI = t.flags.find('i') != std::string::npos;
        n->regexM = t.flags.find('m') != std::string::npos;
        n->regex = compileRegex(t.text, n->regexI, n->regexM, t.position);
        return n;
      case TokKind::Operator:
        break;
    }
    const std::string& op = t.text;
    if (op == "and" || op == "or" || op == "in") {
      n = prog_.make(NT::Name, t.position);
      n->str = op;
      return n;
    }
    if (op == "-") {
      n = prog_.make(NT::Negate, t.position);
      n->lhs = expression(70);
      return n;
    }
    if (op == "*") return prog_.make(NT::Wildcard, t.position);
    if (op == "**") return prog_.make(NT::Descendant, t.position);
    if (op == "%") return prog_.make(NT::Parent, t.position);
    if (op == "(") {
      n = prog_.make(NT::Block, t.position);
      while (!isOp(")")) {
        n->items.push_back(expression(0));
        if (!isOp(";")) break;
        advanceAfterOperator(";");
      }
      advanceAfterOperand(")");
      return n;
    }
    if (op == "[") {
      n = prog_.make(NT::ArrayCons, t.position);
      if (!isOp("]")) {
        for (;;) {
          Node* item = expression(0);
          if (isOp("..")) {
            // a range `from..to` is an item of an array constructor, nowhere else
            Node* range = prog_.make(NT::Binary, cur_.position);
            range->str = "..";
            range->lhs = item;
            advanceAfterOperator("..");
            range->rhs = expression(0);
            item = range;
          }
          n->items.push_back(item);
          if (!isOp(",")) break;
          advanceAfterOperator(",");
        }
      }
      advanceAfterOperand("]");
      return n;
    }
    if (op == "{") {
      n = prog_.make(NT::ObjectCons, t.position);
      parsePairs(n->pairs);
      return n;
    }
    if (op == "|") {
      n = prog_.make(NT::Transform, t.position);
      n->lhs = expression(0);
      advanceAfterOperator("|");
      n->rhs = expression(0);
      if (isOp(",")) {
        advanceAfterOperator(",");
        n->third = expression(0);
      }
      advanceAfterOperand("|");
      return n;
    }
    failToken("S0211", t.position, op);
  }

  void parsePairs(std::vector<std::pair<Node*, Node*>>& pairs) {
    if (!isOp("}")) {
      for (;;) {
        Node* k = expression(0);
        advanceAfterOperator(":");
        Node* v = expression(0);
        pairs.emplace_back(k, v);
        if (!isOp(",")) break;
        advanceAfterOperator(",");
      }
    }
    advanceAfterOperand("}");
  }

  Node* binary(const Token& t, Node* left, int bp) {
    Node* n = prog_.make(NT::Binary, t.position);
    n->str = t.text;
    n->lhs = left;
    n->rhs = expression(bp);
    return n;
  }

  Node* led(const Token& t, Node* left) {
    const std::string& op = t.text;
    if (t.kind != TokKind::Operator) failToken("S0201", t.position, tokenText(t));
    int bp = bindingPower(op);
    if (op == "(") {
      // function call, or lambda definition
      if (left->type == NT::Name && (left->str == "function" || left->str == "\xCE\xBB")) {
        Node* n = prog_.make(NT::Lambda, t.position);
        if (!isOp(")")) {
          for (;;) {
            if (cur_.kind != TokKind::Variable) failToken("S0208", cur_.position, tokenText(cur_));
            n->params.push_back(cur_.text);
            advanceAfterOperand();
            if (!isOp(",")) break;
            advanceAfterOperator(",");
          }
        }
        advanceAfterOperand(")");
        if (isOp("<")) {
          int depth = 1;
          std::string sig = "<";
          int sigPos = cur_.position;
          while (depth > 0 && !isOp("{") && cur_.kind != TokKind::End) {
            advanceAfterOperator();
            if (isOp(">")) --depth;
            else if (isOp("<")) ++depth;
            sig += cur_.kind == TokKind::Variable ? "$" + cur_.text : cur_.text;
          }
          advanceAfterOperator(">");
          n->signature = parseSignature(sig, sigPos);
        }
        advanceAfterOperator("{");
        n->body = expression(0);
        advanceAfterOperand("}");
        return n;
      }
      Node* n = prog_.make(NT::Call, t.position);
      n->body = left;
      if (!isOp(")")) {
        for (;;) {
          if (isOp("?")) {
            n->type = NT::Partial;
            n->items.push_back(prog_.make(NT::Placeholder, cur_.position));
            advanceAfterOperand("?");
          } else {
            n->items.push_back(expression(0));
          }
          if (!isOp(",")) break;
          advanceAfterOperator(",");
        }
      }
      advanceAfterOperand(")");
      return n;
    }
    if (op == "[") {
      if (isOp("]")) {
        // empty predicate: keep singleton arrays
        Node* step = left;
        while (step && step->type == NT::Binary && step->str == "[") step = step->lhs;
        step->keepArray = true;
        advanceAfterOperand("]");
        return left;
      }
      Node* n = prog_.make(NT::Binary, t.position);
      n->str = "[";
      n->lhs = left;
      n->rhs = expression(0);
      advanceAfterOperand("]");
      return n;
    }
    if (op == "{") {
      Node* n = prog_.make(NT::Binary, t.position);
      n->str = "{";
      n->lhs = left;
      parsePairs(n->pairs);
      return n;
    }
    if (op == "^") {
      Node* n = prog_.make(NT::Binary, t.position);
      n->str = "^";
      n->lhs = left;
      advanceAfterOperator("(");
      for (;;) {
        SortTerm term;
        if (isOp("<")) {
          advanceAfterOperator("<");
        } else if (isOp(">")) {
          term.descending = true;
          advanceAfterOperator(">");
        }
        term.expr = expression(0);
        n->terms.push_back(term);
        if (!isOp(",")) break;
        advanceAfterOperator(",");
      }
      advanceAfterOperand(")");
      return n;
    }
    if (op == "?") {
      Node* n = prog_.make(NT::Condition, t.position);
      n->lhs = left;
      n->rhs = expression(0);
      if (isOp(":")) {
        advanceAfterOperator(":");
        n->third = expression(0);
      }
      return n;
    }
    if (op == ":=") {
      if (left->type != NT::Variable) failToken("S0212", t.position, left->str);
      Node* n = prog_.make(NT::Binary, t.position);
      n->str = op;
      n->lhs = left;
      n->rhs = expression(bp - 1);
      return n;
    }
    if (op == "@" || op == "#") {
      Node* n = prog_.make(NT::Binary, t.position);
      n->str = op;
      n->lhs = left;
      n->rhs = expression(bp);
      if (n->rhs->type != NT::Variable) failToken("S0214", n->rhs->position, op);
      return n;
    }
    static const char* binaries[] = {".", "+", "-", "*", "/", "%", "=", "<", ">", "!=", "<=", ">=",
                                     "&", "and", "or", "in", "~>", "?:", "??"};
    for (const char* b : binaries)
      if (op == b) return binary(t, left, bp);
    failToken("S0201", t.position, op);
  }

  static constexpr int kMaxNesting = 10000;
  Lexer lex_;
  Program& prog_;
  Token cur_;
  int nesting_ = 0;
  int open_ = 0;  // brackets opened and not yet closed
};

// ---------------------------------------------------------------- processing

class Processor {
 public:
  explicit Processor(Program& p) : prog_(p) {}

  Node* process(Node* expr) {
    checkStack(expr->position);
    if (++nesting_ > 10000) fail("U1001", expr->position);
    Node* result = processInner(expr);
    --nesting_;
    if (expr->keepArray) result->keepArray = true;
    return result;
  }

 private:
  Node* makePath(Node* step) {
    Node* p = prog_.make(NT::Path, step->position);
    p->items.push_back(step);
    return p;
  }

  void pushAncestry(Node* result, Node* value) {
    if (!value) return;
    if (!value->seekingParent.empty() || value->type == NT::Parent) {
      std::vector<AncestorSlot*> slots = value->seekingParent;
      if (value->type == NT::Parent) slots.push_back(value->slot);
      for (auto* s : slots) result->seekingParent.push_back(s);
    }
  }

  void seekParent(Node* node, AncestorSlot* slot) {
    switch (node->type) {
      case NT::Name:
      case NT::Wildcard:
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
      case NT::Parent:
        slot->level++;
        break;
      case NT::Block:
        if (!node->items.empty()) {
          node->tuple = true;
          seekParent(node->items.back(), slot);
        }
        break;
      case NT::Path: {
        node->tuple = true;
        int index = static_cast<int>(node->items.size()) - 1;
        seekParent(node->items[index--], slot);
        while (slot->level > 0 && index >= 0) seekParent(node->items[index--], slot);
        break;
      }
      default:
        failToken("S0217", node->position, node->str);
    }
  }

  void resolveAncestry(Node* path) {
    int index = static_cast<int>(path->items.size()) - 1;
    Node* laststep = path->items[index];
    std::vector<AncestorSlot*> slots = laststep->seekingParent;
    if (laststep->type == NT::Parent) slots.push_back(laststep->slot);
    for (auto* slot : slots) {
      index = static_cast<int>(path->items.size()) - 2;
      while (slot->level > 0) {
        if (index < 0) {
          path->seekingParent.push_back(slot);
          break;
        }
        Node* step = path->items[index--];
        while (index >= 0 && step->focus.size() && path->items[index]->focus.size()) step = path->items[index--];
        seekParent(step, slot);
      }
    }
  }

  Node* processInner(Node* expr) {
    Node* result = expr;
    switch (expr->type) {
      case NT::Binary: {
        const std::string& op = expr->str;
        if (op == ".") {
          Node* lstep = process(expr->lhs);
          // a grouped path is one step: the steps after it apply to the grouped result
          if (lstep->type == NT::Path && !lstep->group) result = lstep;
          else result = makePath(lstep);
          if (lstep->type == NT::Parent) result->seekingParent.push_back(lstep->slot);
          Node* rest = process(expr->rhs);
          if (rest->type == NT::Path) {
            for (Node* s : rest->items) result->items.push_back(s);
          } else {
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
          for (Node*& step : result->items) {
            if (step->type == NT::Number || step->type == NT::Literal) {
              failValue("S0213", step->position, step->literal);
            }
            if (step->type == NT::String) {
              step->type = NT::Name;
            }
          }
          for (Node* step : result->items)
            if (step->keepArray) result->keepSingletonArray = true;
          Node* first = result->items.front();
          if (first->type == NT::ArrayCons) first->consarray = true;
          Node* last = result->items.back();
          if (last->type == NT::ArrayCons) last->consarray = true;
          resolveAncestry(result);
          return result;
        }
        if (op == "[") {
          result = process(expr->lhs);
          Node* step = result;
          bool stages = false;
          if (result->type == NT::Path) {
            step = result->items.back();
            stages = true;
          }
          if (step->group) fail("S0209", expr->position);
          Node* pred = process(expr->rhs);
          if (!pred->seekingParent.empty()) {
            for (auto* slot : pred->seekingParent) {
              if (slot->level == 1) seekParent(step, slot);
              else slot->level--;
            }
            pushAncestry(step, pred);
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
        if (op == "{") {
          result = process(expr->lhs);
          if (result->group) fail("S0210", expr->position);
          result->group = std::make_unique<Group>();
          result->group->position = expr->position;
          for (auto& [k, v] : expr->pairs) result->group->pairs.emplace_back(process(k), process(v));
          return result;
        }
        if (op == "^") {
          result = process(expr->lhs);
          if (result->type != NT::Path) result = makePath(result);
          Node* sortStep = prog_.make(NT::Sort, expr->position);
          for (auto& term : expr->terms) {
            SortTerm t;
            t.expr = process(term.expr);
            t.descending = term.descending;
            pushAncestry(sortStep, t.expr);
            sortStep->terms.push_back(t);
          }
          result->items.push_back(sortStep);
          resolveAncestry(result);
          return result;
        }
        if (op == ":=") {
          result = prog_.make(NT::Bind, expr->position);
          result->lhs = process(expr->lhs);
          result->rhs = process(expr->rhs);
          pushAncestry(result, result->rhs);
          return result;
        }
        if (op == "@") {
          result = process(expr->lhs);
          Node* step = result;
          if (result->type == NT::Path) step = result->items.back();
          if (!step->stages.empty() || !step->predicates.empty()) fail("S0215", expr->position);
          if (step->type == NT::Sort) fail("S0216", expr->position);
          if (expr->keepArray) step->keepArray = true;
          step->focus = expr->rhs->str;
          step->tuple = true;
          return result;
        }
        if (op == "#") {
          result = process(expr->lhs);
          Node* step = result;
          if (result->type == NT::Path) {
            step = result->items.back();
          } else {
            result = makePath(result);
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
          if (step->stages.empty()) {
            step->indexVar = expr->rhs->str;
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
        if (op == "~>") {
          result = prog_.make(NT::Apply, expr->position);
          result->lhs = process(expr->lhs);
          result->rhs = process(expr->rhs);
          // `x[] ~> $f` and `x ~> $f(...)[]`: the chain's result keeps a one-item sequence as an array
          result->keepArray = result->lhs->keepArray || result->rhs->keepArray;
          pushAncestry(result, result->lhs);
          pushAncestry(result, result->rhs);
          return result;
        }
        result = prog_.make(NT::Binary, expr->position);
        result->str = op;
        result->lhs = process(expr->lhs);
        result->rhs = process(expr->rhs);
        pushAncestry(result, result->lhs);
        pushAncestry(result, result->rhs);
        if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") {
          result->type = NT::Arith;
          result->op = op[0];
        } else if (op == "<" || op == ">") {
          result->type = NT::Compare;
          result->op = op[0];
        } else if (op == "<=") {
          result->type = NT::Compare;
          result->op = 'l';
        } else if (op == ">=") {
          result->type = NT::Compare;
          result->op = 'g';
        } else if (op == "=") {
          result->type = NT::Equal;
        } else if (op == "!=") {
          result->type = NT::NotEqual;
        } else if (op == "&") {
          result->type = NT::Concat;
        } else if (op == "and") {
          result->type = NT::And;
        } else if (op == "or") {
          result->type = NT::Or;
        } else if (op == "in") {
          result->type = NT::In;
        } else if (op == "..") {
          result->type = NT::Range;
        } else if (op == "??") {
          result->type = NT::Coalesce;
        } else if (op == "?:") {
          result->type = NT::Elvis;
        }
        return result;
      }
      case NT::ArrayCons:
        for (auto& item : expr->items) {
          item = process(item);
          pushAncestry(expr, item);
        }
        return expr;
      case NT::ObjectCons:
        for (auto& [k, v] : expr->pairs) {
          k = process(k);
          pushAncestry(expr, k);
          v = process(v);
          pushAncestry(expr, v);
        }
        return expr;
      case NT::Negate: {
        expr->lhs = process(expr->lhs);
        if (expr->lhs->type == NT::Number) {
          Node* n = expr->lhs;
          n->num = -n->num;
          n->literal = Value(n->num);
          return n;
        }
        pushAncestry(expr, expr->lhs);
        return expr;
      }
      case NT::Call:
      case NT::Partial:
        for (auto& a : expr->items) {
          a = process(a);
          pushAncestry(expr, a);
        }
        expr->body = process(expr->body);
        return expr;
      case NT::Lambda: {
        Node* body = process(expr->body);
        expr->body = tailCallOptimize(body);
        return expr;
      }
      case NT::Condition:
        expr->lhs = process(expr->lhs);
        pushAncestry(expr, expr->lhs);
        expr->rhs = process(expr->rhs);
        pushAncestry(expr, expr->rhs);
        if (expr->third) {
          expr->third = process(expr->third);
          pushAncestry(expr, expr->third);
        }
        return expr;
      case NT::Transform:
        expr->lhs = process(expr->lhs);
        expr->rhs = process(expr->rhs);
        if (expr->third) expr->third = process(expr->third);
        return expr;
      case NT::Block:
        for (auto& e : expr->items) {
          e = process(e);
          pushAncestry(expr, e);
          if (e->consarray || (e->type == NT::Path && !e->items.empty() && e->items[0]->consarray))
            expr->consarray = true;
        }
        return expr;
      case NT::Name: {
        Node* p = makePath(expr);
        if (expr->keepArray) p->keepSingletonArray = true;
        return p;
      }
      case NT::Parent: {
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

  Node* tailCallOptimize(Node* expr) {
    if (expr->type == NT::Call && expr->predicates.empty() && !expr->group) {
      Node* thunk = prog_.make(NT::Lambda, expr->position);
      thunk->thunk = true;
      thunk->body = expr;
      return thunk;
    }
    if (expr->type == NT::Condition) {
      expr->rhs = tailCallOptimize(expr->rhs);
      if (expr->third) expr->third = tailCallOptimize(expr->third);
      return expr;
    }
    if (expr->type == NT::Block && !expr->items.empty()) {
      expr->items.back() = tailCallOptimize(expr->items.back());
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
void markSimplePaths(Program& prog) {
  for (auto& n : prog.nodes) {
    Node* p = n.get();
    if (p->type == NT::Variable) p->builtin = builtinPointer(p->str);
    if (p->type != NT::Path || p->items.empty() || p->keepSingletonArray || p->group || p->tuple ||
        !p->predicates.empty() || !p->seekingParent.empty())
      continue;
    bool ok = true;
    for (size_t i = 0; i < p->items.size() && ok; ++i) {
      const Node* st = p->items[i];
      bool plain = st->stages.empty() && st->predicates.empty() && !st->tuple && !st->group &&
                   !st->keepArray && st->focus.empty() && st->indexVar.empty() && !st->ancestor;
      if (!plain) ok = false;
      else if (i == 0 && st->type == NT::Variable) ok = true;
      else if (st->type != NT::Name) ok = false;
    }
    p->simple = ok;
  }
}

// True when evaluating the expression gives the same value (or the same error) for every context
// item within one scope: literals, named variables (not `$`), and operators, array and object
// constructors, conditions and blocks over such parts. Paths from the context, parents, calls (a
// function may read the context or not be pure), lambdas, bindings and focus/index variables are
// never context-free. Deep nesting answers no.
bool isContextFree(const Node* n, int depth) {
  if (!n || depth > 64) return false;
  if (!n->predicates.empty() || n->group || !n->stages.empty() || !n->seekingParent.empty() ||
      n->tuple || !n->focus.empty() || !n->indexVar.empty() || n->ancestor)
    return false;
  auto free = [depth](const Node* c) { return isContextFree(c, depth + 1); };
  switch (n->type) {
    case NT::Number:
    case NT::String:
    case NT::Literal:
      return true;
    case NT::Variable:
      return !n->str.empty();
    case NT::Path: {
      // `$name.field.field`
      if (!n->simple || n->items.empty()) return false;
      const Node* first = n->items[0];
      return first->type == NT::Variable && !first->str.empty();
    }
    case NT::Negate:
      return free(n->lhs);
    case NT::Range:
    case NT::And:
    case NT::Or:
    case NT::Concat:
    case NT::In:
    case NT::Coalesce:
    case NT::Elvis:
    case NT::Compare:
    case NT::Arith:
    case NT::Equal:
    case NT::NotEqual:
      return free(n->lhs) && free(n->rhs);
    case NT::Condition:
      return free(n->lhs) && free(n->rhs) && (!n->third || free(n->third));
    case NT::ArrayCons:
    case NT::Block:
      for (const Node* c : n->items)
        if (!free(c)) return false;
      return true;
    case NT::ObjectCons:
      for (const auto& [k, v] : n->pairs)
        if (!free(k) || !free(v)) return false;
      return true;
    default:
      return false;
  }
}

void markContextFreePredicates(Program& prog) {
  for (auto& n : prog.nodes) {
    for (Node* p : n->predicates) p->contextFree = isContextFree(p, 0);
    for (Stage& st : n->stages)
      if (st.filter) st.expr->contextFree = isContextFree(st.expr, 0);
  }
}
}  // namespace

std::shared_ptr<Program> parse(std::string_view text) {
  auto prog = std::make_shared<Program>();
  prog->source = std::string(text);
  Parser p(prog->source, *prog);
  Node* raw = p.parseAll();
  Processor proc(*prog);
  prog->root = proc.process(raw);
  // a parent step (`%`) that no step of its path can answer
  if (prog->root->type == NT::Parent || !prog->root->seekingParent.empty())
    failToken("S0217", prog->root->position, prog->root->str);
  markSimplePaths(*prog);
  markContextFreePredicates(*prog);
  return prog;
}

}  // namespace qv::jsonata::detail
