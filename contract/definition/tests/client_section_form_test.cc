// The client section and small enumerations as the local server reads and writes them: what is
// left out of a written client, device storage's default scope, unit names given as one-key objects.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/declarations.h"
#include "contract/definition/enums.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

// Gives the empty string on success and the failure text otherwise, so callers compare with "" to
// require success. The value is read into a local and copied to `out` after a successful read,
// which leaves the caller's object untouched on failure. Without `out`, T cannot be deduced and
// has to be named.
template <class T>
std::string read_message(const char* text, T* out = nullptr) {
  T v;
  auto r = codec::from_text(text, v);
  if (r && out) *out = v;
  return r ? std::string() : r.error().text();
}

TEST(ClientSectionForm, WrittenMembers) {
  ClientDecl c;
  ASSERT_EQ(read_message<ClientDecl>(R"({"runtime":"javascript","entry":{"id":"main","version":1}})", &c), "");
  // Absent maps and lists are written out empty, but an absent `http_permissions` is not written
  // at all.
  EXPECT_EQ(codec::to_text(c),
            R"({"runtime":"javascript","entry":{"id":"main","version":1},"inputs":{},"outputs":{},"actions":[],)"
            R"("commands":{},"state_keys":[],"storage_entries":[]})");
  // An empty list given for `http_permissions` is distinct from an absent one and must survive
  // writing.
  ASSERT_EQ(read_message<ClientDecl>(R"({"runtime":"javascript","entry":{"id":"main","version":1},"http_permissions":[]})", &c), "");
  EXPECT_NE(codec::to_text(c).find(R"("http_permissions":[])"), std::string::npos) << codec::to_text(c);

  DeviceStorage d;
  ASSERT_EQ(read_message<DeviceStorage>(R"({"prefixes":["a"],"scope":"app"})", &d), "");
  EXPECT_EQ(codec::to_text(d), R"({"prefixes":["a"]})");
  DeviceStorage back;
  ASSERT_EQ(read_message<DeviceStorage>(codec::to_text(d).c_str(), &back), "");
  // Comparing values, not texts, shows that reading without `scope` restores the "app" that
  // writing left out.
  EXPECT_EQ(back, d);
  ASSERT_EQ(read_message<DeviceStorage>(R"({"prefixes":["a"],"scope":"window"})", &d), "");
  EXPECT_EQ(codec::to_text(d), R"({"prefixes":["a"],"scope":"window"})");
}

TEST(ClientSectionForm, ReadingFailures) {
  // The search looks for a phrase inside the message; a read that wrongly succeeds gives "", where
  // the phrase is not found, so the check still fails.
  EXPECT_NE(read_message<DeviceStorage>(R"({"scope":"app"})").find("missing field `prefixes`"), std::string::npos);
  EXPECT_NE(read_message<DeviceStorage>(R"({"prefixes":[],"x":1})").find("unknown field `x`"), std::string::npos);
  ClientCapability cap{};
  // A one-key object whose content is null stands for the bare name; the same key with `true` is
  // refused below.
  EXPECT_EQ(read_message<ClientCapability>(R"({"keep_awake":null})", &cap), "");
  EXPECT_EQ(cap, ClientCapability::KeepAwake);
  EXPECT_NE(read_message<ClientCapability>(R"({"keep_awake":true})"), "");
  EXPECT_NE(read_message<CellFormat>(R"("Content")").find("unknown variant `Content`, expected one of `text`, `number`, "
                                                          "`date`, `badge`, `delta`, `sparkline`, `content`"),
            std::string::npos);
  // The local server reads definitions from parsed values.
  ColumnWidth w{};
  // Two keys are refused for their number. This goes through a parsed value because the wording
  // checked here is the value reader's.
  auto parsed = json::parse(R"({"wide":null,"fill":null})");
  ASSERT_TRUE(parsed);
  auto r = codec::from_value(*parsed, w);
  const std::string two = r ? std::string() : r.error().text();
  EXPECT_NE(two.find("map with a single key"), std::string::npos) << two;
}

}  // namespace
}  // namespace qv::def
