// Failures of the core's calls to its server: sorted by stage, token masked, records passed on unchanged;
// storage runtime failures and the layout sync state translations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/error/comment.h"
#include "contract/error/conn.h"
#include "contract/error/desk.h"
#include "contract/error/server_shell.h"
#include "contract/error/storage.h"

namespace qv {
namespace {

// The calls below that take a token pass this value, and the sample texts embed the same
// characters. Change both together, or the masking checks stop testing anything.
constexpr std::string_view kToken = "tok-5f2a";

using Chooser = CoreError (*)(const RegistryCallFailure&, std::string_view);

// storage_server_call_error takes a third argument, a hook, so it cannot sit in the table as a
// Chooser itself. The hook given here does nothing, which lets the table compare ids and details
// only; UnauthorizedRevokesTheLinkFirst checks when the hook runs.
CoreError storage_call(const RegistryCallFailure& f, std::string_view token) {
  return storage_server_call_error(f, token, [] {});
}
CoreError events_open(const RegistryCallFailure& f, std::string_view token) { return conn_events_open_error(f, token); }

// One row per call site: the function under test and the ids it must pick. The tests loop over the
// rows, so a new row gets the stage, masking and pass-through checks without further code.
struct StageTable {
  const char* name;
  Chooser choose;
  const char* send;
  const char* status;
  const char* read;
  const char* no_stage;  // id for a failure without stage and text (refused credentials)
};

// The storage row alone has an id of its own for refused credentials. The other rows expect a
// failure without a stage to land on the same id as their Status stage.
const StageTable kTables[] = {
    {"wallpaper", desk_wallpaper_upload_error, "DESK_WALLPAPER_UPLOAD_SEND_FAILED",
     "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED", "DESK_WALLPAPER_UPLOAD_RESPONSE_READ_FAILED",
     "DESK_WALLPAPER_UPLOAD_STATUS_REJECTED"},
    {"comment", comment_client_error, "COMMENT_CLIENT_REQUEST_SEND_FAILED", "COMMENT_CLIENT_RESPONSE_STATUS_FAILED",
     "COMMENT_CLIENT_RESPONSE_READ_FAILED", "COMMENT_CLIENT_RESPONSE_STATUS_FAILED"},
    {"preferences", preferences_call_error, "SERVER_PREFERENCES_REQUEST_SEND_FAILED",
     "SERVER_PREFERENCES_RESPONSE_STATUS_FAILED", "SERVER_PREFERENCES_RESPONSE_READ_FAILED",
     "SERVER_PREFERENCES_RESPONSE_STATUS_FAILED"},
    {"storage", storage_call, "STORAGE_SERVER_REQUEST_SEND_FAILED", "STORAGE_SERVER_REQUEST_STATUS_FAILED",
     "STORAGE_SERVER_REQUEST_READ_FAILED", "STORAGE_SERVER_UNAUTHORIZED"},
    {"events", events_open, "CONN_EVENTS_SEND_FAILED", "CONN_EVENTS_STATUS_FAILED", "CONN_EVENTS_READ_FAILED",
     "CONN_EVENTS_STATUS_FAILED"},
};

// Each row is called once per stage and once with CallUnauthorized, so five rows make twenty
// calls. The text is the same for all stages, which means only the stage can explain a different
// id.
TEST(StagedCallTest, StageChoosesEntryAndTokenIsMaskedEverywhere) {
  // The token occurs twice, as a query value and as the last word, so replacing just the first
  // match, or only a match inside the URL, would fail.
  const std::string text = "GET https://srv/api?token=tok-5f2a failed; retry with tok-5f2a";
  const std::string masked = "GET https://srv/api?token=[가림] failed; retry with [가림]";
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.name);
    const std::pair<CallStage, const char*> stages[] = {
        {CallStage::Send, t.send}, {CallStage::Status, t.status}, {CallStage::Read, t.read}};
    for (const auto& [stage, id] : stages) {
      const CoreError e = t.choose(StagedFailure{stage, text}, kToken);
      EXPECT_EQ(e.id, id);
      // The fatal check comes first because the next lines index details[0], which would be
      // undefined behaviour on an empty vector.
      ASSERT_EQ(e.details.size(), 1u);
      EXPECT_EQ(e.details[0], masked);
      // Still catches a leak if the expected text above is ever edited so that it contains the
      // token itself.
      EXPECT_EQ(e.details[0].find(kToken), std::string::npos);
    }
    EXPECT_EQ(t.choose(CallUnauthorized{}, kToken).id, t.no_stage);
  }
}

// A failure that already is a CoreError must come back equal as a whole. Rewrapping it under a
// call site's own id, or adding a detail line, breaks the comparison.
TEST(StagedCallTest, ServerRecordsPassUnchanged) {
  CoreError sent = core_error_new("SERVER_STORAGE_CONFLICT", ErrorCode::Conflict, "바뀌었습니다");
  sent.details = {"current_revision=4"};
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.choose(sent, kToken), sent);
  }
}

// With no text to report, the details stay an empty list; a single blank line would fail here.
// Compare DetailIsTheTrimmedFirstLine, where a text with a blank first line does yield one empty
// detail.
TEST(StagedCallTest, FailuresWithoutTextCarryNoDetails) {
  EXPECT_TRUE(desk_wallpaper_upload_error(CallNotFound{}, kToken).details.empty());
  EXPECT_TRUE(comment_client_error(CallUnauthorized{}, kToken).details.empty());
  EXPECT_TRUE(preferences_call_error(CallNotFound{}, kToken).details.empty());
  EXPECT_TRUE(conn_events_open_error(CallUnauthorized{}, kToken).details.empty());
  // The events call has an id of its own for a missing route, separate from the Status id it uses
  // for refused credentials.
  const CoreError missing_route = conn_events_open_error(CallNotFound{}, kToken);
  EXPECT_EQ(missing_route.id, "CONN_EVENTS_NOT_FOUND");
  EXPECT_TRUE(missing_route.details.empty());
}

// The hook and the test write to one vector, so its order shows that the hook ran before the
// function returned. A hook deferred until later would leave the id in front, or alone.
TEST(StorageCallTest, UnauthorizedRevokesTheLinkFirst) {
  std::vector<std::string> order;
  const CoreError e = storage_server_call_error(CallUnauthorized{}, kToken, [&] { order.push_back("revoked"); });
  order.push_back(*e.id);
  EXPECT_EQ(order, (std::vector<std::string>{"revoked", "STORAGE_SERVER_UNAUTHORIZED"}));
  // Not found must leave the link alone: the flag would turn true if the hook ran for this failure
  // too.
  bool revoked = false;
  EXPECT_EQ(storage_server_call_error(CallNotFound{}, kToken, [&] { revoked = true; }).id, "STORAGE_SERVER_NOT_FOUND");
  EXPECT_FALSE(revoked);
}

TEST(StorageCallTest, DetailIsTheTrimmedFirstLine) {
  // In the first case the cut at the line feed leaves " \r" at the end, and trimming removes both.
  // The third case starts with a line feed, so its first line is empty and is kept as one empty
  // detail. The last case trims the ideographic spaces at the ends but keeps the ordinary space
  // between the words.
  const struct {
    const char* text;
    const char* detail;
  } cases[] = {
      {"  connection reset by tok-5f2a \r\nsecond line", "connection reset by [가림]"},
      {"\t whole text without line feed  ", "whole text without line feed"},
      {"\nrest", ""},
      {"\u3000전각 공백\u3000\n", "전각 공백"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A null hook is accepted here because a Send failure has nothing to revoke.
    const CoreError e = storage_server_call_error(StagedFailure{CallStage::Send, c.text}, kToken, nullptr);
    EXPECT_EQ(e.details, std::vector<std::string>{c.detail});
  }
}

// The first broken rule decides. The first call breaks the kind rule and the entry rule and
// reports the kind; the second, with the kind flag off, reports the missing entry. The key flag
// matters only once an entry is present, and clearing it as well gives success.
TEST(StorageMcpWriteTest, ChecksInOrder) {
  EXPECT_EQ(storage_mcp_write_error(true, false, true).error().id, "STORAGE_MCP_WRITE_KIND_NOT_ALLOWED");
  EXPECT_EQ(storage_mcp_write_error(false, false, true).error().id, "STORAGE_MCP_WRITE_ENTRY_REQUIRED");
  EXPECT_EQ(storage_mcp_write_error(false, true, true).error().id, "STORAGE_MCP_WRITE_KEY_WITH_ENTRY");
  EXPECT_TRUE(storage_mcp_write_error(false, true, false).ok());
}

// Two detail lines let the translation test notice a dropped, merged or reordered line.
CoreError routine(const char* id, ErrorCode code) {
  CoreError e = core_error_new(id, code, "루틴 메시지");
  e.details = {"line one", "line two"};
  return e;
}

// Loading translates just the ids it knows and passes on the rest. Saving also has a fallback by
// code: an unknown id becomes SAVE_FAILED for Io and SAVE_NOT_FOUND for NotFound, while a Server
// code passes unchanged.
TEST(SyncStateTest, LoadAndSaveTranslations) {
  const struct {
    bool save;
    const char* from;
    ErrorCode code;
    const char* to;  // nullptr: passed on unchanged
  } cases[] = {
      {false, "DESK_LOCAL_STATE_READ_FAILED", ErrorCode::Io, "SERVER_LAYOUT_SYNC_STATE_READ_FAILED"},
      {false, "DESK_LOCAL_STATE_RECOVERY_RENAME_FAILED", ErrorCode::Io,
       "SERVER_LAYOUT_SYNC_STATE_RECOVERY_RENAME_FAILED"},
      {false, "DESK_LOCAL_STATE_RECOVERY_RENAME_NOT_FOUND", ErrorCode::NotFound,
       "SERVER_LAYOUT_SYNC_STATE_RECOVERY_RENAME_NOT_FOUND"},
      {false, "DESK_LOCAL_STATE_READ_NOT_FOUND", ErrorCode::NotFound, "SERVER_LAYOUT_SYNC_STATE_READ_NOT_FOUND"},
      {false, "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", ErrorCode::Io, nullptr},
      {false, "DESK_LOCAL_STATE_OTHER", ErrorCode::Server, nullptr},
      {true, "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", ErrorCode::Io, "SERVER_LAYOUT_SYNC_STATE_TEMP_WRITE_FAILED"},
      {true, "DESK_LOCAL_STATE_TEMP_WRITE_NOT_FOUND", ErrorCode::NotFound,
       "SERVER_LAYOUT_SYNC_STATE_TEMP_WRITE_NOT_FOUND"},
      {true, "DESK_LOCAL_STATE_REPLACE_FAILED", ErrorCode::Io, "SERVER_LAYOUT_SYNC_STATE_REPLACE_FAILED"},
      {true, "DESK_LOCAL_STATE_REPLACE_NOT_FOUND", ErrorCode::NotFound, "SERVER_LAYOUT_SYNC_STATE_REPLACE_NOT_FOUND"},
      {true, "DESK_LOCAL_STATE_SERIALIZE_FAILED", ErrorCode::Io, "SERVER_LAYOUT_SYNC_STATE_SAVE_FAILED"},
      {true, "DESK_LOCAL_STATE_OTHER_MISSING", ErrorCode::NotFound, "SERVER_LAYOUT_SYNC_STATE_SAVE_NOT_FOUND"},
      {true, "DESK_LOCAL_STATE_OTHER_IO", ErrorCode::Io, "SERVER_LAYOUT_SYNC_STATE_SAVE_FAILED"},
      {true, "DESK_LOCAL_STATE_READ_FAILED_X", ErrorCode::Server, nullptr},
      // Identifiers are compared whole.
      {false, "DESK_LOCAL_STATE_READ_FAILED_X", ErrorCode::Io, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.save ? "save " : "load ") + c.from);
    const CoreError in = routine(c.from, c.code);
    const CoreError out = c.save ? sync_state_save_error(in) : sync_state_load_error(in);
    if (c.to == nullptr) {
      EXPECT_EQ(out, in);
      continue;
    }
    EXPECT_EQ(out.id, c.to);
    // A translated record must bring its own wording, not just a new id, while the details still
    // carry the original cause.
    EXPECT_NE(out.message, in.message);
    EXPECT_EQ(out.details, in.details);
  }
}

// Equal numbers mean the selection held; 3 against 4 means it changed in between and the work is
// cancelled.
TEST(ServerSelectionTest, ChangedSelectionCancels) {
  EXPECT_TRUE(server_selection_error(3, 3).ok());
  EXPECT_EQ(server_selection_error(3, 4).error().id, "SERVER_SWITCH_CANCELLED");
}

TEST(ConnCallTest, RegistryStorageResponseAndStreamReads) {
  EXPECT_EQ(conn_registry_storage_response_invalid(404, "srv.example").details,
            std::vector<std::string>{"HTTP 404; host=srv.example"});
  // An absent host is replaced by a fixed phrase, so the line keeps its shape.
  EXPECT_EQ(conn_registry_storage_response_invalid(404, std::nullopt).details,
            std::vector<std::string>{"HTTP 404; host=알 수 없는 서버"});
  EXPECT_EQ(conn_events_read_error("stream broke tok-5f2a", kToken).details,
            std::vector<std::string>{"stream broke [가림]"});
}

}  // namespace
}  // namespace qv
