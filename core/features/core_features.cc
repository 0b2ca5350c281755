/*
 * Attaches the features to a running core in a fixed order and returns their handles in one
 * struct. The data runtime and the files feature come first, since the data runtime is then given
 * the files feature, and the media and process features get callbacks that reach into the data
 * runtime. Those callbacks look up a window's blob by window id and key at the time they are
 * called, not while attaching.
 */
#include "core/features/core_features.h"

#include "contract/error/catalogue_gen.h"
#include "core/conversations/conversations.h"
#include "core/data_runtime/client_blobs.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/files/files_feature.h"
#include "core/media/media_feature.h"
#include "core/processes/processes_feature.h"
#include "core/realtime/realtime_host.h"
#include "core/web_views/web_views.h"

namespace qv::core {

CoreFeatures attach_core_features(Core& core, std::optional<std::string> web_origin) {
  CoreFeatures f;
  f.data_runtime = runtime::attach_data_runtime(core);
  f.files = files::attach_files(core);
  runtime::use_client_files(*f.data_runtime, f.files);
  media::MediaOptions media_options;
  media_options.origin = std::move(web_origin);
  // Held weakly, so this callback does not keep the data runtime alive after its owners let go. A
  // call that comes later gets a feature-unavailable error naming the operation, and the process
  // callback below does the same.
  media_options.blob_target = [weak = std::weak_ptr<runtime::DataRuntimeFeature>(f.data_runtime)](
                                  const std::string& window_id, const std::string& key)
      -> Result<media::MediaBlobTarget, CoreError> {
    auto feature = weak.lock();
    if (!feature) return Err(err_shell_feature_unavailable("data.media", "media"));
    QV_TRY_ASSIGN(runtime::BlobTarget target, runtime::window_blob_target(*feature, window_id, key));
    return media::MediaBlobTarget{target.folder, target.path, target.required_blocks, target.app_id,
                                   target.app_version, target.device_storage};
  };
  f.media = media::attach_media(core, std::move(media_options));
  processes::ProcessesOptions process_options;
  process_options.file_uri = [weak = std::weak_ptr<runtime::DataRuntimeFeature>(f.data_runtime)](
                                 std::string_view window_id, std::string_view key) -> Result<std::string, CoreError> {
    auto feature = weak.lock();
    if (!feature) return Err(err_shell_feature_unavailable("process.file_uri", "processes"));
    return runtime::window_blob_file_uri(*feature, window_id, key);
  };
  f.processes = processes::attach_processes(core, std::move(process_options));
  f.realtime = realtime::attach_realtime(core, realtime::RealtimeOptions{});
  f.conversations = conv::attach_conversations(core);
  f.web_views = web_views::attach_web_views(core);
  return f;
}

}  // namespace qv::core
