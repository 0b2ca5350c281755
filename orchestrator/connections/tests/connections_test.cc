/*
 * Tests the stored settings of connections from the outside in. The first tests check plain
 * values: the validation rules, and the JSON forms of the arguments and the info. The fixture
 * tests then save, list, read and remove rows in a real state, watching two side channels: the
 * event hub, drained by snapshots(), and the raw headers column, read by stored_headers(). Some
 * rows are written or altered with direct SQL, because the save path would refuse them or could
 * not produce them. The last test runs in a child on a small disk and sends its results back as
 * lines of text, which the parent checks.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "contract/codec/codec.h"
#include "contract/definition/definition_parse.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "platform/json/writer.h"
#include "platform/testing/resource_faults.h"

namespace qv::connections {
namespace {

// Arguments that pass validation as they are, so a test changes only what it is about. The default
// URL ends in a slash on purpose: the sealing test expects it back without one.
SetConnectionArgs relay(const std::string& name, const std::string& base = "https://api.example.com/v1/") {
  SetConnectionArgs a;
  a.name = name;
  a.kind = ConnectionKind::Relay;
  a.base_url = base;
  return a;
}

// Every case begins with the valid relay and breaks or stretches one setting, so the expected
// error can come from that setting alone. An empty expected error means the settings must pass.
TEST(ConnectionSettings, RulesInOrder) {
  // Runs the validation while the table is being built; the loop below only compares results. The
  // change gets its own fresh copy, so no case can affect the next.
  auto with = [](auto change) {
    SetConnectionArgs a = relay("api");
    change(a);
    return validate_connection_settings(a);
  };
  struct Case {
    const char* name;
    Result<void, CoreError> result;
    std::optional<CoreError> error;
  };
  const Case cases[] = {
      {"64 letters", with([](auto& a) { a.name = std::string(64, 'a'); }), std::nullopt},
      {"65 letters", with([](auto& a) { a.name = std::string(65, 'a'); }), err_conn_setting_name_invalid()},
      {"empty name", with([](auto& a) { a.name = ""; }), err_conn_setting_name_invalid()},
      {"upper case", with([](auto& a) { a.name = "Api"; }), err_conn_setting_name_invalid()},
      {"underscore", with([](auto& a) { a.name = "a_b"; }), err_conn_setting_name_invalid()},
      {"dot", with([](auto& a) { a.name = "a.b"; }), err_conn_setting_name_invalid()},
      {"localhost port", with([](auto& a) { a.base_url = "http://LOCALHOST:8080/x"; }), std::nullopt},
      {"loopback", with([](auto& a) { a.base_url = "http://127.0.0.1"; }), std::nullopt},
      {"ipv6 loopback", with([](auto& a) { a.base_url = "http://[::1]/"; }), err_conn_setting_url_invalid()},
      {"other http", with([](auto& a) { a.base_url = "http://example.com"; }), err_conn_setting_url_invalid()},
      {"ftp", with([](auto& a) { a.base_url = "ftp://example.com"; }), err_conn_setting_url_invalid()},
      {"user", with([](auto& a) { a.base_url = "https://u:p@example.com"; }), err_conn_setting_url_invalid()},
      {"empty query", with([](auto& a) { a.base_url = "https://example.com/?"; }), err_conn_setting_url_invalid()},
      {"fragment", with([](auto& a) { a.base_url = "https://example.com/#f"; }), err_conn_setting_url_invalid()},
      {"relative", with([](auto& a) { a.base_url = "/api"; }), err_conn_setting_url_invalid()},
      {"dot path", with([](auto& a) { a.paths = std::vector<std::string>{"/a/../b"}; }), err_conn_setting_path_invalid()},
      {"empty scopes", with([](auto& a) { a.scopes = ""; }), err_conn_setting_relay_oauth_fields_invalid()},
      {"header name", with([](auto& a) { a.headers = std::map<std::string, std::string>{{"a b", "x"}}; }),
       err_conn_setting_header_name_invalid("a b")},
      {"reserved", with([](auto& a) { a.headers = std::map<std::string, std::string>{{"Host", "x"}}; }),
       err_conn_setting_header_reserved("host")},
      {"line feed", with([](auto& a) { a.headers = std::map<std::string, std::string>{{"X-Key", "a\nb"}}; }),
       err_conn_setting_header_value_invalid("x-key")},
      {"tab and letters", with([](auto& a) {
         // A tab and bytes outside ASCII are allowed in a value, while the line feed of the case
         // before is not. A stricter check that accepted only printable ASCII would fail here.
         a.headers = std::map<std::string, std::string>{{"Authorization", "Bearer\t\xEA\xB0\x80"}};
       }),
       std::nullopt},
      {"oauth headers", with([](auto& a) {
         // The map is present but empty, and that is enough for the refusal: for OAuth it counts
         // whether headers were given, not how many.
         a.kind = ConnectionKind::Oauth;
         a.headers = std::map<std::string, std::string>{};
       }),
       err_conn_setting_oauth_headers_invalid()},
  };
  for (const auto& c : cases) {
    // The two branches differ in how they stop. A failed ASSERT_FALSE ends the test, because
    // error() on a good result must not be reached.
    if (!c.error) {
      EXPECT_TRUE(c.result.ok()) << c.name << ": " << (c.result.ok() ? "" : c.result.error().message);
    } else {
      ASSERT_FALSE(c.result.ok()) << c.name;
      // Compares the whole error, including its parameter. The header given as "Host" must be
      // reported as "host", and "X-Key" as "x-key".
      EXPECT_EQ(c.result.error(), *c.error) << c.name;
    }
  }
}

TEST(ConnectionSettings, ArgumentsAndInfoForms) {
  // Also shows that an unknown key, here "extra", is ignored rather than refused.
  auto args = codec::from_text<SetConnectionArgs>(R"({"name":"a","kind":{"oauth":null},"base_url":"https://x","extra":1})");
  ASSERT_TRUE(args.ok()) << args.error().rendered();
  EXPECT_EQ(args->kind, ConnectionKind::Oauth);
  EXPECT_FALSE(codec::from_text<SetConnectionArgs>(R"({"name":"a","kind":"other","base_url":"https://x"})").ok());
  // The object form takes null and nothing else: the same key with the value 1 is an error.
  EXPECT_FALSE(codec::from_text<SetConnectionArgs>(R"({"name":"a","kind":{"oauth":1},"base_url":"https://x"})").ok());
  // The kind: its name, or an object whose one key is the name and whose value is null.
  struct KindCase {
    const char* kind;
    // Empty when reading must fail: two keys, no key, a capital letter, or null itself.
    std::optional<ConnectionKind> read;
  };
  const KindCase kinds[] = {
      {R"("relay")", ConnectionKind::Relay},        {R"({"relay":null})", ConnectionKind::Relay},
      {R"({"relay":null,"oauth":null})", std::nullopt}, {R"({})", std::nullopt},
      {R"("Relay")", std::nullopt},                  {R"(null)", std::nullopt},
  };
  for (const KindCase& c : kinds) {
    // The kind is spliced in as raw JSON, which is why the table's plain names carry their own
    // quotes.
    auto read = codec::from_text<SetConnectionArgs>(std::string(R"({"name":"a","kind":)") + c.kind +
                                                    R"(,"base_url":"https://x"})");
    EXPECT_EQ(read.ok(), c.read.has_value()) << c.kind;
    if (read.ok() && c.read) EXPECT_EQ(read->kind, *c.read) << c.kind;
  }
  // Optional members without a value leave no key behind, not a null. The second info differs by
  // having scopes "s", and only that key is added.
  ConnectionInfo relay{"r", ConnectionKind::Relay, "https://x", true, {}, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(codec::to_text(relay), R"({"name":"r","kind":"relay","base_url":"https://x","writable":true})");
  ConnectionInfo info{"a", ConnectionKind::Relay, "https://x", false, {}, std::nullopt, "s", std::nullopt};
  EXPECT_EQ(codec::to_text(info), R"({"name":"a","kind":"relay","base_url":"https://x","writable":false,"scopes":"s"})");
}

class Connections : public orch::testing::StateFixture {
 protected:
  // Subscribes before any test body runs, so the first save of a test is already counted.
  void SetUp() override {
    StateFixture::SetUp();
    events = state->events.subscribe();
  }
  // Drains the receiver, so each call counts only what arrived since the one before. Events of
  // other kinds are taken out too and add 0.
  std::size_t snapshots() {
    std::size_t n = 0;
    while (auto e = events->try_receive()) n += e->event.at("event").as_string() == "connections.snapshot";
    return n;
  }
  // Reads the column as stored, past the code that opens sealed values. The row must exist, since
  // the result is used unchecked.
  std::string stored_headers(const std::string& name) {
    auto db = orch::lock_database(*state);
    return *sql::query_row(**db, "SELECT headers FROM connections WHERE name=?1", {name}, sql::read_text0);
  }
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
};

TEST_F(Connections, HeadersAreSealedKeptAndDropped) {
  auto args = relay("api");
  args.headers = std::map<std::string, std::string>{{"Authorization", "Bearer s3cret"}, {"X-Id", "7"}};
  args.paths = std::vector<std::string>{"/data"};
  auto stored = upsert_connection(*state, args);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->info.base_url, "https://api.example.com/v1");
  EXPECT_EQ(stored->header_names, (std::vector<std::string>{"Authorization", "X-Id"}));
  // One save announces itself exactly once.
  EXPECT_EQ(snapshots(), 1u);
  // At rest the values are sealed; read back they open.
  const std::string at_rest = stored_headers("api");
  // Checks both sides: the plain secret is absent, and the seal's prefix is there. Either check
  // alone would also pass for an empty or a half-sealed column.
  EXPECT_EQ(at_rest.find("s3cret"), std::string::npos) << at_rest;
  EXPECT_NE(at_rest.find("qvseal1:"), std::string::npos) << at_rest;
  auto record = read_connection_record(*state, account, "api");
  ASSERT_TRUE(record.ok() && *record);
  EXPECT_EQ((*record)->headers.at("Authorization"), "Bearer s3cret");
  // A sealed value copied to another connection's row does not open there.
  {
    // The block ends the database guard before the calls below, which work from the state.
    auto db = orch::lock_database(*state);
    orch::testing::exec(**db,
                        "INSERT INTO connections(account_id,name,kind,base_url,writable,headers,updated_at) "
                        "VALUES(?1,'copy','relay','https://x',0,?2,'t')",
                        {account, at_rest});
  }
  EXPECT_EQ(read_connection_record(*state, account, "copy").error(), err_conn_setting_headers_invalid("copy"));
  // One row that does not open fails the whole list and is named in the error; it is not silently
  // left out.
  EXPECT_EQ(list_mcp_connections(*state).error(), err_conn_setting_list_headers_invalid("copy"));
  // Removal works although the row's headers cannot be opened.
  ASSERT_TRUE(remove_connection(*state, "copy").ok());

  // Without headers a relay keeps its own; as OAuth they go; back to relay there are none.
  auto again = relay("api");
  ASSERT_TRUE(upsert_connection(*state, again).ok());
  // Absent headers mean "leave them as they are": both values from the first save are still there.
  EXPECT_EQ((*read_connection_record(*state, account, "api"))->headers.size(), 2u);
  auto oauth = relay("api");
  oauth.kind = ConnectionKind::Oauth;
  oauth.scopes = "read";
  ASSERT_TRUE(upsert_connection(*state, oauth).ok());
  EXPECT_TRUE((*read_connection_record(*state, account, "api"))->headers.empty());
  // The way back to relay shows that the OAuth save erased the headers. Had it only hidden them,
  // the two old ones would reappear here.
  ASSERT_TRUE(upsert_connection(*state, relay("api")).ok());
  EXPECT_TRUE((*read_connection_record(*state, account, "api"))->headers.empty());

  auto env = relay("env");
  // The reference is refused even with text in front of it, so a check of the value's beginning
  // would not be enough.
  env.headers = std::map<std::string, std::string>{{"X-Key", "a${env:KEY}"}};
  EXPECT_EQ(upsert_connection(*state, env).error(), err_conn_setting_header_reference());
}

TEST_F(Connections, ListsRemovalAndMissingNames) {
  // Saved before "a" on purpose: the list below must still put "a" first.
  ASSERT_TRUE(upsert_connection(*state, relay("b")).ok());
  auto a = relay("a");
  a.description = "first";
  a.headers = std::map<std::string, std::string>{{"z", "1"}, {"Y", "2"}};
  ASSERT_TRUE(upsert_connection(*state, a).ok());
  auto listed = list_mcp_connections(*state);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].info.name, "a");
  EXPECT_EQ((*listed)[0].header_names, (std::vector<std::string>{"Y", "z"}));
  EXPECT_EQ((*listed)[0].description, "first");
  // Throws away the events of the two saves, so that the next count starts from zero.
  snapshots();
  // An unknown name is a successful call with the answer false, and it sends no snapshot.
  EXPECT_FALSE(*remove_connection(*state, "nope"));
  EXPECT_EQ(snapshots(), 0u);
  EXPECT_TRUE(*remove_connection(*state, "b"));
  EXPECT_EQ(snapshots(), 1u);

  // Two permissions name "b", which was just removed, and one names "a", which is still stored.
  // The answer must therefore hold "b" once, not twice.
  auto definition = def::parse_app_definition(
      R"({"id":"x","name":"X","requires":{"blocks":40},"ui":{"type":"text","value":"hi"},"permissions":[)"
      R"({"module":"connection","id":"p1","connection":"b","access":"read","label":"B"},)"
      R"({"module":"connection","id":"p2","connection":"a","access":"read","label":"A"},)"
      R"({"module":"connection","id":"p3","connection":"b","access":"readwrite","label":"B"}]})");
  ASSERT_TRUE(definition.ok()) << definition.error().message;
  EXPECT_EQ(*missing_connections(*state, *definition), std::vector<std::string>{"b"});

  device("dev-1", "t1");
  auto summary = device_connection_summary(*state, "dev-1");
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->size(), 1u);
  {
    auto db = orch::lock_database(*state);
    // Written by SQL, since a save takes the kind as an enumeration. Stored names are matched by
    // exact case, and one bad row fails the list. It comes last because no listing works
    // afterwards.
    orch::testing::exec(**db, "UPDATE connections SET kind='Relay' WHERE name='a'");
  }
  EXPECT_EQ(list_mcp_connections(*state).error(), err_conn_setting_kind_invalid("Relay"));
}

// On a full disk the saves fail with the step's own error and the system's text saying what ran short,
// while what is stored still lists and reads: reading needs no sealing key, and one that cannot be made
// is named as the failing file. (A child process with a small disk of its own.)
TEST(ConnectionSettings, AFullDiskFailsTheSaveAndSaysWhatRanShort) {
  orch::testing::TempFolder dir;
  // The child gets 4 MiB (4,194,304 bytes) and returns text, so the expectations stand after the
  // run, in the parent.
  auto run = test_support::run_on_small_disk(dir.path(), 4 * 1024 * 1024, [&]() -> std::string {
    auto opened = orch::open_orchestrator_state(dir.path() / "local-orchestrator.db", "local-token");
    if (!opened) return "open: " + opened.error();
    orch::OrchestratorState& state = **opened;
    std::string account;
    {
      auto db = orch::lock_database(state);
      account = test_support::principal_account(**db);
      // Stored earlier, without headers; the write-ahead log then holds no room for another write.
      orch::testing::exec(**db,
                          "INSERT INTO connections(account_id,name,kind,base_url,writable,headers,updated_at) "
                          "VALUES(?1,'kept','relay','https://kept.example',0,'{}','t')",
                          {account});
      // Must come before the disk is filled: emptying the log makes the next write ask the disk
      // for new space.
      if (!sql::query_row(**db, "PRAGMA wal_checkpoint(TRUNCATE)", {}, sql::read_i64_0)) return "no checkpoint";
    }
    if (!test_support::fill_disk(dir.path() / "filler")) return "the disk did not fill";
    // Turns any result into one line: "ok", or the error's id followed by " | " and each detail.
    auto outcome = [](const auto& r) -> std::string {
      if (r.ok()) return "ok";
      std::string line = r.error().id.value_or("?");
      for (const auto& d : r.error().details) line += " | " + d;
      return line;
    };
    std::string lines;
    // Four lines are written in a fixed order, plain, sealed, list, kept, and the parent reads
    // them back in the same order.
    lines += outcome(upsert_connection(state, relay("plain"))) + "\n";
    auto sealed = relay("sealed");
    sealed.headers = std::map<std::string, std::string>{{"Authorization", "Bearer s"}};
    lines += outcome(upsert_connection(state, sealed)) + "\n";
    auto listed = list_mcp_connections(state);
    lines += outcome(listed);
    if (listed.ok())
      for (const auto& c : *listed) lines += " " + c.info.name;
    lines += "\n";
    // The record may be absent even when the read succeeds, so both are tested before the URL is
    // taken.
    auto kept = read_connection_record(state, account, "kept");
    lines += outcome(kept) + (kept.ok() && *kept ? " " + (*kept)->base_url : "") + "\n";
    return lines;
  });
  // Checked before run.ok(), so a machine that cannot mount the disk skips the test instead of
  // failing it.
  if (!run.started) GTEST_SKIP() << "no file system of its own could be mounted here";
  ASSERT_TRUE(run.ok()) << run.status << " " << run.text;
  std::istringstream got(run.text);
  std::string plain, sealed, listed, kept;
  std::getline(got, plain);
  std::getline(got, sealed);
  std::getline(got, listed);
  std::getline(got, kept);
  EXPECT_TRUE(plain.starts_with("CONN_SETTING_SAVE_DATABASE_FAILED | ")) << plain;
  // Without headers the failure comes from the database, in SQLite's own wording; with headers,
  // below, it is the operating system's text.
  EXPECT_NE(plain.find("full"), std::string::npos) << plain;
  EXPECT_TRUE(sealed.starts_with("CONN_SETTING_SAVE_DATABASE_FAILED | ")) << sealed;
  EXPECT_NE(sealed.find("No space left on device"), std::string::npos) << sealed;
  EXPECT_EQ(listed, "ok kept");
  EXPECT_EQ(kept, "ok https://kept.example");
}

}  // namespace
}  // namespace qv::connections
