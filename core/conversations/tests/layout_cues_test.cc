// What the conversations make of the layout's cues: a layout snapshot marks the layout in step and
// asks for a reconcile, noting whether it has to wait for local layout changes the server has not
// taken yet; a refused batch takes the mark away until the next snapshot.
#include <gtest/gtest.h>

#include <vector>

#include "core/conversations/conversations.h"
#include "core/state/core.h"
#include "core/state/state_store.h"

namespace qv::conv {
namespace {

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

TEST(ConversationLayoutCues, InStepAndWaitingForTheLayoutSync) {
  using Cue = core::ConversationCue;
  struct Case {
    const char* what;
    bool pending;  // a local layout change waits to be sent
    std::vector<Cue> cues;
    bool waits;               // the reconcile waits for the layout sync
    std::uint64_t in_step;    // the layout's mark after the cues
  } cases[] = {
      {"a snapshot with nothing pending", false, {Cue::AppsSnapshot, Cue::LayoutSnapshot}, false, 1},
      {"a snapshot while a change is pending", true, {Cue::AppsSnapshot, Cue::LayoutSnapshot}, true, 1},
      {"a refused batch after the snapshot", true, {Cue::AppsSnapshot, Cue::LayoutSnapshot, Cue::LayoutRefused}, true, 0},
      {"a new snapshot after the refusal", false,
       {Cue::AppsSnapshot, Cue::LayoutSnapshot, Cue::LayoutRefused, Cue::AppsSnapshot, Cue::LayoutSnapshot}, false, 2},
  };
  for (const Case& k : cases) {
    core::CoreState s;
    if (k.pending) s.sync.record(core::EntityKey{core::EntityKind::Workspace, "w1"});
    core::Core core(std::move(s), std::make_unique<NullWriter>());
    auto feature = attach_conversations(core);
    const auto hooks = core.device_event_hooks();
    ASSERT_TRUE(hooks.conversations) << k.what;
    for (Cue cue : k.cues) hooks.conversations(cue, "", std::nullopt);
    EXPECT_EQ(core.store().read([](const core::CoreState& st) { return st.reconcile_waits_for_sync; }), k.waits)
        << k.what;
    EXPECT_EQ(feature->layout_generation.load(), k.in_step) << k.what;
    core.shut_down();
  }
}

}  // namespace
}  // namespace qv::conv
