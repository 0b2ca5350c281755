// The provider's records as the core reads and writes them: optional members absent or null, lists that
// may be left out but not null, unknown members passed over, enumerations that refuse other names, and
// what is written back.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/conversations/records.h"
#include "platform/json/writer.h"

namespace qv::conv {
namespace {

// Drops the decoder's error, so a refused row shows that the text was refused but not why. Tests
// that care about the reason call the codec themselves.
template <class T>
bool reads(std::string_view text) {
  return codec::from_text<T>(text).ok();
}

// On a text that does not read, the failed expectation is recorded and an empty string comes back.
// The caller's comparison then fails too, and the failed result is not dereferenced.
template <class T>
std::string round_trip(std::string_view text) {
  auto r = codec::from_text<T>(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? codec::to_text(*r) : std::string();
}

// Leaves out profile, execution_id and collection and carries the unknown member extra, so one
// text serves both the reading and the writing checks. It is also embedded as the thread of the
// ensure reply further down.
constexpr std::string_view kThread =
    R"({"id":"t1","external":{"namespace":"n","key":"w"},"title":"T","model":{"id":"m","label":"M"},"created_at":"c","archived":false,"extra":1})";

TEST(ConversationRecords, ReadAndWrittenAsDeclared) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // The rows separate optional from required: null is as good as absent for the group, profile,
  // execution_id and collection, while a missing model is refused and the string "no" is not
  // turned into a boolean.
  const Case threads[] = {
      {"optional members absent", std::string(kThread), true},
      {"optional members null",
       R"({"id":"t","external":{"namespace":"n","key":"w"},"title":"T","model":{"id":"m","label":"M","group":null},"profile":null,"execution_id":null,"collection":null,"created_at":"c","archived":false})",
       true},
      {"no model", R"({"id":"t","external":{"namespace":"n","key":"w"},"title":"T","created_at":"c","archived":false})", false},
      {"archived as a string",
       R"({"id":"t","external":{"namespace":"n","key":"w"},"title":"T","model":{"id":"m","label":"M"},"created_at":"c","archived":"no"})",
       false},
  };
  for (const auto& c : threads) EXPECT_EQ(reads<ConversationThread>(c.text), c.ok) << c.what;
  // Written again without the members it lacked, the unknown one dropped.
  EXPECT_EQ(round_trip<ConversationThread>(kThread),
            R"({"id":"t1","external":{"namespace":"n","key":"w"},"title":"T","model":{"id":"m","label":"M"},"created_at":"c","archived":false})");

  // A list left out on reading is written back as an empty list, so a reader of the output finds
  // attachments even when the input had none.
  EXPECT_EQ(round_trip<ConversationItem>(R"({"id":"i","kind":"user","text":"x","at":"a"})"),
            R"({"id":"i","kind":"user","text":"x","at":"a","attachments":[]})");
  // Leaving the list out and giving it as null are different things: the first reads as empty, the
  // second is refused.
  EXPECT_FALSE(reads<ConversationItem>(R"({"id":"i","kind":"user","text":"x","at":"a","attachments":null})"));
  EXPECT_FALSE(reads<ConversationItem>(R"({"id":"i","kind":"tool","text":"x","at":"a"})"));
  EXPECT_FALSE(reads<MessageReceipt>(R"({"request_id":"r","status":"queued"})"));
  // An error with an empty message still reads; its presence beside the failed status is enough.
  EXPECT_TRUE(reads<MessageReceipt>(R"({"request_id":"r","status":"failed","error":{"code":"attachment_limit","message":""}})"));

  // Optional members are written in two ways. The snapshot spells out the absent tool, stream_id
  // and text as null, while the model below drops its null group altogether. Changing one
  // convention to the other alters the written text.
  EXPECT_EQ(round_trip<ThreadSnapshot>(R"({"cursor":"c","busy":true,"items":[]})"),
            R"({"cursor":"c","busy":true,"tool":null,"stream_id":null,"text":null,"items":[]})");
  EXPECT_EQ(round_trip<ConversationModel>(R"({"id":"m","label":"M","available":true,"group":null})"),
            R"({"id":"m","label":"M","available":true})");
  // Looks for the empty notices list alone, since the input did not have it. The rest of the
  // written reply is not pinned here.
  EXPECT_EQ(round_trip<EnsureThreadReply>(std::string(R"({"thread":)") + std::string(kThread) + R"(,"created":true})")
                .find(R"("notices":[])") != std::string::npos,
            true);

  // With the context reset, its member disappears from the request, but the empty attachments list
  // is still written.
  SendMessageRequest send{"r1", "hi", {}, std::string()};
  send.context.reset();
  EXPECT_EQ(codec::to_text(send), R"({"request_id":"r1","text":"hi","attachments":[]})");
  // Members that were not set are left out, so a patch that archives a thread mentions nothing
  // else about it.
  PatchThreadRequest archive;
  archive.archived = true;
  EXPECT_EQ(codec::to_text(archive), R"({"archived":true})");
}

// A pending send's record of the shared views that went with it.
TEST(ConversationRecords, SentViewsOfAPendingSend) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // the view written back, or the start of the error
  } cases[] = {
      {"further members passed over", R"({"app_name":"메모","visual_hash":"ab","text":"a\nb"})",
       R"({"app_name":"메모","text":"a\nb"})"},
      {"no text", R"({"app_name":"a"})", "missing field `text`"},
      {"empty object", "{}", "missing field `app_name`"},
      {"null text", R"({"app_name":"a","text":null})", "invalid type: null"},
      {"array of two", R"(["a","t"])", R"({"app_name":"a","text":"t"})"},
      {"array of one", R"(["a"])", "invalid length 1, expected struct SentView with 2 elements"},
      {"array of three", R"(["a","t","x"])", "trailing characters"},
  };
  // Compares as many characters as the row's want has, so an error row pins the start of the
  // message and leaves open what follows. A got shorter than want still fails. The array rows show
  // that a view also reads by position, app_name first and text second, and that the length must
  // be exactly two.
  for (const auto& c : cases) {
    auto r = codec::from_text<SentView>(c.text);
    const std::string got = r ? codec::to_text(*r) : r.error().message;
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.what;
  }
}

// The kind member selects which record the other members must fit. Without it, or with an unknown
// name, nothing reads; with a known one, that record's own required members apply, so a text event
// lacking stream_id is refused. Unknown members such as other are passed over, but characters
// after the closing brace are not.
TEST(ConversationRecords, EventsTaggedByKind) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"kind":"text","stream_id":"s","text":"x"})", true},
      {R"({"kind":"activity","busy":true})", true},
      {R"({"kind":"activity","busy":true,"tool":null,"other":[1]})", true},
      {R"({"kind":"item","item":{"id":"i","kind":"assistant","text":"x","at":"a"}})", true},
      {R"({"kind":"snapshot","snapshot":{"cursor":"c","busy":false,"items":[]}})", true},
      {R"({"kind":"text","text":"x"})", false},
      {R"({"kind":"mystery"})", false},
      {R"({"stream_id":"s","text":"x"})", false},
      {R"({"kind":"text","stream_id":"s","text":"x"} x)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<ConversationEvent>(c.text), c.ok) << c.text;
  // The absent tool comes back as an explicit null, as in the snapshot record.
  auto activity = codec::from_text<ConversationEvent>(R"({"kind":"activity","busy":false})");
  ASSERT_TRUE(activity.ok());
  EXPECT_EQ(codec::to_text(*activity), R"({"kind":"activity","busy":false,"tool":null})");
}

// Writing sorts the keys at both levels: threads b, a come out as a, b, and revisions z, a as a,
// z. A revision of null is kept, as it differs from a key that is not there, whereas an absent
// collection is left out and the unknown member old is dropped.
TEST(ConversationRecords, AppliedFileKeepsOrderAndOptionalMembers) {
  const std::string text =
      R"({"threads":{"b\nt2":{"fingerprint":"f2","revisions":{"z":null,"a":"1"}},"a\nt1":{"fingerprint":"f1","revisions":{},"collection":{"revisions":{"e":"3"}},"old":true}}})";
  auto applied = codec::from_text<Applied>(text);
  ASSERT_TRUE(applied.ok()) << applied.error().rendered();
  EXPECT_EQ(codec::to_text(*applied),
            R"({"threads":{"a\nt1":{"fingerprint":"f1","revisions":{},"collection":{"revisions":{"e":"3"}}},"b\nt2":{"fingerprint":"f2","revisions":{"a":"1","z":null}}}})");
  // Both the fingerprint of a thread entry and the outer threads member are required; an empty
  // object is not read as an empty file.
  EXPECT_FALSE(reads<Applied>(R"({"threads":{"k":{"revisions":{}}}})"));
  EXPECT_FALSE(reads<Applied>(R"({})"));
}

}  // namespace
}  // namespace qv::conv

#include "core/conversations/conversations.h"
#include "data/share.h"

namespace qv::conv {
namespace {

// Time and attachments are the same for each item, so the filter tests differ in id, kind and text
// alone.
ConversationItem item(std::string id, ConversationItemKind kind, std::string text) {
  return ConversationItem{std::move(id), kind, std::move(text), "a", {}};
}

// What one stream hands on: each item once, snapshots without the items already sent (their cursor
// taken), user texts without the shared-view block, text and activity as they are.
TEST(ConversationStreamFilter, ItemsPassOncePerStream) {
  // One entry is used for the whole test, because it carries the ids already sent and the cursor
  // from call to call. The order of the calls below therefore matters.
  StreamEntry entry;
  const std::string shared = "질문\n\n<quorvellanta-share>\n" + std::string(data::kShareExplanation) +
                             "\n\n내용\n</quorvellanta-share>";
  auto first = conversation_filter_stream_item(entry, ItemEvent{item("i1", ConversationItemKind::User, shared)});
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<ItemEvent>(*first).item.text, "질문");
  // The id decides, not the content: i1 is held back although its text is now different.
  EXPECT_FALSE(conversation_filter_stream_item(entry, ItemEvent{item("i1", ConversationItemKind::User, "x")}));
  auto assistant = conversation_filter_stream_item(entry, ItemEvent{item("i2", ConversationItemKind::Assistant, shared)});
  ASSERT_TRUE(assistant);
  EXPECT_EQ(std::get<ItemEvent>(*assistant).item.text, shared) << "only user texts are stripped";

  ThreadSnapshot snap;
  snap.cursor = "c9";
  // i1 went out as an event above, i3 is new, so one of the two items is left.
  snap.items = {item("i1", ConversationItemKind::User, "a"), item("i3", ConversationItemKind::Notice, "b")};
  auto kept = conversation_filter_stream_item(entry, SnapshotEvent{snap});
  ASSERT_TRUE(kept);
  ASSERT_EQ(std::get<SnapshotEvent>(*kept).snapshot.items.size(), 1u);
  EXPECT_EQ(std::get<SnapshotEvent>(*kept).snapshot.items[0].id, "i3");
  EXPECT_EQ(entry.cursor, "c9");
  // The same two items again: i3 was handed on inside the first snapshot and counts as sent. The
  // snapshot itself still passes, with an empty list.
  snap.cursor = "";
  auto again = conversation_filter_stream_item(entry, SnapshotEvent{snap});
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::get<SnapshotEvent>(*again).snapshot.items.empty());
  EXPECT_EQ(entry.cursor, "") << "an empty snapshot cursor empties the resume point";
  EXPECT_TRUE(conversation_filter_stream_item(entry, TextEvent{"s", "t"}));
  EXPECT_TRUE(conversation_filter_stream_item(entry, ActivityEvent{true, std::nullopt}));
}

// The waits between a stream's attempts, as a stream that fails again and again, then gets through
// once and fails again, would sleep them.
TEST(ConversationStreamBackOff, DoublesToThirtySecondsAndStartsOverAfterAnAnswer) {
  // Each true stands for an attempt that got through. The doubling gives 4, 8, 16, then 32 cut to
  // 30; the true in seventh place brings the wait back to 2, and the next failures go on with 4
  // and 8.
  const bool connected_after[] = {false, false, false, false, false, false, true, false, false};
  const long expected_seconds[] = {4, 8, 16, 30, 30, 30, 2, 4, 8};
  std::chrono::milliseconds delay = kFirstStreamDelay;
  std::vector<long> waited;
  for (bool connected : connected_after) {
    delay = next_stream_delay(delay, connected);
    waited.push_back(static_cast<long>(delay.count() / 1000));
  }
  EXPECT_EQ(waited, std::vector<long>(std::begin(expected_seconds), std::end(expected_seconds)));
}

TEST(ConversationKeys, ScopeIsAPrefixOfItsStreams) {
  const std::string key = stream_key("c", "n", "w", "t1");
  const std::string scope = scope_key("c", "n", "w");
  // The length is given because the literal holds NUL separators and would otherwise end after
  // "c". Three one-letter parts with a NUL each make 6 characters, t1 makes 8.
  EXPECT_EQ(key, std::string("c\0n\0w\0t1", 8));
  EXPECT_TRUE(key.starts_with(scope));
  // Holds because the scope ends with the separator after the workspace. Without it, the scope of
  // w would also match the streams of w2.
  EXPECT_FALSE(stream_key("c", "n", "w2", "t1").starts_with(scope));
  // The pending file of one workspace and request id, whatever window sends.
  EXPECT_EQ(pending_file_path("/d", "w", "r").filename().string().size(), 64u + 5u);
  EXPECT_EQ(pending_file_path("/d", "w", "r"), pending_file_path("/d", "w", "r"));
  // A workspace id that itself contains a NUL must not fall on the file of workspace w and request
  // r. The length 3 keeps the NUL and the r in the string.
  EXPECT_NE(pending_file_path("/d", "w", "r"), pending_file_path("/d", std::string("w\0r", 3), ""));
}

// Starts from one base and changes one input at a time: the workspace name, then a revision from
// "1" to none, then a value under the same key. The unchanged repeat shows that equal inputs give
// an equal fingerprint.
TEST(ConversationFingerprint, ChangesWithValuesRevisionsAndWorkspaceName) {
  std::map<std::string, json::Value> values{{"title_template", json::Value("t")}};
  const Revisions revisions{{"prefs", std::string("1")}};
  const std::string base = settings_fingerprint(values, revisions, "작업");
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, settings_fingerprint(values, revisions, "작업"));
  EXPECT_NE(base, settings_fingerprint(values, revisions, "작업 2"));
  EXPECT_NE(base, settings_fingerprint(values, Revisions{{"prefs", std::nullopt}}, "작업"));
  values["title_template"] = json::Value("u");
  EXPECT_NE(base, settings_fingerprint(values, revisions, "작업"));
}

}  // namespace
}  // namespace qv::conv
