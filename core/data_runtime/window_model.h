#pragma once
// One app window's data: the definition it shows, its state, every declared source's runtime entry and
// value, the binding results and the view last sent.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/storage/storage_records.h"
#include "core/data_runtime/backoff_gates.h"
#include "contract/data_view/data_view.h"
#include "core/data_runtime/request_cache.h"
#include "core/data_runtime/runtime_host.h"
#include "core/data_runtime/source_kinds.h"
#include "data/definition_index.h"
#include "data/view_bindings.h"

namespace qv::runtime {

// The paging part of a source's runtime entry.
struct PagingState {
  enum class More : std::uint8_t { None, Loading, Failed };
  std::optional<std::string> next;  // the cursor of the next page
  More more = More::None;
  std::optional<CoreError> more_error;
  bool retry = false;
  std::uint32_t pages = 0;
  std::uint64_t sequence = 0;
  std::uint64_t items_loaded = 0;
};

struct SourceRuntime {
  ViewSourceStatus status;
  SourceRequest plan = data::NoFetch{};
  bool in_flight = false;
  std::uint64_t generation = 0;
  std::optional<SteadyTime> last_load_started;
  std::optional<SteadyTime> response_steady;
  std::optional<WallTime> response_wall;
  std::optional<WallTime> retry_time;
  bool retrying = false;
  std::optional<SteadyTime> refresh_requested;
  std::uint8_t startup_phase = 2;
  PagingState paging;
};

// The load status of a storage entry or of the storage metadata.
struct StorageLoadStatus {
  enum class Kind : std::uint8_t { Pending, Ready, Failed };
  Kind kind = Kind::Pending;
  std::string message;                  // Failed
  std::optional<std::string> error_id;  // Failed
  bool operator==(const StorageLoadStatus&) const = default;
};

// One storage entry that the window reads.
struct StorageEntryState {
  std::optional<storage::StorageReadReply> read;
  StorageLoadStatus status;
  std::uint64_t generation = 0;
  bool loading = false;
};

// The window's storage metadata ($storage_meta).
struct StorageMetaState {
  std::optional<std::string> bucket_id;
  StorageLoadStatus status;
  std::uint64_t generation = 0;
  bool loading = false;
  bool wanted = false;
};

// The storage entries an expression reads, in the order it names them, and whether it reads the metadata.
struct StorageReads {
  std::vector<std::string> entries;
  bool meta = false;
  bool empty() const { return entries.empty() && !meta; }
};

// What a definition's bindings and sources read, worked out once per model.
struct DefinitionFacts {
  std::shared_ptr<const def::AppDefinition> definition;
  std::shared_ptr<const data::DefinitionIndex> index;
  std::vector<bool> binding_reads_all_data;  // by position in index->expression_bindings
  // Per source: the state keys its declaration reads (none: the whole state).
  std::map<std::string, std::optional<std::set<std::string>>, std::less<>> source_state_keys;
  std::set<std::string, std::less<>> paged_sources;
  bool declares_store = false;
  // Storage: the entries the window holds (read outside "/agent/", or written by set_storage and not a
  // collection), whether any expression reads the metadata, what each source's expressions read, and
  // every expression outside "/agent/" that reads storage, by pointer.
  std::set<std::string, std::less<>> storage_entries;
  bool storage_meta_wanted = false;
  std::map<std::string, StorageReads, std::less<>> source_storage;
  std::map<std::string, StorageReads, std::less<>> expression_storage;
};

// The permission a source declaration goes through (a store source's store part's).
std::string_view declared_source_permission(const def::SourceDecl& decl);

std::shared_ptr<const DefinitionFacts> make_definition_facts(std::shared_ptr<const def::AppDefinition> definition);

struct WindowDataModel {
  // Which building of a window's model this is: a reaction changes or drops only the models it read the
  // windows for, never one attached after that.
  std::uint64_t serial = 0;
  std::string app_id;
  std::uint32_t app_version = 0;
  std::shared_ptr<const DefinitionFacts> facts;
  data::JsonMap window_state;
  std::vector<std::string> dormant;
  std::set<std::string> ui_reads;  // the sources the non-dormant blocks read
  std::optional<std::vector<decl::InstalledAppValue>> installed_apps;
  Readiness readiness;
  bool visible = true;
  std::map<std::string, SourceRuntime, std::less<>> sources;
  data::JsonMap values;
  // Binding results kept between computations.
  data::ViewValues binding_values;
  data::PointerSet hidden_roots;
  DataView view;       // the values, statuses and metadata as computed last
  DataView last_view;  // the view last handed on
  std::uint64_t attach_count = 0;
  // Storage entries and metadata; `storage_pending` while their loads wait for start-up.
  std::map<std::string, StorageEntryState, std::less<>> storage_entries;
  StorageMetaState storage_meta;
  bool storage_pending = false;
  // The link as last seen: connected, or no server at all; `connect_pending` from the link turning
  // connected until the attached, visible window starts its storage loads.
  bool link_connected = false;
  bool link_absent = true;
  bool connect_pending = false;

  const def::AppDefinition& definition() const { return *facts->definition; }
  const data::DefinitionIndex& index() const { return *facts->index; }
};

// A source's `source_meta` entry at `now`: its state, message and update times, and whether it is stale
// (failed, waiting for a login or a retry, or loaded at least its refresh interval ago).
SourceMeta source_meta_of(const WindowDataModel& model, const std::string& source_id, const SourceRuntime& s,
                          SteadyTime now);

}  // namespace qv::runtime
