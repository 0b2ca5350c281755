#pragma once
// This device's layout batches and the server's announcements of them ("layout.changed"). The server
// announces every applied batch to the account's devices on their event streams in the order it applied
// them; to the sending device the announcement holds the batch's whole answer (every record the batch
// touched, changed or not), so that device always gets its echo. The answer itself comes on another
// channel (the batch's reply), before or after the echo:
// - echo after the answer: until it comes, an announcement of the same record is one the server applied
//   before this device's batch; the answer already holds what it left, and taking it would show an older
//   record. Once the echo has come, announcements are newer and are merged as usual;
// - echo before the answer: it came while the record was pending here, when announcements are held back.
//   The ones heard then are kept; when the answer comes, the last one heard after the echo (the server's
//   newest) goes in after the answer, and the ones before the echo are older than the answer.

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "contract/layout/layout_records.h"
#include "core/state/sync_state.h"

namespace qv::core {

struct LayoutEcho {
  std::string record;  // the record as the server answered it, compact JSON; empty when it answered it deleted
  std::chrono::steady_clock::time_point at;
};
// An announcement of a record pending here: its text (as in LayoutEcho) and the record (or deletion) alone.
struct HeardLayoutRecord {
  std::string record;
  layout::LayoutChanges change;
  std::chrono::steady_clock::time_point at;
};

struct LayoutEchoes {
  std::map<EntityKey, std::deque<LayoutEcho>> expected;
  std::map<EntityKey, std::deque<HeardLayoutRecord>> heard;
  bool empty() const { return expected.empty() && heard.empty(); }
  void clear() {
    expected.clear();
    heard.clear();
  }
};

// After a batch is acknowledged and its answer merged: for each key the batch sent, either the echo was
// heard already (then the announcements heard after it are returned, the last of each key, to be merged
// after the answer) or it is expected from now on.
layout::LayoutChanges expect_layout_echoes(LayoutEchoes& echoes, const std::map<EntityKey, std::uint64_t>& sent,
                                           const layout::LayoutChanges& answer,
                                           std::chrono::steady_clock::time_point now);

// Before an announced change is merged: takes out of `changes` every record and deletion of a key that
// still waits for its echo (the echo itself, once, and everything announced before it), keeps aside the
// ones of keys pending in `sync`, and forgets what is older than a few minutes (an event stream that lost
// its place; the next full layout settles those records).
void drop_own_layout_echoes(LayoutEchoes& echoes, const SyncState& sync, layout::LayoutChanges& changes,
                            std::chrono::steady_clock::time_point now);

}  // namespace qv::core
