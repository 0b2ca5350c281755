// The written form of actions and value slots: members in their order, optional members and
// false flags left out, query parameters in key order, the records of each action kind always whole.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/declarations.h"

namespace qv::def {
namespace {

// Reads `text` into a fresh T and returns what the codec writes for it, so one exact string
// comparison covers the read, the order of members and what is left out.
template <class T>
std::string rewritten(const char* text) {
  T v;
  auto r = codec::from_text(text, v);
  // This check does not end the function: after a failed read `v` is still written, and the
  // caller's comparison runs on whatever it holds.
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return codec::to_text(v);
}

TEST(ActionWrittenForm, MembersLeftOutAndOrdered) {
  struct Case {
    const char* read;
    const char* written;
  };
  // Not every default disappears. `replace` and `allow_custom` are dropped when false, but
  // `wait:false` stays, and `multiple` is written as false even when the text lacks it. In
  // `query`, `b` then `a` comes back as `a` then `b`, and an empty `query` is dropped altogether.
  // An action read bare is written bare, and one read in a list keeps its list.
  const Case cases[] = {
      {R"({"set_state":"k"})", R"({"set_state":"k"})"},
      {R"([{"set_state":"k"}])", R"([{"set_state":"k"}])"},
      {R"([{"value":1,"set_state":"k"}])", R"([{"set_state":"k","value":1}])"},
      {R"([{"refresh":["a"]}])", R"([{"refresh":["a"]}])"},
      {R"([{"refresh":["a"],"wait":false}])", R"([{"refresh":["a"],"wait":false}])"},
      {R"([{"call":{"permission":"p","method":"GET","path":"/x","query":{}}}])",
       R"([{"call":{"permission":"p","method":"GET","path":"/x"}}])"},
      {R"([{"call":{"permission":"p","method":"POST","path":"/x","query":{"b":1,"a":{"state":"s"}},"body":null}}])",
       R"([{"call":{"permission":"p","method":"POST","path":"/x","query":{"a":{"state":"s"},"b":1}}}])"},  // a null body is none
      {R"([{"set_storage":{"entry":"e"}}])", R"([{"set_storage":{"entry":"e"}}])"},
      {R"([{"set_storage":{"entry":"e","doc":{"state":"d"},"value":2}}])",
       R"([{"set_storage":{"entry":"e","doc":{"state":"d"},"value":2}}])"},
      {R"([{"worker":{"action":"run"}}])", R"([{"worker":{"action":"run"}}])"},
      {R"([{"store.install":{"permission":"s","server":"u","id":"a","release":1,"replace":false}}])",
       R"([{"store.install":{"permission":"s","server":"u","id":"a","release":1}}])"},
      {R"([{"store.install":{"permission":"s","server":"u","id":"a","release":1,"replace":true}}])",
       R"([{"store.install":{"permission":"s","server":"u","id":"a","release":1,"replace":true}}])"},
      {R"([{"store.remove":{"permission":"s","id":"a","allow_custom":false}}])",
       R"([{"store.remove":{"permission":"s","id":"a"}}])"},
      {R"([{"shell.import_app":{}}])", R"([{"shell.import_app":{}}])"},
      {R"({"client":"go"})", R"({"client":"go"})"},
      {R"({"pick_files":{"accept":[],"client":"c"}})", R"({"pick_files":{"accept":[],"multiple":false,"client":"c"}})"},
      {R"({"open_url":"https://a.example"})", R"({"open_url":"https://a.example"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten<Actions>(c.read), c.written) << c.read;
}

TEST(ActionWrittenForm, BindingsKeepTheirForm) {
  struct Case {
    const char* read;
    const char* written;
  };
  // Only the shape is under test here; no reference or expression is evaluated. Unlike `query` in
  // a call, a literal object is not sorted, so `b` stays ahead of `a`. Null is a value of its own
  // and is written back as null.
  const Case cases[] = {
      {R"({"state":"k"})", R"({"state":"k"})"},
      {R"({"expr":"$state.a"})", R"({"expr":"$state.a"})"},
      {R"({"message":{"item":"title"}})", R"({"message":{"item":"title"}})"},
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},  // a literal object keeps its order
      {"null", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten<Binding>(c.read), c.written) << c.read;
}

}  // namespace
}  // namespace qv::def
