// The folder dialogs the page draws: a pick waits for the page's answer to its own question; an answer to a
// question that is not open, or another window's, changes nothing; shutting down ends every wait as cancelled.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "core/state/event_bus.h"
#include "core/state/folder_dialogs.h"

namespace qv::core {
namespace {

// The questions as the page receives them.
struct Questions {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<page_events::FolderDialog> seen;
  page_events::FolderDialog next(std::size_t index) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return seen.size() > index; });
    return seen[index];
  }
};

struct Fixture {
  EventBus events;
  FolderDialogs dialogs;
  std::shared_ptr<Questions> questions = std::make_shared<Questions>();
  Fixture() {
    events.add_event_sink([q = questions](const CoreEvent& e) {
      if (const auto* d = std::get_if<page_events::FolderDialog>(&e.page)) {
        std::lock_guard lock(q->mu);
        q->seen.push_back(*d);
        q->cv.notify_all();
      }
    });
  }
  std::future<std::optional<std::filesystem::path>> ask() {
    return std::async(std::launch::async, [this] { return dialogs.ask(events, "w1", "docs"); });
  }
};

TEST(FolderDialogs, ThePageAnswersItsOwnQuestion) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> answer;
  };
  const Case cases[] = {{"chosen", std::filesystem::path("/home/a/문서")}, {"cancelled", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto picked = f.ask();
    const auto question = f.questions->next(0);
    EXPECT_EQ(question.window_id, "w1");
    EXPECT_EQ(question.permission, "docs");
    EXPECT_TRUE(f.dialogs.open(question.request_id));
    EXPECT_FALSE(f.dialogs.answer("another", "w1", std::filesystem::path("/")));
    EXPECT_FALSE(f.dialogs.answer(question.request_id, "w2", std::filesystem::path("/")));
    EXPECT_TRUE(f.dialogs.answer(question.request_id, "w1", c.answer));
    EXPECT_EQ(picked.get(), c.answer);
    // answered once: closed to listing and to a second answer
    EXPECT_FALSE(f.dialogs.open(question.request_id));
    EXPECT_FALSE(f.dialogs.answer(question.request_id, "w1", std::filesystem::path("/tmp")));
  }
}

TEST(FolderDialogs, ShuttingDownCancelsEveryWaitAndEveryLaterQuestion) {
  Fixture f;
  auto first = f.ask();
  auto second = f.ask();
  const auto a = f.questions->next(0);
  const auto b = f.questions->next(1);
  EXPECT_NE(a.request_id, b.request_id);
  f.dialogs.close_all();
  EXPECT_EQ(first.get(), std::nullopt);
  EXPECT_EQ(second.get(), std::nullopt);
  EXPECT_FALSE(f.dialogs.answer(a.request_id, "w1", std::filesystem::path("/")));
  EXPECT_FALSE(f.dialogs.open(b.request_id));
  EXPECT_EQ(f.dialogs.ask(f.events, "w1", "docs"), std::nullopt);
  std::lock_guard lock(f.questions->mu);
  EXPECT_EQ(f.questions->seen.size(), 2u);
}

}  // namespace
}  // namespace qv::core
