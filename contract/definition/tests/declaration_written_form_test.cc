// The written form of sources, streams, storage and worker declarations: members in their order,
// maps in key order, optional members and empty lists left out, flags written where they must be.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/data_source.h"
#include "contract/definition/declarations.h"

namespace qv::def {
namespace {

// Parses JSON text into a declaration and compares what the codec writes back with an exact
// string, so member order, key order and the choice of which defaults to write are all fixed here.
// Each row goes through one helper that reads into a fresh object, records a failed read without
// stopping the test, and returns the written text. A failed read can therefore show up twice: once
// with the reader's message and once as a mismatch.
template <class T>
std::string rewritten(const char* text) {
  T v;
  auto r = codec::from_text(text, v);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return codec::to_text(v);
}

TEST(DeclarationWrittenForm, Sources) {
  struct Case {
    const char* read;
    const char* written;
  };
  // A file or request source read without a format is written with json. The optional flag appears
  // only when true, and after watch, wherever the input put it. A folder's recursive is written
  // even when false, and an empty servers list stays although an empty query goes.
  const Case cases[] = {
      {R"({"b":{"kind":"file","permission":"p","path":"x"},"a":{"kind":"file","permission":"p","path":"y","format":"text"}})",
       R"({"a":{"kind":"file","permission":"p","path":"y","format":"text"},"b":{"kind":"file","permission":"p","path":"x","format":"json"}})"},
      {R"({"s":{"kind":"request","permission":"p","path":"/x","query":{},"optional":false}})",
       R"({"s":{"kind":"request","permission":"p","path":"/x","format":"json"}})"},
      {R"({"s":{"kind":"request","permission":"p","path":"/x","optional":true,"watch":{"stream":"st","on":[{"event":"e"}]}}})",
       R"({"s":{"kind":"request","permission":"p","path":"/x","format":"json","watch":{"stream":"st","on":[{"event":"e"}]},"optional":true}})"},
      {R"({"f":{"kind":"folder","permission":"p"}})", R"({"f":{"kind":"folder","permission":"p","recursive":false}})"},
      {R"({"i":{"kind":"store","store":"indexes","permission":"s","servers":[]}})",
       R"({"i":{"kind":"store","store":"indexes","permission":"s","servers":[]}})"},
      {R"({"i":{"kind":"store","store":"index","permission":"s","server":"u","refresh_secs":60}})",
       R"({"i":{"kind":"store","store":"index","permission":"s","server":"u","refresh_secs":60}})"},
  };
  // The extra parentheses keep the comma inside the map's template arguments from splitting the
  // macro's arguments.
  for (const auto& c : cases) EXPECT_EQ((rewritten<std::map<std::string, SourceDecl>>(c.read)), c.written) << c.read;
}

TEST(DeclarationWrittenForm, StreamsStorageWorker) {
  EXPECT_EQ(rewritten<StreamDecl>(R"({"permission":"p","path":"/s","query":{}})"), R"({"permission":"p","path":"/s"})");
  EXPECT_EQ(rewritten<StreamDecl>(R"({"permission":"p","path":"/s","query":{"b":"1","a":"2"}})"),
            R"({"permission":"p","path":"/s","query":{"a":"2","b":"1"}})");
  // An empty entries list is written, unlike the worker's empty calls and secrets below.
  EXPECT_EQ(rewritten<StorageDecl>(R"({"entries":[]})"), R"({"entries":[]})");
  // A null default is a real value and stays, while a false collection is dropped.
  EXPECT_EQ(rewritten<StorageEntryDecl>(
                R"({"id":"n","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden","collection":false})"),
            R"({"id":"n","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden"})");
  // A false agent_context is written back, so for this flag false differs from absent.
  EXPECT_EQ(rewritten<StorageEntryDecl>(
                R"({"id":"n","key":"k","collection":true,"kind":"md","default":"","label":"L","presentation":"settings","agent_context":false})"),
            R"({"id":"n","key":"k","collection":true,"kind":"md","default":"","label":"L","presentation":"settings","agent_context":false})");
  EXPECT_EQ(rewritten<WorkerDecl>(R"({"runtime":"python3","code":"x","calls":[],"secrets":[]})"),
            R"({"runtime":"python3","code":"x"})");
  EXPECT_EQ(rewritten<WorkerDecl>(
                R"({"runtime":"python3","code":"x","webhook":{"token_secret":"t"},"secrets":[{"id":"s"}]})"),
            R"({"runtime":"python3","code":"x","webhook":{"token_secret":"t"},"secrets":[{"id":"s"}]})");
}

}  // namespace
}  // namespace qv::def
