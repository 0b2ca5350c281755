#pragma once
// The features a running core answers with, attached in one place: the programs that run a core
// (`qv-core`, `qv-shell`) call this once after the core has started, so that both answer the same
// requests. Each feature stays attached while its handle lives; the core's shutdown stops them.

#include <memory>
#include <optional>
#include <string>

#include "core/state/core.h"

namespace qv::runtime {
class DataRuntimeFeature;
}
namespace qv::files {
class FilesFeature;
}
namespace qv::media {
class MediaFeature;
}
namespace qv::processes {
class ProcessHost;
}
namespace qv::realtime {
class RealtimeHost;
}
namespace qv::conv {
class Conversations;
}
namespace qv::web_views {
class WebViewsFeature;
}

namespace qv::core {

struct CoreFeatures {
  std::shared_ptr<runtime::DataRuntimeFeature> data_runtime;
  std::shared_ptr<files::FilesFeature> files;
  std::shared_ptr<media::MediaFeature> media;
  std::shared_ptr<processes::ProcessHost> processes;
  std::shared_ptr<realtime::RealtimeHost> realtime;
  std::shared_ptr<conv::Conversations> conversations;
  std::shared_ptr<web_views::WebViewsFeature> web_views;
};

// `web_origin`: the page's origin, which media streams answer (none: no streams).
CoreFeatures attach_core_features(Core& core, std::optional<std::string> web_origin);

}  // namespace qv::core
