// Random JSONata expressions over random documents, for differential testing against a
// reference evaluator. Deterministic for a given seed.
//
//   qv::jsonata::oracle::Generator gen(42);
//   std::string doc = gen.document();   // JSON text of a random order-like document
//   std::string expr = gen.expression(); // an expression over such documents
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qv::jsonata::oracle {

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // JSON text of a document: {"items": [...], "nums": [...], "strs": [...], "n", "s", "b",
  // "nil", "empty", "obj": {...}, "matrix": [[...]]}, with some fields missing or null.
  std::string document();
  // The JSON text of the bindings the expressions may use: {"limit": number, "word": string}.
  std::string bindings();
  // One expression; mostly well-typed, sometimes deliberately not (to exercise errors).
  std::string expression();

 private:
  enum class EvalContext { Top, Item, Num, Str };
  struct Var {
    std::string name;
    char type;  // 'n' number, 's' string, 'o' item object, 'a' array of numbers
  };

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <class T>
  const T& one_of(const std::vector<T>& v) { return v[pick(static_cast<int>(v.size()))]; }

  std::string number_literal();
  std::string string_literal();
  std::string data_string();
  std::string data_number();
  std::string item(int id);

  std::string num(int d, EvalContext c);
  std::string str(int d, EvalContext c);
  std::string boolean(int d, EvalContext c);
  std::string num_array(int d, EvalContext c);
  std::string str_array(int d, EvalContext c);
  std::string item_array(int d, EvalContext c);
  std::string object(int d, EvalContext c);
  std::string any(int d, EvalContext c);
  std::string extra(int d, EvalContext c);
  std::string more(int d, EvalContext c);
  std::string rare(int d, EvalContext c);
  std::string odd(int d, EvalContext c);
  std::string wrong(int d, EvalContext c, char not_type);
  std::string var(char type);
  std::string fresh();

  std::mt19937_64 rng_;
  std::vector<Var> scope_;
  int nextVar_ = 0;
};

}  // namespace qv::jsonata::oracle
