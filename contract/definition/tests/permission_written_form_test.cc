// The written form of permission declarations: "module" first, then the module's fields in their
// order; a folder scope and read access over HTTP are left out, absent optional fields too.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/permission.h"

namespace qv::def {
namespace {

// Reads permission texts into a PermissionDecl, compares what is written back, then checks the
// failure texts around `module`. Read access is dropped in the http case, while the files and
// connection cases keep "access":"read" and scope "pc" stays. In the http case given as an array,
// the module name is element 0 and the closing "read" is gone from the written object.
TEST(PermissionWrittenForm, FieldsInOrderDefaultsLeftOut) {
  struct Case {
    const char* read;
    const char* written;
  };
  const Case cases[] = {
      {R"({"label":"L","id":"s","module":"store"})", R"({"module":"store","id":"s","label":"L"})"},
      {R"(["http","h","L","https://a.example",["/x"],"read"])",
       R"({"module":"http","id":"h","label":"L","base_url":"https://a.example","paths":["/x"]})"},
      {R"({"module":"http","id":"h","label":"L","base_url":"https://a.example","paths":[],"access":"readwrite"})",
       R"({"module":"http","id":"h","label":"L","base_url":"https://a.example","paths":[],"access":"readwrite"})"},
      {R"({"module":"files","id":"f","access":"read","label":"L","scope":"folder"})",
       R"({"module":"files","id":"f","access":"read","label":"L"})"},
      {R"({"module":"files","id":"f","access":"read","label":"L","scope":"pc","default_folder":"music"})",
       R"({"module":"files","id":"f","access":"read","label":"L","scope":"pc","default_folder":"music"})"},
      {R"({"module":"process","id":"p","label":"L"})", R"({"module":"process","id":"p","label":"L"})"},
      {R"({"module":"connection","id":"c","connection":"board","access":"read","label":"L"})",
       R"({"module":"connection","id":"c","connection":"board","access":"read","label":"L"})"},
  };
  for (const auto& c : cases) {
    PermissionDecl p;
    auto r = codec::from_text(c.read, p);
    ASSERT_TRUE(r) << c.read << ": " << r.error().text();
    EXPECT_EQ(codec::to_text(p), c.written) << c.read;
    PermissionDecl again;
    // The second read has to restore what writing left out: scope "folder" is absent from the
    // written text, so equality with p holds only if the reader puts the same default back.
    ASSERT_TRUE(codec::from_text(codec::to_text(p), again));
    EXPECT_EQ(again, p) << c.read;
  }
}

// Module names are case-sensitive, so `File` is not `files`, and a repeated `module` is refused
// even when both values are equal. An empty array gives the same message as an object without the
// key.
TEST(PermissionWrittenForm, ModuleErrors) {
  struct Case {
    const char* read;
    const char* message;
  };
  const Case cases[] = {
      {R"({"id":"s","label":"L"})", "missing field `module`"},
      {R"([])", "missing field `module`"},
      {R"({"module":"File","id":"s","label":"L"})",
       "unknown variant `File`, expected one of `files`, `connection`, `http`, `process`, `profiler`, `store`"},
      {R"({"module":"store","module":"store","id":"s","label":"L"})", "duplicate field `module`"},
  };
  for (const auto& c : cases) {
    PermissionDecl p;
    auto r = codec::from_text(c.read, p);
    ASSERT_FALSE(r) << c.read;
    // Matched as a part of the text, because the reader's message can also carry a position.
    EXPECT_NE(r.error().text().find(c.message), std::string::npos) << c.read << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace qv::def
