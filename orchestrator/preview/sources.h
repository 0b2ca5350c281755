#pragma once
// The source loop of a preview: each data source of the definition, in load order, becomes ready from a
// sample, a public HTTPS request or a relayed request, idle when only a device can read it, or failed,
// or takes over the status of a source it reads. Nothing here ends the preview.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/error/http_failure.h"
#include "data/definition_index.h"
#include "data/expression_input.h"
#include "orchestrator/db/state.h"
#include "orchestrator/preview/report.h"
#include "platform/base/result.h"
#include "platform/https/public_https.h"

namespace qv::preview {

// A request relayed through a connection registered on the server.
struct RelayRequest {
  std::string connection;
  std::string app_id;
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string accept;  // the source's format
  def::FileAccess access = def::FileAccess::Read;
};
struct RelayReply {
  std::uint16_t status = 0;
  std::optional<std::string> text;
  std::optional<json::Value> json;
  std::uint64_t bytes = 0;  // the answer's body as received
  // The connection's header values in header-name order: hidden, with the query values, wherever the
  // reply's text is shown. Never shown themselves.
  std::vector<std::string> hidden;
};

// What a preview reaches outside its own work. Empty members take the defaults: public requests
// through the public HTTPS layer (ended at once when the server stops), the clock, and no relay (a
// relayed source then fails as unreachable).
struct PreviewServices {
  std::function<Result<https::PublicHttpResponse, std::string>(
      std::string_view base_url, const std::vector<std::string>& paths, std::string_view path,
      const std::map<std::string, std::string>& query, std::uint64_t max_bytes)>
      fetch;
  std::function<Result<RelayReply, HttpFailure>(const std::string& account_id, const RelayRequest&)> relay;
  std::function<std::string()> now;  // RFC 3339, UTC, whole seconds, "Z"
};

// What tests set on a server's state to reach a loopback TLS peer through the default public requests
// as if it were public (its resolver, port, CA file and which addresses count as public). Nothing a
// request or a stored value carries reaches it; production sets none.
struct PublicRequestSeam {
  std::optional<https::TestSeam> seam;
};

// The working maps the loop fills.
struct SourceWork {
  data::JsonMap values;
  SourceStates statuses;
  std::map<std::string, json::Value, std::less<>> reports;
  std::vector<std::string> notes;
};

struct SourceInputs {
  const def::AppDefinition& definition;
  const data::DefinitionIndex& index;
  const data::JsonMap& window_state;
  const data::JsonMap& samples;
  const data::JsonMap& storage;
  const data::JsonMap& storage_meta;
  const std::vector<decl::InstalledAppValue>* apps;
};

// A response body is read up to 16 MiB.
inline constexpr std::uint64_t kPreviewResponseLimit = 16u << 20;

void run_preview_sources(orch::OrchestratorState& state, const SourceInputs& in, const PreviewServices& services,
                         SourceWork& work);

}  // namespace qv::preview
