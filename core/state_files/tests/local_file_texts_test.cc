// Texts of the core's local files as they reach the disk and come back: the theme's name, the shared
// state's always-written preferences, and the record names that a refused file's message carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "contract/codec/codec.h"
#include "contract/core_request/request_records.h"
#include "core/state/core_state.h"
#include "core/state_files/link_file.h"
#include "core/state_files/login_file.h"
#include "core/state_files/state_files.h"
#include "core/state/sync_state.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"
#include "core/state_files/sync_file.h"

namespace qv::core {
namespace {

using core_request::ShellTheme;

// Folds both results of a read into one string, so a single table column can hold either a stored
// form or an error text. A theme that reads is written out again, so the column shows how it would
// be stored: {"light":null} goes in and "light" in quotes comes out.
std::string theme_outcome(std::string_view text) {
  auto r = codec::from_text<ShellTheme>(text);
  if (!r) return r.error().message;
  return codec::to_text(*r);
}

// Names are matched with their exact case, and the two accepted spellings, a bare string and a
// one-key map holding null, both end up as the bare string. White space around the value, line
// ends included, does not matter.
TEST(LocalFileTexts, ThemeNamesAsStoredInTheThemeFile) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"("dark")", R"("dark")"},
      {" \n\t\"system\"\r\n", R"("system")"},
      {R"({"light":null})", R"("light")"},
      {R"({ "light" : null })", R"("light")"},
      {R"({"light":{}})", "invalid type: map, expected unit"},  // the text form takes only null beside the name
      {R"("Dark")", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"sepia":null})", "unknown variant `sepia`, expected one of `system`, `light`, `dark`"},
      {"1", "expected value"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    const std::string got = theme_outcome(c.in);
    // Only the first characters of the result, as many as the expected text has, are compared, so
    // a row need not spell out what an error message may add at its end. A result shorter than
    // expected still fails, because substr then returns all of it.
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.in << " -> " << got;
  }
  // Every theme name listed in the error texts above must survive writing and reading. The list is
  // kept by hand, so a new enumerator has to be added here too.
  for (ShellTheme t : {ShellTheme::System, ShellTheme::Light, ShellTheme::Dark}) {
    auto back = codec::from_text<ShellTheme>(codec::to_text(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
  }
}

// Same rules as for the theme, for an enum of two names: the error then joins them with "or"
// instead of listing them after "one of". A bare null is no name at all, although null is what the
// map form needs beside its name.
TEST(LocalFileTexts, LinkModeNames) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"("embedded")", R"("embedded")"},
      {R"({"remote":null})", R"("remote")"},
      {R"("Remote")", "unknown variant `Remote`, expected `embedded` or `remote`"},
      {R"({"remote":{}})", "invalid type: map, expected unit"},
      {"null", "expected value"},
  };
  for (const Case& c : cases) {
    auto r = codec::from_text<LinkMode>(c.in);
    const std::string got = r ? codec::to_text(*r) : r.error().message;
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.in << " -> " << got;
  }
}

// Every link status as the page reads it: the tag first, the members in order, "reason" always there.
TEST(LocalFileTexts, LinkStatusForms) {
  // The members are filled by position: revoked, mode, format, server_url, device_id, device_name,
  // token. Reordering them in LinkFile would shift these values. The device id and the token are
  // set here, yet they appear in none of the expected status texts below.
  const LinkFile remote{false, LinkMode::Remote, 1, "https://r.example", "d-1", "Desk", "t"};
  const LinkFile embedded{false, LinkMode::Embedded, 1, "http://127.0.0.1:9", "local-device", "This PC", "t"};
  // Differs from the remote link in the flag alone, so the start status "revoked" further down can
  // only come from that flag.
  LinkFile revoked = remote;
  revoked.revoked = true;
  // No details are added, and the expected text still carries "details":[] for them.
  CoreError failure;
  failure.id = "X_FAILED";
  failure.code = ErrorCode::Io;
  failure.message = "m";
  // The last three rows cover the status derived from the stored link at start: no link gives
  // unlinked, a revoked one gives revoked, and any other shown gives offline with a null reason.
  // Even the embedded link starts as offline, not as connected.
  const std::pair<LinkStatus, const char*> cases[] = {
      {link_status_unlinked(), R"({"state":"unlinked"})"},
      {link_status_pairing("https://r.example", "AB\"CD", "2026-01-02T03:04:05Z"),
       R"({"state":"pairing","server_url":"https://r.example","user_code":"AB\"CD","expires_at":"2026-01-02T03:04:05Z"})"},
      {link_status_revoked("https://r.example"), R"({"state":"revoked","server_url":"https://r.example"})"},
      {link_status_connected(embedded),
       R"({"state":"connected","mode":"embedded","server_url":"http://127.0.0.1:9","device_name":"This PC"})"},
      {link_status_offline(remote, std::nullopt),
       R"({"state":"offline","mode":"remote","server_url":"https://r.example","device_name":"Desk","reason":null})"},
      {link_status_offline(remote, failure),
       R"({"state":"offline","mode":"remote","server_url":"https://r.example","device_name":"Desk",)"
       R"("reason":{"id":"X_FAILED","code":"io","message":"m","details":[]}})"},
      {link_status_at_start(std::nullopt), R"({"state":"unlinked"})"},
      {link_status_at_start(revoked), R"({"state":"revoked","server_url":"https://r.example"})"},
      {link_status_at_start(embedded),
       R"({"state":"offline","mode":"embedded","server_url":"http://127.0.0.1:9","device_name":"This PC","reason":null})"},
  };
  // Compared as whole texts, unlike the tables of error messages, so an extra, missing or moved
  // member fails the row.
  for (const auto& [status, want] : cases) EXPECT_EQ(codec::to_text(status), want);
}

TEST(LocalFileTexts, SharedStateAlwaysWritesItsPreferences) {
  SharedState shared;
  const std::string none = shared_state_file_text(shared);
  // The line break and the two spaces in front pin the key to the top level of the indented text,
  // so a key of the same name deeper down would not satisfy the search.
  EXPECT_NE(none.find("\n  \"preferences\": null"), std::string::npos) << none;
  auto back = shared_state_from_file_text(none);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->preferences.has_value());

  using Preferences = decltype(SharedState::preferences)::value_type;
  // Takes the type inside the optional from the member itself, so the test need not name it, and
  // fills it from text.
  auto preferences =
      codec::from_text<Preferences>(R"({"revision":3,"default_message_app_id":null,"asked_message_app_ids":["a"]})");
  ASSERT_TRUE(preferences);
  shared.preferences = std::move(*preferences);
  const std::string some = shared_state_file_text(shared);
  // Inside the preferences an absent default app is written as null as well, one indentation level
  // deeper than the key searched for above.
  EXPECT_NE(some.find("\"preferences\": {\n    \"revision\": 3,\n    \"default_message_app_id\": null,\n"),
            std::string::npos)
      << some;
  back = shared_state_from_file_text(some);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(shared_state_equal(shared, *back));
}

// Works with readers whose error is itself the text, unlike the codec errors above, which hold it
// in a message member. A successful read gives the marker "read", which matches no expected
// failure in the table.
template <class F>
std::string failure_of(F read, std::string_view text) {
  auto r = read(text);
  return r ? std::string("read") : r.error();
}
// The three readers succeed with different types, so they cannot share one function pointer type.
// These wrappers reduce each to text in, text out, which is what the read column of the table
// below needs.
std::string shared_failure(std::string_view t) { return failure_of(shared_state_from_file_text, t); }
std::string device_failure(std::string_view t) { return failure_of(device_state_from_file_text, t); }
std::string logins_failure(std::string_view t) { return failure_of(logins_from_file_text, t); }

// The message names the record of the file format, such as SharedFile, not the in-memory
// SharedState. For logins the key of the entry comes first, so a bad entry under "c" starts with
// "c: ".
TEST(LocalFileTexts, RefusedFilesNameTheirRecords) {
  struct Case {
    const char* name;
    std::string (*read)(std::string_view);
    const char* in;
    const char* want;  // the start of the failure text
  } cases[] = {
      {"state as a text", shared_failure, R"("x")", "invalid type: string \"x\", expected struct SharedFile"},
      {"device state as a number", device_failure, "7", "invalid type: integer `7`, expected struct DeviceFile"},
      {"device state as an empty array", device_failure, "[]", "invalid type: sequence, expected struct DeviceFile"},
      {"a login as a text", logins_failure, R"({"c":"x"})", "c: invalid type: string \"x\", expected struct LoginEntry"},
  };
  for (const Case& c : cases) {
    const std::string got = c.read(c.in);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.name << ": " << got;
  }
}

// "sync.json" that does not read is set aside; the reason names the record.
TEST(LocalFileTexts, RefusedSyncFileNamesItsRecord) {
  // An object that lacks a member is refused by the member's name, an array by its length. With
  // four places required, [1,null,false] stops at length 3 because the pending list is absent. In
  // the object form device_id may be left out: the first object row lacks it too, but the error is
  // about `pending`.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct SyncFile"},
      {"[]", "invalid length 0, expected struct SyncFile with 4 elements"},
      {"[1,null,false]", "invalid length 3, expected struct SyncFile with 4 elements"},
      {R"({"format":1,"merged":false})", "missing field `pending`"},
      // The device's place in the array form is required, though it may hold null.
      {"[1]", "invalid length 1, expected struct SyncFile with 4 elements"},
      {R"({"merged":false,"pending":[]})", "missing field `format`"},
      {R"({"format":1,"pending":[]})", "missing field `merged`"},
      {R"({"format":1,"merged":false,"pending":[{}]})", "missing field `kind`"},
      {R"({"format":1,"merged":false,"pending":[["window"]]})",
       "invalid length 1, expected struct EntityKey with 2 elements"},
      {R"({"format":1,"merged":false,"pending":[{"kind":"Window","id":"w"}]})",
       "unknown variant `Window`, expected one of `workspace`, `desktop`, `desktop_shortcut`, "
       "`desktop_wallpaper`, `window`"},
      {R"({"format":1,"merged":false,"pending":null})", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, since the file set aside by one row stays in its folder
    // and must not be seen by the next.
    const test_support::TempDir folder("qv-core-syncfile");
    const std::filesystem::path& dir = folder.path;
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the load opens it.
    std::ofstream(dir / "sync.json") << c.in;
    std::optional<BrokenFile> broken;
    auto loaded = load_sync_json(dir, std::string("dev"), &broken);
    // An unreadable text does not make the load fail: it succeeds with an empty pending list and
    // reports the problem through the third argument. The checks after it confirm that the file
    // was moved, not deleted.
    ASSERT_TRUE(loaded) << c.in;
    EXPECT_TRUE(loaded->pending.empty()) << c.in;
    ASSERT_TRUE(broken) << c.in;
    EXPECT_EQ(broken->reason.substr(0, std::string(c.want).size()), c.want) << c.in << ": " << broken->reason;
    EXPECT_FALSE(std::filesystem::exists(dir / "sync.json")) << c.in;
    EXPECT_TRUE(std::filesystem::exists(broken->moved_to)) << c.in;
  }
}

// "sync.json" that reads: both forms, undeclared keys passed over, the list in file order.
TEST(LocalFileTexts, SyncFileForms) {
  // A text can read well and still not be used: the state counts only when its format is 1 and its
  // device id equals the "dev" passed to the load. Format 2 is thus passed over in place here,
  // whereas "state.json" with format 2 is set aside as broken.
  struct Case {
    const char* in;
    bool used;  // taken as the sync state of the linked device "dev"
    std::size_t pending;
  } cases[] = {
      {R"({"format":1,"device_id":"dev","merged":true,"pending":[["window","w1"],{"id":"d","kind":"desktop"}]})", true, 2},
      {R"([1,"dev",false,[["window","w1"]]])", true, 1},
      {R"({"pending":[{"kind":"window","id":"w","x":[1]}],"extra":{"a":null},"merged":false,"format":1,"device_id":"dev"})",
       true, 1},
      {"[1,null,false,[]]", false, 0},
      {R"({"format":1,"merged":false,"pending":[]})", false, 0},
      {R"({"format":2,"device_id":"dev","merged":false,"pending":[["window","w1"]]})", false, 0},
      {R"({"format":1,"device_id":"other","merged":false,"pending":[["window","w1"]]})", false, 0},
  };
  for (const Case& c : cases) {
    const test_support::TempDir folder("qv-core-syncform");
    const std::filesystem::path& dir = folder.path;
    std::ofstream(dir / "sync.json") << c.in;
    std::optional<BrokenFile> broken;
    auto loaded = load_sync_json(dir, std::string("dev"), &broken);
    ASSERT_TRUE(loaded) << c.in;
    // The reason is only evaluated when the check fails, which is when broken holds a value, so
    // the dereference is never reached on an empty optional.
    EXPECT_FALSE(broken) << c.in << ": " << broken->reason;
    // The presence of a device id stands for "used". The rows with format 2 and with the device
    // "other" each list one window, yet load with no id and nothing pending, so entries meant for
    // another link are not carried over.
    EXPECT_EQ(loaded->device_id.has_value(), c.used) << c.in;
    EXPECT_EQ(loaded->pending.size(), c.pending) << c.in;
    // A file that reads but is not this link's is left where it is.
    EXPECT_TRUE(std::filesystem::exists(dir / "sync.json")) << c.in;
  }
}

// Shows the members in a fixed order, with "revoked " in front only when the flag is set. The
// format number is not part of the line.
std::string link_outcome(std::string_view text) {
  auto r = codec::from_text<LinkFile>(text);
  if (!r) return r.error().message;
  return std::string(r->revoked ? "revoked " : "") + (r->mode == LinkMode::Embedded ? "embedded " : "remote ") +
         r->server_url + " " + r->device_id + " " + r->device_name + " " + r->token;
}

// Revoked and mode have defaults, false and remote, and come first in the array form. An empty
// array therefore fails at the third place, format, and reports length 2, not 0; [true] reports
// the same. Four values reach server_url, and the absent device_id gives length 4. A default
// covers absence only: an explicit null for revoked is refused. An eighth value is reported as
// trailing characters, not as a wrong length.
TEST(LocalFileTexts, LinkFileForms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"format":1,"server_url":"u","device_id":"d","device_name":"n","token":"t"})", "remote u d n t"},
      {R"({"token":"t","device_name":"n","device_id":"d","server_url":"u","format":1,"mode":"embedded","revoked":true,"x":{}})",
       "revoked embedded u d n t"},
      {R"([false,"remote",1,"u","d","n","t"])", "remote u d n t"},
      {R"({"format":1,"mode":"Embedded","server_url":"u","device_id":"d","device_name":"n","token":"t"})",
       "unknown variant `Embedded`, expected `embedded` or `remote`"},
      {"[]", "invalid length 2, expected struct LinkFile with 7 elements"},
      {"[true]", "invalid length 2, expected struct LinkFile with 7 elements"},
      {R"([true,"remote",1,"u"])", "invalid length 4, expected struct LinkFile with 7 elements"},
      {R"([false,"remote",1,"u","d","n","t",0])", "trailing characters"},
      {R"({"mode":"remote"})", "missing field `format`"},
      {R"({"format":1,"device_id":"d"})", "missing field `server_url`"},
      {R"({"format":1,"server_url":"u","device_id":"d","device_name":"n"})", "missing field `token`"},
      {R"({"format":-1,"server_url":"u","device_id":"d","device_name":"n","token":"t"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"format":1,"revoked":null,"server_url":"u","device_id":"d","device_name":"n","token":"t"})",
       "invalid type: null, expected a boolean"},
      {R"({"format":1,"server_url":"u","server_url":"v","device_id":"d","device_name":"n","token":"t"})",
       "duplicate field `server_url`"},
  };
  for (const Case& c : cases) {
    const std::string got = link_outcome(c.in);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.in << " -> " << got;
  }
}

std::string logins_outcome(std::string_view text) {
  auto r = logins_from_file_text(text);
  if (!r) return r.error();
  std::string out;
  for (const auto& [name, e] : *r) {
    out += name + "=" + e.issuer;
    out += e.client_id ? "," + *e.client_id : ",-";
    out += e.redirect_port ? "," + std::to_string(*e.redirect_port) : ",-";
    out += e.scopes ? "," + *e.scopes : ",-";
    out += e.access_token ? "," + *e.access_token : ",-";
    out += e.refresh_token ? "," + *e.refresh_token : ",-";
    out += e.expires_at ? "," + std::to_string(*e.expires_at) : ",-";
    out += ";";
  }
  return out;
}

// A login name that appears twice keeps its last entry: b is given as 1 and then 3, and 3 remains,
// while a repeated field in the link file is an error. The array form may stop after the issuer,
// and null counts as absent. The port must fit 16 bits, so 65535 reads and 65536 is refused, with
// the path c.redirect_port in front.
TEST(LocalFileTexts, LoginsFileForms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"{}", ""},
      {R"({"c":{"issuer":"https://i"}})", "c=https://i,-,-,-,-,-,-;"},
      {R"({"c":["https://i"]})", "c=https://i,-,-,-,-,-,-;"},
      {R"({"c":["https://i","cid",65535,"a b","at","rt",-5]})", "c=https://i,cid,65535,a b,at,rt,-5;"},
      {R"({"b":{"issuer":"1"},"a":{"issuer":"2"},"b":{"issuer":"3","x":[1]}})", "a=2,-,-,-,-,-,-;b=3,-,-,-,-,-,-;"},
      {R"({"c":{"issuer":"i","client_id":null,"scopes":null,"expires_at":null}})", "c=i,-,-,-,-,-,-;"},
      {R"({"c":{"issuer":"i","redirect_port":65536}})", "c.redirect_port: invalid value: integer `65536`, expected u16"},
      {R"({"c":{"issuer":"i","expires_at":1.5}})", "c.expires_at: invalid type: floating point `1.5`, expected i64"},
      {R"({"c":{"client_id":"x"}})", "c: missing field `issuer`"},
      {R"({"c":[]})", "c: invalid length 0, expected struct LoginEntry with 7 elements"},
      {R"({"c":["i",null,null,null,null,null,null,1]})", "c: trailing characters"},
      {"null", "invalid type: null, expected a map"},
      {"[]", "invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    const std::string got = logins_outcome(c.in);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.in << " -> " << got;
    // An empty expected text is the start of any result, so the prefix check alone would let the
    // {} row pass whatever came out. This compares the whole result for it.
    if (std::string(c.want).empty()) EXPECT_EQ(got, c.want) << c.in;
  }
  // Written: scopes left out when none, the other missing values as null, keys in their order.
  Logins logins;
  // Indexing creates the entry on first use. "c" is filled before "a" on purpose: the text below
  // must still list "a" first.
  logins["c"].issuer = "https://i";
  logins["c"].redirect_port = 65535;
  logins["a"].issuer = "https://j";
  logins["a"].expires_at = -5;
  logins["a"].scopes = "s";
  EXPECT_EQ(logins_file_text(logins),
            "{\n  \"a\": {\n    \"issuer\": \"https://j\",\n    \"client_id\": null,\n    \"redirect_port\": null,\n"
            "    \"scopes\": \"s\",\n    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": -5\n  },\n"
            "  \"c\": {\n    \"issuer\": \"https://i\",\n    \"client_id\": null,\n    \"redirect_port\": 65535,\n"
            "    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": null\n  }\n}");
  // Reading back must restore absence from both written forms, the left-out scopes of "c" and the
  // null members, for the two maps to be equal.
  auto back = logins_from_file_text(logins_file_text(logins));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, logins);
}

}  // namespace
}  // namespace qv::core
