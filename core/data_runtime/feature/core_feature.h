#pragma once
// The data runtime as a feature of the core: a host over the core's state, events and public HTTPS
// requests, the handlers of the "data." and client blob operations, and the reaction to every
// published state change.

#include <memory>
#include <optional>

#include "core/state/core.h"
#include "core/data_runtime/client_blobs.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/feature/latest_releases.h"
#include "core/data_runtime/feature/store_updates.h"
#include "platform/https/public_https.h"

namespace qv::files {
class FilesFeature;
}

namespace qv::runtime {

class CoreRuntimeHost;

struct DataRuntimeFeature {
  std::shared_ptr<CoreRuntimeHost> host;
  std::unique_ptr<DataRuntime> runtime;
  // The threads of store updates the server asks for; joined at shutdown.
  std::shared_ptr<store::StoreFeature> store;  // installations and their consents
  std::shared_ptr<CoreStoreUpdater> store_updates;
  // The newest releases of installed apps' stores, as every index read and the background checks
  // record them; `installed_apps` ($apps) and the app badges read them.
  std::shared_ptr<store::StoreLatestReleases> latest;
  ~DataRuntimeFeature();
};

// One entry of the server's connection list as the runtime needs it, read as the shared record (an
// object; members it does not declare skipped); none when it does not read.
std::optional<ConnectionInfo> connection_entry(const json::Value& entry);

// Attaches the handlers and the reaction; the core's shutdown stops the runtime's threads. Tests reach a
// local TLS server for the apps' public HTTPS requests through `https_seam`, and may give the record of
// newest releases (made when the core started, which delays the first background check); the program
// passes neither.
std::shared_ptr<DataRuntimeFeature> attach_data_runtime(core::Core& core, DataRuntimeOptions options = {},
                                                       std::optional<https::TestSeam> https_seam = std::nullopt,
                                                       std::shared_ptr<store::StoreLatestReleases> latest = nullptr);

// Client blobs enter and copy client files through the files feature's table (without one, these
// answer that the files feature is unavailable).
void use_client_files(DataRuntimeFeature& feature, std::weak_ptr<files::FilesFeature> files);

// Where a window's stored client file of `key` lives (the app's declaration and the key checked).
Result<BlobTarget, CoreError> window_blob_target(DataRuntimeFeature& feature, std::string_view window_id,
                                                 std::string_view key);
// The "file://" address of a window's stored file, for the programs the window starts.
Result<std::string, CoreError> window_blob_file_uri(DataRuntimeFeature& feature, std::string_view window_id,
                                                    std::string_view key);

}  // namespace qv::runtime
