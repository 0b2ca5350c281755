// The records that replies carry, read and written through their descriptions: each written form the
// page and apps read comes back byte for byte, and a form of another record is refused.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"

namespace qv::core_request {
namespace {

// Reads the text into a T and writes that value back, so a key lost by the reader and a key order
// changed by the writer both show up as a text difference. ASSERT_TRUE returns from this helper
// only: a failed read never reaches *read, and the calling test goes on to its next form.
template <class T>
void expect_same_text(const char* text) {
  auto read = codec::from_text<T>(text);
  ASSERT_TRUE(read) << text << ": " << read.error().message;
  EXPECT_EQ(codec::to_text(*read), text);
}

// Passes on a failed read whatever its message, so a text used here should stray from a valid form
// in one point only.
template <class T>
void expect_refused(const char* text) {
  EXPECT_FALSE(codec::from_text<T>(text)) << text;
}

TEST(ReplyRecords, WrittenFormsComeBackByteForByte) {
  expect_same_text<FolderEntry>(R"({"name":"a.txt","path":"docs/a.txt","kind":"file","size":3,"modified":"2026-01-01T00:00:00Z"})");
  // The form above has no root_kind and this one does: the key is left out when unset, not written
  // as null. The name must come back as the same characters, not as escapes.
  expect_same_text<FolderEntry>(R"({"name":"문서","path":"문서","kind":"dir","size":0,"modified":"","root_kind":"known"})");
  expect_same_text<FileOpResult>(R"({"path":"a","error":{"id":"FILE_PATH_OUTSIDE_ROOT","code":"path_outside_root","message":"m","details":[]}})");
  expect_same_text<ClientFile>(R"({"id":"f1","name":"a.png","size":5,"mime":"image/png"})");
  // An unset height keeps its key and is written as null, unlike root_kind above.
  expect_same_text<MediaData>(R"({"mime":"image/png","data_base64":"AAAA","width":2,"height":null})");
  expect_same_text<MediaPlayback>(R"({"kind":"inline","media":{"mime":"text/html","data_base64":"","width":null,"height":null}})");
  expect_same_text<MediaPlayback>(R"({"kind":"stream","handle":"h","url":"http://127.0.0.1:5/media/t","mime":"video/mp4"})");
  expect_same_text<ContextImage>(R"({"name":"a.png","mime":"image/png","bytes":[1,2,255]})");
  expect_same_text<ConversationStart>(R"({"profile":"default","model":null})");
  expect_same_text<ConversationStart>(R"({"profile":"default","model":"m1"})");
  expect_same_text<ProcessExit>(R"({"code":null})");
  expect_same_text<ProcessStartResult>(R"({"handle":"p1","cwd":"/w","services":{"tools":"http://127.0.0.1:9/","web":null}})");
  // The same type has a second shape, where status stands alone without handle, cwd or services.
  expect_same_text<ProcessStartResult>(R"({"status":"cancelled"})");
  expect_same_text<ProcessAttachment>(R"({"handle":"p1","after":10,"checkpoint":{"step":2},"cwd":"/w","services":{},"exit":{"code":-1}})");
  expect_same_text<ProcessAttachment>(R"({"handle":"p1","after":0,"checkpoint":null,"cwd":"/w","services":{},"exit":null})");
  expect_same_text<RealtimeItem>(R"({"kind":"text","sequence":1,"text":"hi"})");
  expect_same_text<RealtimeItem>(R"({"kind":"binary","sequence":2,"bytes":[0,255]})");
  // A closing item has no kind key, unlike text and binary items, and carries error only when
  // there is one, as in the next form.
  expect_same_text<RealtimeItem>(R"({"sequence":3,"code":1000,"reason":"bye","was_clean":true})");
  expect_same_text<RealtimeItem>(R"({"sequence":4,"code":1006,"reason":"","was_clean":false,"error":{"code":"io","message":"m","details":["d"]}})");
}

TEST(ReplyRecords, RefusesFormsOfOtherRecords) {
  // The written kinds are file and dir, so folder must fail although every key is right.
  expect_refused<FolderEntry>(R"({"name":"a","path":"a","kind":"folder","size":0,"modified":""})");
  expect_refused<MediaPlayback>(R"({"kind":"file","handle":"h"})");
  expect_refused<ProcessStartResult>(R"({"status":"refused"})");
  // The kind decides which payload key is needed: bytes cannot stand in for text.
  expect_refused<RealtimeItem>(R"({"kind":"text","sequence":1,"bytes":[1]})");
}

}  // namespace
}  // namespace qv::core_request
