#pragma once
// The records that this device's acknowledged layout batches left on the linked server, kept until the
// server's announcement of the same batch ("layout.changed", which goes to every device of the account, this
// one included) comes back. An announcement that arrives after a newer change of the same record was
// acknowledged would otherwise put the older record back over the newer one.

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "contract/layout/layout_records.h"
#include "core/state/sync_state.h"

namespace qv::core {

struct LayoutEcho {
  std::string record;  // the record as the server answered it, compact JSON
  std::chrono::steady_clock::time_point at;
};
using LayoutEchoes = std::map<EntityKey, std::deque<LayoutEcho>>;

// After a batch is acknowledged: the records the server's answer holds for the keys the batch sent.
void expect_layout_echoes(LayoutEchoes& echoes, const std::map<EntityKey, std::uint64_t>& sent,
                          const layout::LayoutChanges& answer, std::chrono::steady_clock::time_point now);

// Before an announced change is merged: takes out of `changes` every record that is one of this device's
// own acknowledged records (each expected echo is used once), and forgets echoes that never came.
void drop_own_layout_echoes(LayoutEchoes& echoes, layout::LayoutChanges& changes,
                            std::chrono::steady_clock::time_point now);

}  // namespace qv::core
