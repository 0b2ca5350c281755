/*
 * Tests the comment store directly, without HTTP, on a fixture that owns the state and listens for
 * device events. Most tests run a write and then look at three things together: the returned
 * record, the app's revision and counters, and the events sent since the last drain. Where a state
 * cannot be reached through the service, such as equal creation times, oversized text or damaged
 * rows, the test edits the tables with SQL under the database lock. That lock is taken in short
 * scopes so it is free again before the next service call.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/comments/testing/comment_pictures.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/comments/app_comments.h"
#include "orchestrator/comments/app_comments_write.h"
#include "orchestrator/db/tests/state_fixture.h"

namespace qv::comments {
namespace {

using testing::base64;
using testing::grey_png;

// Two calls with the same arguments give equal content, which the replay tests rely on; changing
// one field afterwards turns the replay into a conflict.
AppCommentCreateRequest request(const std::string& id, const std::string& text = "고쳐 주세요") {
  AppCommentCreateRequest r;
  r.id = id;
  r.anchor.schema_version = 1;
  r.anchor.kind = AppCommentAnchorKind::Row;
  r.anchor.row_identity = json::Value("row-7");
  r.text = text;
  r.origin = AppCommentOriginPersonal{};
  r.created_app_version = 3;
  r.created_definition_digest = "sha256:abc";
  r.created_shell_version = "1.2.3";
  r.source_window_id = "win-1";
  return r;
}

class Comments : public orch::testing::StateFixture {
 protected:
  // The base fixture has to build the state before its event hub can be subscribed to. Subscribing
  // here means the events of every write in a test body are seen.
  void SetUp() override {
    StateFixture::SetUp();
    events = state->events.subscribe();
  }
  // The "app_comments.changed" events sent since the last call.
  std::vector<json::Value> sent() {
    // Receiving empties the queue, so a call whose result is dropped serves to discard the events
    // of the setup steps.
    std::vector<json::Value> out;
    while (auto e = events->try_receive()) out.push_back(e->event);
    return out;
  }
  // A failed create is reported and gives an empty thread, so the test goes on.
  AppCommentThread create(const std::string& id, const std::string& app = "notes") {
    auto r = create_app_comment(*state, account, app, request(id));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r->thread : AppCommentThread{};
  }
  // Reads the stored counters and not those a call returned, which shows what a refused write left
  // behind. The lock ends with the function.
  AppCommentAppMeta meta(const std::string& app = "notes") {
    auto db = orch::lock_database(*state);
    return *read_comment_app_meta(**db, account, app);
  }
  std::int64_t number_of_rows(const std::string& table) {
    auto db = orch::lock_database(*state);
    return orch::testing::count(**db, "SELECT count(*) FROM " + table);
  }
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
};

TEST_F(Comments, CreateNumbersReplaysAndConflicts) {
  auto first = create_app_comment(*state, account, "notes", request("c1"));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->thread.summary().number, 1u);
  EXPECT_EQ(first->thread.summary().revision, 1u);
  // In order: app id, revision, open, unsent and unread replies. A new comment is both open and
  // unsent.
  EXPECT_EQ(first->meta, (AppCommentAppMeta{"notes", 1, 1, 1, 0}));
  auto ev = sent();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].at("event").as_string(), "app_comments.changed");
  EXPECT_EQ(ev[0].at("revision").as_uint(), 1u);

  // The same content again: the stored comment, nothing written, no event.
  auto again = create_app_comment(*state, account, "notes", request("c1"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->thread, first->thread);
  EXPECT_EQ(again->meta.revision, 1u);
  EXPECT_TRUE(sent().empty());

  EXPECT_EQ(create_app_comment(*state, account, "notes", request("c1", "다른 글")).error(),
            err_comment_create_id_conflict());
  // A comment id is unique within the account and not within the app, so reusing c1 under another
  // app conflicts even though its content is the same.
  EXPECT_EQ(create_app_comment(*state, account, "other", request("c1")).error(), err_comment_create_id_conflict());
  // The anchor is part of the compared content, so a different row identity is enough to conflict.
  auto moved = request("c1");
  moved.anchor.row_identity = json::Value("row-8");
  EXPECT_EQ(create_app_comment(*state, account, "notes", moved).error(), err_comment_create_id_conflict());

  create("c2");
  create("c3");
  ASSERT_TRUE(delete_app_comment(*state, account, "notes", "c3").ok());
  // Numbers come from a stored counter that deletion does not lower: c3 held 3 and is gone, yet c4
  // gets 4.
  EXPECT_EQ(create("c4").summary().number, 4u);
  EXPECT_EQ(meta().revision, 5u);  // three creates, one delete, one create
  // The refused create under "other" left no app row, so only "notes" has one.
  EXPECT_EQ(number_of_rows("app_comment_apps"), 1);
}

// Checks run in a fixed order, and a request with two faults reports the one checked first.
// Several cases below carry two faults on purpose to pin that order.
TEST_F(Comments, CreateChecksComeFirstInOrder) {
  auto with_text = [](std::string text) { return request("x", std::move(text)); };
  std::string korean;
  // Each of these syllables takes three bytes in UTF-8, so the text is 60000 bytes but 20000
  // characters. Its acceptance shows that the limit counts characters.
  for (int i = 0; i < 20000; ++i) korean += "가";
  EXPECT_TRUE(create_app_comment(*state, account, "notes", with_text(std::string(20000, 'a'))).ok());
  EXPECT_TRUE(create_app_comment(*state, account, "notes", request("y", korean)).ok());
  // Both the anchor version and the text are wrong here; the expected error is the one for the
  // text, so the text is checked first.
  auto bad_anchor = request("z");
  bad_anchor.anchor.schema_version = 2;
  bad_anchor.text = " ";
  struct Case {
    const char* name;
    std::string app;
    AppCommentCreateRequest req;
    CoreError error;
  };
  // The blank app case also has an empty text, which puts the app id check before the text check.
  // The blank text case includes U+3000, the ideographic space, so blank covers more than ASCII
  // whitespace.
  const Case cases[] = {
      {"blank app", " \t", with_text(""), err_comment_create_app_id_empty()},
      {"blank text", "notes", with_text(" \t\n\u3000"), err_comment_create_text_empty()},
      {"long text", "notes", with_text(std::string(20001, 'a')), err_comment_create_text_too_long()},
      {"anchor version", "notes", [] {
         auto r = request("z");
         r.anchor.schema_version = 2;
         return r;
       }(),
       err_comment_create_anchor_invalid()},
      {"empty text before anchor", "notes", bad_anchor, err_comment_create_text_empty()},
      {"anchor and text", "notes", [] {
         auto r = request("z");
         // The pointer alone is 1048576 bytes, so the anchor and text together pass 1 MiB although
         // the text is short.
         r.anchor.pointer = std::string(1048576, 'p');
         return r;
       }(),
       err_comment_create_body_too_large("1MB")},
  };
  // Drops the events of the two accepted creates, so the final check sees only what the refused
  // ones sent.
  sent();
  const auto before = meta();
  for (const auto& c : cases) {
    auto r = create_app_comment(*state, account, c.app, c.req);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().id.value_or("") << " " << r.error().message;
  }
  // Pins the wording a user sees, since comparing error objects would not notice a changed
  // message.
  EXPECT_EQ(err_comment_create_anchor_invalid().message,
            "커멘트 자리 정보의 schema_version가 올바르지 않습니다. 창에서 자리를 다시 골라 주세요.");
  EXPECT_EQ(meta(), before);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Comments, CreateRefusedWhenItsLargestPageIsTooBig) {
  // Anchor and text fit, but the comment's largest list page would not: nothing stays.
  auto big = request("big");
  // The pointer stays below 1 MiB by itself, but 900000 and the 200000 of the digest make 1100000,
  // more than the 1048576 a page can hold.
  big.anchor.pointer = std::string(900000, 'p');
  big.created_definition_digest = std::string(200000, 'd');
  auto r = create_app_comment(*state, account, "notes", big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_comment_create_body_too_large("1MB")) << r.error().id.value_or("") << r.error().message;
  EXPECT_EQ(meta().revision, 0u);
  // No app row either: the refusal undoes the whole transaction, including the row a first comment
  // would create for its app.
  EXPECT_EQ(number_of_rows("app_comment_apps"), 0);
  EXPECT_TRUE(sent().empty());

  // One that fits is always readable on a page of its own.
  auto fitting = request("fits");
  // Leaves 3000 bytes of the page for the other fields, the cursor and the largest values the
  // comment can later take.
  fitting.anchor.pointer = std::string(1048576 - 3000, 'p');
  auto fits = create_app_comment(*state, account, "notes", fitting);
  ASSERT_TRUE(fits.ok()) << fits.error().message;
  EXPECT_LE(largest_comment_page_length(fits->thread.summary()), kCommentPageLimit);
  auto page = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error().message;
  EXPECT_EQ(page->items.size(), 1u);
  // A reply that would push it past a page is refused and leaves it as it was.
  auto reply = add_app_comment_reply(*state, account, std::nullopt, "fits",
                                     AppCommentReplyRequest{"r1", std::string(20000, '\x01')}, AppCommentAuthor::Agent);
  // The text is 20000 characters, exactly kCommentTextLimit, but JSON writes this control
  // character as a six-character escape. That makes 120000 characters, far beyond the 3000 left
  // free above.
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), err_comment_reply_body_too_large("1MB"));
  EXPECT_EQ(number_of_rows("app_comment_replies"), 0);
}

TEST_F(Comments, ImagesAreCheckedStoredAndReadBack) {
  const auto picture = grey_png(3, 2);
  auto with_image = request("img");
  // The stated width, height and byte size must agree with the picture itself; the four numbers
  // after the surface are the target rectangle.
  with_image.image = AppCommentImage{{3, 2, picture.size(), AppCommentCaptureSurface::WebView, {1, 2, 3, 4}},
                                     base64(picture)};
  auto made = create_app_comment(*state, account, "notes", with_image);
  ASSERT_TRUE(made.ok()) << made.error().message;
  ASSERT_TRUE(made->thread.summary().image.has_value());
  EXPECT_EQ(made->thread.summary().image->capture_surface, AppCommentCaptureSurface::WebView);
  EXPECT_EQ(*read_app_comment_image(*state, account, "img", std::string_view("notes")), picture);
  // Without an app id the comment is found by its id alone; with one, the app must match, as the
  // next check shows.
  EXPECT_EQ(*read_app_comment_image(*state, account, "img", std::nullopt), picture);
  EXPECT_EQ(read_app_comment_image(*state, account, "img", std::string_view("other")).error(),
            err_comment_image_not_found());
  // A comment that has no picture gives the same error as one looked up under the wrong app.
  create("plain");
  EXPECT_EQ(read_app_comment_image(*state, account, "plain", std::nullopt).error(), err_comment_image_not_found());
  // The same id with the same picture replays; with another picture it conflicts.
  EXPECT_TRUE(create_app_comment(*state, account, "notes", with_image).ok());
  // The picture bytes are unchanged and only the rectangle differs, so the conflict shows that the
  // picture's metadata is compared too.
  auto other = with_image;
  other.image->meta.target_rect.x = 9;
  EXPECT_EQ(create_app_comment(*state, account, "notes", other).error(), err_comment_create_id_conflict());
  // Claims a width of 4 for a picture that is 3 wide.
  auto wrong = request("bad");
  wrong.image = AppCommentImage{{4, 2, picture.size(), AppCommentCaptureSurface::WindowBody, {}}, base64(picture)};
  EXPECT_EQ(create_app_comment(*state, account, "notes", wrong).error(), err_comment_create_image_invalid());
}

TEST_F(Comments, RepliesMarksAndResolution) {
  create("c1");
  sent();
  // No app id is passed, so the comment is found by its id alone. The agent's reply is what sets
  // the unread mark.
  auto agent = add_app_comment_reply(*state, account, std::nullopt, "c1", {"r1", "봤어요"}, AppCommentAuthor::Agent);
  ASSERT_TRUE(agent.ok()) << agent.error().message;
  EXPECT_EQ(agent->meta.unread_reply_count, 1u);
  auto user = add_app_comment_reply(*state, account, std::string_view("notes"), "c1", {"r2", "고마워요"},
                                    AppCommentAuthor::User);
  // The count stays at 1: a user's reply neither adds an unread mark nor clears the one the agent
  // set.
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->meta.unread_reply_count, 1u);
  EXPECT_EQ(sent().size(), 2u);

  // Replays keep the first time; another author or text conflicts; another app is not found.
  auto replay = add_app_comment_reply(*state, account, std::nullopt, "c1", {"r1", "봤어요"}, AppCommentAuthor::Agent);
  ASSERT_TRUE(replay.ok());
  EXPECT_EQ(replay->reply, agent->reply);
  EXPECT_TRUE(sent().empty());
  // Id and text match the stored reply, but the author differs, and that alone makes it a
  // conflict.
  EXPECT_EQ(add_app_comment_reply(*state, account, std::nullopt, "c1", {"r1", "봤어요"}, AppCommentAuthor::User).error(),
            err_comment_reply_id_conflict());
  // The error is the one for a missing comment, so a caller cannot tell that c1 exists under
  // another app.
  EXPECT_EQ(add_app_comment_reply(*state, account, std::string_view("other"), "c1", {"r3", "x"}, AppCommentAuthor::User)
                .error(),
            err_comment_reply_thread_not_found("c1"));
  EXPECT_EQ(add_app_comment_reply(*state, account, std::nullopt, "c1", {"r3", "\u3000"}, AppCommentAuthor::User).error(),
            err_comment_reply_text_empty());

  auto thread = read_app_comment(*state, account, "c1", std::string_view("notes"));
  ASSERT_TRUE(thread.ok());
  EXPECT_EQ(thread->summary().reply_count, 2u);
  ASSERT_TRUE(thread->summary().last_reply.has_value());
  EXPECT_EQ(thread->summary().last_reply->id, "r2");
  EXPECT_EQ(thread->replies.size(), 2u);
  // Reading the thread does not clear the mark; that takes the explicit call below.
  EXPECT_TRUE(thread->summary().unread_reply);
  EXPECT_EQ(read_app_comment(*state, account, "c1", std::string_view("other")).error(), err_comment_get_not_found("c1"));

  auto read = mark_app_comment_read(*state, account, "notes", "c1");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->unread_reply_count, 0u);
  EXPECT_EQ(sent().size(), 1u);
  // Nothing is left to clear, so the revision stays and no event goes out.
  auto read_again = mark_app_comment_read(*state, account, "notes", "c1");
  EXPECT_EQ(read_again->revision, read->revision);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(mark_app_comment_read(*state, account, "other", "c1").error(), err_comment_mark_read_not_found("c1"));

  auto resolved = set_app_comment_resolved(*state, account, std::nullopt, "c1", {true, 7});
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->thread.summary().resolved_app_version, 7u);
  EXPECT_EQ(resolved->meta.open_count, 0u);
  // Unlike marking read, resolving again with the same values still counts as a change and raises
  // the revision by one.
  auto again = set_app_comment_resolved(*state, account, std::nullopt, "c1", {true, 7});
  EXPECT_EQ(again->meta.revision, resolved->meta.revision + 1);
  // Reopening ignores the version passed along: 9 is not stored, and the earlier 7 is removed.
  auto reopened = set_app_comment_resolved(*state, account, std::string_view("notes"), "c1", {false, 9});
  EXPECT_FALSE(reopened->thread.summary().resolved_app_version.has_value());
  // One event each for the resolve, its repeat and the reopening.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_EQ(set_app_comment_resolved(*state, account, std::string_view("other"), "c1", {true, 1}).error(),
            err_comment_resolve_not_found("c1"));
}

TEST_F(Comments, MarkSentAndDelete) {
  create("a");
  create("b");
  sent();
  // With no ids at all the error carries an empty id; with an unknown one it names that id.
  EXPECT_EQ(mark_app_comments_sent(*state, account, "notes", {}).error(), err_comment_mark_sent_not_found(""));
  EXPECT_EQ(mark_app_comments_sent(*state, account, "notes", {"zz"}).error(), err_comment_mark_sent_not_found("zz"));
  const auto before = meta();
  // One known id is enough for success, and the unknown one is skipped. The call raises the
  // revision once, and b remains as the single unsent comment.
  auto marked = mark_app_comments_sent(*state, account, "notes", {"missing", "a"});
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(marked->revision, before.revision + 1);
  EXPECT_EQ(marked->unsent_count, 1u);
  EXPECT_EQ(sent().size(), 1u);
  // The comment is already marked sent, so the repeat changes no row and keeps the revision.
  auto again = mark_app_comments_sent(*state, account, "notes", {"a"});
  EXPECT_EQ(again->revision, marked->revision);
  EXPECT_TRUE(sent().empty());
  auto a = read_app_comment(*state, account, "a", std::nullopt);
  // A changed comment carries the app revision of the change, which ties it to the counters
  // returned by the same call.
  EXPECT_EQ(a->summary().revision, marked->revision);
  EXPECT_TRUE(a->summary().sent_at.has_value());

  // Gives b a reply, so that the deletion below has one to remove.
  ASSERT_TRUE(add_app_comment_reply(*state, account, std::nullopt, "b", {"r", "x"}, AppCommentAuthor::User).ok());
  sent();
  // Deleting under the wrong app succeeds without touching b; the empty event queue shows it.
  auto other_app = delete_app_comment(*state, account, "other", "b");
  ASSERT_TRUE(other_app.ok());
  EXPECT_TRUE(sent().empty());
  auto gone = delete_app_comment(*state, account, "notes", "b");
  ASSERT_TRUE(gone.ok());
  // Two steps since the marking: the reply and this deletion. The delete under the wrong app added
  // none.
  EXPECT_EQ(gone->revision, marked->revision + 2);
  // The reply to b is gone together with its comment.
  EXPECT_EQ(number_of_rows("app_comment_replies"), 0);
  EXPECT_EQ(sent().size(), 1u);

  auto apps = list_comment_app_ids(*state, account);
  ASSERT_TRUE(apps.ok());
  // Comment a keeps "notes" in the list, and the attempted delete under "other" did not add that
  // app.
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ((*apps)[0].app_id, "notes");
}

TEST_F(Comments, ListFiltersAndCursors) {
  auto empty = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  ASSERT_TRUE(empty.ok());
  // An app without a row is an empty page at revision 0, and next_cursor is left out instead of
  // being written as null.
  EXPECT_EQ(codec::to_text(*empty), R"({"items":[],"app_revision":0})");
  for (const char* id : {"b", "a", "c"}) create(id);
  {
    auto db = orch::lock_database(*state);
    // Equal creation times force the order to be decided by id, so comments created as b, a, c
    // must be listed as a, b, c.
    orch::testing::exec(**db, "UPDATE app_comments SET created_at='2026-01-01T00:00:00Z'");
  }
  ASSERT_TRUE(set_app_comment_resolved(*state, account, std::nullopt, "c", {true, std::nullopt}).ok());
  auto ids = [](const AppCommentListReply& r) {
    std::string out;
    for (const auto& s : r.items) out += s.id;
    return out;
  };
  auto all = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  EXPECT_EQ(ids(*all), "abc");
  EXPECT_FALSE(all->next_cursor.has_value());
  // Three creates and one resolve; the direct SQL update raised nothing.
  EXPECT_EQ(all->app_revision, 4u);
  EXPECT_EQ(ids(*read_app_comment_list(*state, account, "notes", false, std::nullopt)), "ab");
  EXPECT_EQ(ids(*read_app_comment_list(*state, account, "notes", true, std::nullopt)), "c");

  // A cursor names the last item already delivered, and the page starts after it: after a come b
  // and c.
  const std::string after_a = comment_page_cursor("2026-01-01T00:00:00Z", "a");
  EXPECT_EQ(ids(*read_app_comment_list(*state, account, "notes", std::nullopt, after_a)), "bc");
  // Nothing follows c, so the page is empty and not an error.
  EXPECT_EQ(ids(*read_app_comment_list(*state, account, "notes", std::nullopt,
                                       comment_page_cursor("2026-01-01T00:00:00Z", "c"))),
            "");
  // The second entry is the cursor accepted at the end of this test with a padding sign added, and
  // the last has a plus sign in place of one of its letters.
  const std::string bad[] = {"", "WyJhIiwiYiJd=", "WyJhIl0", "WyJhIiwiYiIsImMiXQ", "not base64!",
                             "WyJhIiw+YiJd"};
  for (const auto& cursor : bad) {
    EXPECT_EQ(read_app_comment_list(*state, account, "notes", std::nullopt, cursor).error(),
              err_comment_list_cursor_invalid())
        << cursor;
  }
  // The unaltered form is accepted, so the refusals of its two variants come from the altered
  // characters.
  EXPECT_TRUE(read_comment_page_cursor("WyJhIiwiYiJd").has_value());
}

TEST_F(Comments, PagesAreCutAtExactlyOneMebibyte) {
  create("a");
  create("b");
  // Makes the page that holds both comments, with a cursor for b, exactly the given number of
  // bytes. It empties b's text, measures that page, and fills the difference with x, which takes
  // one byte each in JSON.
  auto pad_b_to = [&](std::size_t total) {
    {
      auto db = orch::lock_database(*state);
      orch::testing::exec(**db, "UPDATE app_comments SET text='' WHERE id='b'");
    }
    auto page = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
    AppCommentListReply measured = *page;
    // The last page has no cursor, but the limit is judged as if it had one, so the measurement
    // must include it.
    measured.next_cursor = comment_page_cursor(measured.items[1].created_at, "b");
    const std::size_t now = codec::to_text(measured).size();
    auto again = orch::lock_database(*state);
    orch::testing::exec(**again, "UPDATE app_comments SET text=?1 WHERE id='b'", {std::string(total - now, 'x')});
  };
  // Exactly at the limit both comments still fit, and no cursor is returned because nothing
  // follows.
  pad_b_to(kCommentPageLimit);
  auto whole = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole->items.size(), 2u);
  EXPECT_FALSE(whole->next_cursor.has_value());
  AppCommentListReply with_cursor = *whole;
  with_cursor.next_cursor = comment_page_cursor(whole->items[1].created_at, "b");
  EXPECT_EQ(codec::to_text(with_cursor).size(), kCommentPageLimit);

  // One byte more moves b to the next page. The cursor then names a, the last item delivered, and
  // reading on from it gives b alone.
  pad_b_to(kCommentPageLimit + 1);
  auto first = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  ASSERT_EQ(first->items.size(), 1u);
  EXPECT_EQ(first->next_cursor, comment_page_cursor(first->items[0].created_at, "a"));
  auto second = read_app_comment_list(*state, account, "notes", std::nullopt, *first->next_cursor);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].id, "b");

  // A comment that cannot fit on a page by itself fails the page it starts.
  {
    auto db = orch::lock_database(*state);
    // The text by itself fills the whole limit, so the record with its other fields must exceed
    // it. It is written with SQL because creation would refuse a text this long.
    orch::testing::exec(**db, "UPDATE app_comments SET text=?1 WHERE id='b'", {std::string(kCommentPageLimit, 'x')});
  }
  // Starting after a makes b the first item, so there is no shorter page to return, and the read
  // reports an error instead of skipping the comment.
  auto too_big = read_app_comment_list(*state, account, "notes", std::nullopt, *first->next_cursor);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), err_comment_list_storage_failed("저장된 커멘트 한 건이 목록 크기 한도를 넘었습니다"));
}

TEST_F(Comments, DamagedRowsFailReads) {
  create("a");
  {
    auto db = orch::lock_database(*state);
    // The anchor now lacks its kind, so the stored JSON parses but is no valid anchor.
    orch::testing::exec(**db, "UPDATE app_comments SET anchor_json='{\"schema_version\":1}' WHERE id='a'");
  }
  auto list = read_app_comment_list(*state, account, "notes", std::nullopt, std::nullopt);
  ASSERT_FALSE(list.ok());
  // One damaged row fails the whole list; it is not left out silently. List and single read each
  // report it under their own error id.
  EXPECT_EQ(list.error().id, "COMMENT_LIST_STORAGE_FAILED");
  EXPECT_EQ(read_app_comment(*state, account, "a", std::nullopt).error().id, "COMMENT_GET_STORAGE_FAILED");
  {
    auto db = orch::lock_database(*state);
    // Repairs the anchor first, so the reply inserted next is the only damage left when the
    // comment is read again.
    orch::testing::exec(**db, "UPDATE app_comments SET anchor_json='{\"schema_version\":1,\"kind\":\"block\"}'");
    // A reply by an author no writer knows.
    orch::testing::exec(**db, "INSERT INTO app_comment_replies VALUES(?1,'a','r','robot','x','t')", {account});
  }
  EXPECT_EQ(read_app_comment(*state, account, "a", std::nullopt).error().id, "COMMENT_GET_STORAGE_FAILED");
  // A comment that does not exist is still reported as not found, apart from the storage failures
  // above.
  EXPECT_EQ(read_app_comment(*state, account, "nope", std::nullopt).error(), err_comment_get_not_found("nope"));
}

}  // namespace
}  // namespace qv::comments
