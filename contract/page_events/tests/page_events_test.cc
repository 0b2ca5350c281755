/*
 * Pins the exact JSON of the page events and checks that it reads back to equal records. One table
 * pairs events with their text, a sample file is read and rewritten, and the install permission
 * has its own test because its definition is rendered by another description. The last test feeds
 * in events that must be refused. Texts are compared whole in most places, so a renamed, moved or
 * newly written member makes a test fail.
 */
#include "contract/page_events/page_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::page_events {
namespace {

// A parse failure is recorded with the offending text, but the helper still returns a default
// value, so the calling test goes on and may report follow-up failures.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  return v ? *v : json::Value();
}

// Fixes the key to "k" and the kind to Json, so the cases vary only in entry, revision and
// existence. A revision of none is expected as null, not left out.
storage::StorageItemMeta item(std::string entry, std::optional<std::string> revision, bool exists) {
  return {std::move(entry), "k", storage::StorageKind::Json, std::move(revision), exists};
}

// What the page reads: member names and order, members left out and members written as null.
TEST(PageEventRecords, WrittenFormsAsThePageReadsThem) {
  // The text is both the expected output and the input for reading back.
  struct Case {
    PageEvent event;
    const char* text;
  };
  const Case cases[] = {
      {ConversationUpdate{"t1", json::Value::object({{"kind", json::Value("text")}})},
       R"({"event":"conversation.update","thread_id":"t1","update":{"kind":"text"}})"},
      {ConversationStreamError{"t1", CoreError{"E1", ErrorCode::NotFound, "gone", {}}},
       R"({"event":"conversation.error","thread_id":"t1","error":{"id":"E1","code":"not_found","message":"gone","details":[]}})"},
      {ConversationApplyStatus{"notes", ApplyStatus::Applying},
       R"({"event":"conversation.apply_status","app_id":"notes","status":"applying"})"},
      {ConversationDraft{"w", "r", "hi", {{"a.png", "image/png", "AA=="}}, true},
       R"({"event":"conversation.draft","window_id":"w","request_id":"r","text":"hi","attachments":[{"name":"a.png","mime":"image/png","data_base64":"AA=="}],"failed":true})"},
      {ConversationDraft{"w", "r", "", {}, false},
       R"({"event":"conversation.draft","window_id":"w","request_id":"r","text":"","attachments":[],"failed":false})"},
      {StoreServerPermission{"w", "r", "Calc", "https://store.test"},
       R"({"event":"store.server_permission","window_id":"w","request_id":"r","app_name":"Calc","server":"https://store.test"})"},
      {AppInstallPermissionClosed{"r"}, R"({"event":"app.install_permission_closed","request_id":"r"})"},
      {ProcessReady{"w", "h"}, R"({"event":"process.ready","window_id":"w","handle":"h"})"},
      {ProcessPermission{"w", "r", decl::ProcessSpec{"echo", "/bin/echo", {"a"}, {{"K", "V"}}}, ProcessPermissionScope::Command},
       R"({"event":"process.permission","window_id":"w","request_id":"r","spec":{"name":"echo","command":"/bin/echo","args":["a"],"env":{"K":"V"}},"scope":"command"})"},
      {ProcessServicesChanged{"w", "h"}, R"({"event":"process.services_changed","window_id":"w","handle":"h"})"},
      {FilesChanged{"docs", {{"a", "b"}, {"c", std::nullopt}, {std::nullopt, "d"}}},
       R"({"event":"files.changed","root":"docs","changes":[{"from":"a","to":"b"},{"from":"c"},{"to":"d"}]})"},
      {RealtimeReady{"w", "s", "h"}, R"({"event":"connection.realtime.ready","window_id":"w","session":"s","handle":"h"})"},
      {RealtimeClosed{"w", "s", "h", 1006, "", std::nullopt},
       R"({"event":"connection.realtime.closed","window_id":"w","session":"s","handle":"h","code":1006,"reason":"","error":null})"},
      {StorageUpdate{"w", storage::StorageSnapshot{"b", {item("e", std::nullopt, false)}}},
       R"({"event":"storage.update","window_id":"w","update":{"kind":"snapshot","snapshot":{"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false}]}}})"},
      {StorageUpdate{"w", storage::StorageChanged{"b", item("e", "r1", true)}},
       R"({"event":"storage.update","window_id":"w","update":{"kind":"changed","changed":{"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"json","revision":"r1","exists":true}}}})"},
      {StorageUpdate{"w", storage::StorageMoved{"b", "e", "old", "new", "r2"}},
       R"({"event":"storage.update","window_id":"w","update":{"kind":"moved","moved":{"bucket_id":"b","entry_id":"e","from_doc":"old","to_doc":"new","revision":"r2"}}})"},
      {AppOpenRequested{"calc", "ws"}, R"({"event":"app.open_requested","app_id":"calc","workspace_id":"ws"})"},
      {AppOpenRequested{"calc", std::nullopt}, R"({"event":"app.open_requested","app_id":"calc"})"},
      {WebUpdate{"w", WebPageState{"https://a.test/", "A", false, true, false}},
       R"({"event":"web.update","window_id":"w","page":{"url":"https://a.test/","title":"A","loading":false,"can_go_back":true,"can_go_forward":false}})"},
      {DataUpdate{"w", json::Value::object({{"values", json::Value::object()}})},
       R"({"event":"data.update","window_id":"w","view":{"values":{}}})"},
      {DataUpdate{"w", parse(R"({"n":3.0,"f":-0.25,"big":1e300,"i":-7,"s":"\u00e9\u0001\"\\/"})")},
       R"({"event":"data.update","window_id":"w","view":{"n":3.0,"f":-0.25,"big":1e+300,"i":-7,"s":"é\u0001\"\\/"}})"},
      {WindowControl{json::Value::object({{"request_id", json::Value("q")}})},
       R"({"event":"window.control","request":{"request_id":"q"}})"},
      {FolderDialog{"r", "w", "docs"}, R"({"event":"files.folder_dialog","request_id":"r","window_id":"w","permission":"docs"})"},
  };
  // Each case goes through both writers, the name lookup and the reader, so the four cannot drift
  // apart unnoticed.
  for (const auto& c : cases) {
    EXPECT_EQ(page_event_text(c.event), c.text);
    EXPECT_EQ(json::to_string(page_event_value(c.event)), c.text);
    // The name comes from the variant's index and the tag from the written text; comparing them
    // catches a lookup that disagrees with the union.
    EXPECT_EQ(page_event_name(c.event), parse(c.text).find("event")->as_string());
    auto read = read_page_event(parse(c.text));
    // Ends the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(read) << c.text << ": " << read.error().rendered();
    EXPECT_TRUE(*read == c.event) << c.text;
  }
}

// tests/data/written_events.json holds events as the core writes them, one or more of every kind: the
// outside schema check (tools/qv_schema/tests/outside) validates each against the events' schema, so each
// must read back and be written again byte for byte.
TEST(PageEventRecords, TheWrittenSamplesAreTheCoresOwnForms) {
  // Without QV_SOURCE_DIR the path starts at the current directory, so the test must then be run
  // from the source root.
  const char* src = std::getenv("QV_SOURCE_DIR");
  const std::filesystem::path path =
      (src ? std::filesystem::path(src) : std::filesystem::current_path()) / "contract/page_events/tests/data/written_events.json";
  // Binary mode keeps the bytes as stored, with no newline translation on platforms that do it.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const json::Value samples = parse(text.str());
  // A file that cannot be opened leaves the text empty; parse reports that, and this check stops
  // the test before the samples are walked.
  ASSERT_TRUE(samples.is_array()) << path;
  // A set, so several samples of one kind count once.
  std::set<std::string> kinds;
  for (const auto& sample : samples.items()) {
    auto read = read_page_event(sample);
    ASSERT_TRUE(read) << json::to_string(sample) << ": " << read.error().rendered();
    // The sample is rendered again from its parsed form, so spacing and line breaks in the file do
    // not matter, while the order of members and the form of numbers do.
    EXPECT_EQ(page_event_text(*read), json::to_string(sample));
    kinds.insert(std::string(page_event_name(*read)));
  }
  // The expected count follows the variant, so adding a kind fails here until the file has a
  // sample of it.
  EXPECT_EQ(kinds.size(), std::variant_size_v<PageEventVariant>) << "a kind has no sample";
}

// The install question leaves out what it does not have and writes the definition through its own
// description.
TEST(PageEventRecords, InstallPermissionLeavesOutWhatItLacks) {
  // Only id and name are set. The definition's text is rendered separately and spliced into the
  // expected event, so changes to how definitions are written do not break this test.
  def::AppDefinition definition;
  definition.id = "calc";
  definition.name = "Calc";
  const std::string def_text = codec::to_text(definition);
  AppInstallPermission asked{core_request::InstallConsentWindow{"w", "calc", 2}, "r", "Calc", 3, std::nullopt,
                             "https://store.test", std::nullopt, false, false, "d1", definition};
  // With no installed release, no origin and both flags false, "store_url" follows "release"
  // directly and "digest" comes right after it.
  EXPECT_EQ(page_event_text(asked),
            R"({"event":"app.install_permission","owner":{"kind":"window","window_id":"w","app_id":"calc","app_version":2},)"
            R"("request_id":"r","app_name":"Calc","release":3,"store_url":"https://store.test","digest":"d1","definition":)" +
                def_text + "}");
  // Now all four members that were left out get a value, on the same record.
  asked.installed_release = 2;
  asked.from_origin = decl::StoreOrigin{"https://store.test", "calc", 2, "d0"};
  asked.replacing = true;
  asked.modified = true;
  const std::string text = page_event_text(asked);
  // Looks for a stretch of neighbouring members, which proves their order as well as their
  // presence. The origin is checked only up to its opening brace; the read-back below compares its
  // content.
  EXPECT_NE(text.find(R"("release":3,"installed_release":2,"store_url":"https://store.test","from_origin":{)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("replacing":true,"modified":true,"digest":"d1")"), std::string::npos) << text;
  auto read = read_page_event(parse(text));
  ASSERT_TRUE(read) << read.error().rendered();
  // The record is wrapped in a PageEvent so that the kind is compared along with the members.
  EXPECT_TRUE(*read == PageEvent(asked));
}

// Reading back names what does not fit: an unknown kind, a missing member, a storage change whose body
// does not sit under its kind.
TEST(PageEventRecords, ReadingRefusesWhatDoesNotFit) {
  // In order: a tag that no kind has, a missing root, a scope outside "command" and "spec", a body
  // under another kind's name, and a right body with a second one beside it.
  const char* cases[] = {
      R"({"event":"files.renamed","root":"r","changes":[]})",
      R"({"event":"files.changed","changes":[]})",
      R"({"event":"process.permission","window_id":"w","request_id":"r","spec":{"name":"c","command":"c","args":[],"env":{}},"scope":"all"})",
      R"({"event":"storage.update","window_id":"w","update":{"kind":"moved","changed":{"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false}}}})",
      R"({"event":"storage.update","window_id":"w","update":{"kind":"snapshot","snapshot":{"bucket_id":"b","items":[]},"moved":{"bucket_id":"b","entry_id":"e","from_doc":"a","to_doc":"b","revision":"r"}}})",
  };
  for (const char* text : cases) {
    auto read = read_page_event(parse(text));
    ASSERT_FALSE(read) << text;
    // Only asks that there is some text, so the wording of these errors may change freely.
    EXPECT_FALSE(read.error().rendered().empty()) << text;
  }
  // Reads a storage change by itself, outside an event, to pin the message for a misplaced body.
  // The match is on part of the text, so whatever the reader puts around it does not matter.
  auto mismatch = codec::from_text<storage::StorageChange>(R"({"kind":"moved","snapshot":{"bucket_id":"b","items":[]}})");
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().rendered().find("a storage change of kind `moved` carries its body under `moved`"),
            std::string::npos)
      << mismatch.error().rendered();
}

}  // namespace
}  // namespace qv::page_events
