#pragma once
// The values of a window's expression bindings, keyed by the JSON Pointer of each binding slot.
// `compute_window_bindings` honours `when` blocks: a subtree whose condition is not true is hidden
// and the bindings inside it are not evaluated; conditions are decided level by level, outer
// blocks first.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "data/definition_index.h"
#include "data/expression_input.h"
#include "platform/json/value.h"

namespace qv::data {

// The data runtime's status of one source, as far as the view cares.
struct SourceStatus {
  enum class Kind : std::uint8_t { Idle, Loading, Ready, Failed, LoginRequired };
  Kind kind = Kind::Idle;
  std::string message;               // Failed
  std::vector<std::string> details;  // Failed
  std::string permission;            // LoginRequired: the permission whose login is missing
};
using SourceStatuses = std::map<std::string, SourceStatus, std::less<>>;

// The outcome for one binding; written as an object tagged by "status".
struct BindingViewEntry {
  enum class Status : std::uint8_t { Ready, Loading, Failed, LoginRequired };
  Status status = Status::Ready;
  json::Value value;                        // Ready
  std::string message;                      // Failed
  std::vector<std::string> details;         // Failed because of a source: that source's details
  std::vector<std::string> failed_sources;  // Failed because of sources: the ones to offer a retry of
  std::string permission;                   // LoginRequired
  bool operator==(const BindingViewEntry&) const = default;
};

using PointerSet = std::set<std::string, std::less<>>;
using ViewValues = std::map<std::string, BindingViewEntry, std::less<>>;

// What a window's bindings are computed from.
struct ViewData {
  const JsonMap& state;
  const JsonMap& sources;  // a source without a value has no entry
  const JsonMap& storage;
  const JsonMap& storage_meta;
  const JsonMap& source_meta;
  const std::vector<decl::InstalledAppValue>* apps;  // none: $apps unbound
  const SourceStatuses& statuses;
};

// Called after each evaluation with the binding and its duration in milliseconds.
using TimingCallback = std::function<void(const ExpressionBinding&, double)>;

// The definition's expression bindings (only those named in `pointers` when given), each evaluated
// or reported as waiting for its sources.
ViewValues evaluate_view_bindings(const DefinitionIndex& index, const ViewData& data, const PointerSet* pointers,
                                  const TimingCallback& timing);

struct WindowBindings {
  ViewValues values;         // the previous values with every entry computed now put in
  PointerSet evaluated;      // the pointers evaluated now
  PointerSet hidden_roots;   // child pointers of the `when` blocks hidden now
};

// One computation for an open window. `requested` none: every binding is requested.
WindowBindings compute_window_bindings(const DefinitionIndex& index, const ViewData& data, const PointerSet* requested,
                                       ViewValues previous_values, const PointerSet& previous_hidden_roots,
                                       const TimingCallback& timing);

// True when `pointer` equals one of `roots` or continues one after a "/".
bool lies_within_any(std::string_view pointer, const PointerSet& roots);

}  // namespace qv::data
