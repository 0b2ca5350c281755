// The provider's records as the core reads and writes them: optional members absent or null, lists that
// may be left out but not null, unknown members passed over, enumerations that refuse other names, and
// what is written back.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/conversations/records.h"
#include "platform/json/writer.h"

namespace qv::conv {
namespace {

template <class T>
bool reads(std::string_view text) {
  return codec::from_text<T>(text).ok();
}

template <class T>
std::string round_trip(std::string_view text) {
  auto r = codec::from_text<T>(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? codec::to_text(*r) : std::string();
}

constexpr std::string_view kThread =
    R"({"id":"t1","external":{"namespace":"n","key":"w"},"title":"T","model":{"id":"m","label":"M"},"created_at":"c","archived":false,"extra":1})";

TEST(ConversationRecords, ReadAndWrittenAsDeclared) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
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

  EXPECT_EQ(round_trip<ConversationItem>(R"({"id":"i","kind":"user","text":"x","at":"a"})"),
            R"({"id":"i","kind":"user","text":"x","at":"a","attachments":[]})");
  EXPECT_FALSE(reads<ConversationItem>(R"({"id":"i","kind":"user","text":"x","at":"a","attachments":null})"));
  EXPECT_FALSE(reads<ConversationItem>(R"({"id":"i","kind":"tool","text":"x","at":"a"})"));
  EXPECT_FALSE(reads<MessageReceipt>(R"({"request_id":"r","status":"queued"})"));
  EXPECT_TRUE(reads<MessageReceipt>(R"({"request_id":"r","status":"failed","error":{"code":"attachment_limit","message":""}})"));

  EXPECT_EQ(round_trip<ThreadSnapshot>(R"({"cursor":"c","busy":true,"items":[]})"),
            R"({"cursor":"c","busy":true,"tool":null,"stream_id":null,"text":null,"items":[]})");
  EXPECT_EQ(round_trip<ConversationModel>(R"({"id":"m","label":"M","available":true,"group":null})"),
            R"({"id":"m","label":"M","available":true})");
  EXPECT_EQ(round_trip<EnsureThreadReply>(std::string(R"({"thread":)") + std::string(kThread) + R"(,"created":true})")
                .find(R"("notices":[])") != std::string::npos,
            true);

  SendMessageRequest send{"r1", "hi", {}, std::string()};
  send.context.reset();
  EXPECT_EQ(codec::to_text(send), R"({"request_id":"r1","text":"hi","attachments":[]})");
  PatchThreadRequest archive;
  archive.archived = true;
  EXPECT_EQ(codec::to_text(archive), R"({"archived":true})");
}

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
  auto activity = codec::from_text<ConversationEvent>(R"({"kind":"activity","busy":false})");
  ASSERT_TRUE(activity.ok());
  EXPECT_EQ(codec::to_text(*activity), R"({"kind":"activity","busy":false,"tool":null})");
}

TEST(ConversationRecords, AppliedFileKeepsOrderAndOptionalMembers) {
  const std::string text =
      R"({"threads":{"b\nt2":{"fingerprint":"f2","revisions":{"z":null,"a":"1"}},"a\nt1":{"fingerprint":"f1","revisions":{},"collection":{"revisions":{"e":"3"}},"old":true}}})";
  auto applied = codec::from_text<Applied>(text);
  ASSERT_TRUE(applied.ok()) << applied.error().rendered();
  EXPECT_EQ(codec::to_text(*applied),
            R"({"threads":{"a\nt1":{"fingerprint":"f1","revisions":{},"collection":{"revisions":{"e":"3"}}},"b\nt2":{"fingerprint":"f2","revisions":{"a":"1","z":null}}}})");
  EXPECT_FALSE(reads<Applied>(R"({"threads":{"k":{"revisions":{}}}})"));
  EXPECT_FALSE(reads<Applied>(R"({})"));
}

}  // namespace
}  // namespace qv::conv
