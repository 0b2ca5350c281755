// JSON documents other servers send, read through the readers the core uses for them. The first byte
// picks the document, the rest is its body as the server sent it:
// - a store's files: the index, an app's detail and a release manifest, fetched through a transport
//   that answers with the body, so the store client's whole reading (format check, record, the
//   addresses made from it) runs;
// - an authorization server's metadata, a token endpoint's answer and an OAuth error answer;
// - the registry server's replies;
// - the conversation provider's records and error answers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/declarations/assets.h"
#include "contract/layout/layout_records.h"
#include "contract/registry/app_records.h"
#include "contract/registry/connection_info.h"
#include "contract/registry/connection_relay.h"
#include "contract/registry/pairing_records.h"
#include "contract/registry/worker_reply.h"
#include "contract/storage/account_preferences.h"
#include "contract/storage/storage_records.h"
#include "core/connections/oauth_http.h"
#include "contract/conversations/records.h"
#include "core/store_client/store_address.h"
#include "core/store_client/store_fetch.h"
#include "core/store_client/store_index.h"
#include "core/store_client/store_transport.h"
#include "platform/json/reader.h"

namespace {

// Answers every request with the body, status 200, as a store server would.
class BodyTransport final : public qv::store::StoreTransport {
 public:
  explicit BodyTransport(std::string body) : body_(std::move(body)) {}
  qv::store::StoreResponse get(std::string_view, const std::vector<std::string>&, std::string_view,
                               const std::optional<std::string>&, std::uint64_t max_bytes) const override {
    if (body_.size() > max_bytes) return qv::Err(qv::store::PublicHttpError{qv::store::PublicHttpError::Kind::kTooLarge, ""});
    qv::store::PublicHttpResponse r;
    r.status = 200;
    r.content_type = "application/json";
    r.headers["content-type"] = "application/json";
    r.body = body_;
    return r;
  }

 private:
  std::string body_;
};

qv::store::StoreAccess store_access(std::string_view body) {
  static const qv::store::StoreUrl url = *qv::store::normalize_store_url("https://store.example/shop");
  return qv::store::StoreAccess{url, std::nullopt, std::make_shared<BodyTransport>(std::string(body))};
}

template <class T>
void read_text(std::string_view body) {
  (void)qv::codec::from_text<T>(body);
}

template <class T>
void read_value(std::string_view body) {
  auto value = qv::json::parse(body);
  if (value) (void)qv::codec::from_value<T>(*value);
}

using Reader = void (*)(std::string_view);

const Reader kReaders[] = {
    // A store's documents.
    [](std::string_view body) { (void)qv::store::fetch_store_index(store_access(body), "store"); },
    [](std::string_view body) { (void)qv::store::fetch_store_detail(store_access(body), "calc", "store"); },
    [](std::string_view body) {
      (void)qv::store::read_store_manifest(store_access(body), "apps/calc/3/manifest.json");
    },
    // An authorization server.
    [](std::string_view body) { (void)qv::connections::read_metadata(body); },
    [](std::string_view body) { (void)qv::connections::read_token_response(body); },
    [](std::string_view body) {
      if (auto value = qv::json::parse(body)) (void)qv::connections::oauth_error_code(*value);
    },
    // The registry server.
    read_text<qv::CoreError>,
    read_text<qv::registry::DeviceInstallReply>,
    read_text<qv::registry::RegistryApp>,
    read_text<qv::registry::PairStartReply>,
    read_text<qv::registry::PairPollReply>,
    read_text<qv::registry::WorkerInvokeReply>,
    read_text<qv::registry::ConnectionReply>,
    read_text<qv::storage::AccountPreferences>,
    read_text<qv::storage::StorageConflictBody>,
    read_text<qv::decl::AssetUploadReply>,
    read_text<qv::layout::LayoutChanges>,
    read_value<qv::registry::ConnectionInfo>,
    // The conversation provider.
    read_text<qv::conv::ModelsReply>,
    read_text<qv::conv::ProfilesReply>,
    read_text<qv::conv::ThreadListReply>,
    read_text<qv::conv::ThreadByKeyReply>,
    read_text<qv::conv::EnsureThreadReply>,
    read_text<qv::conv::AdoptableReply>,
    read_text<qv::conv::ThreadInfoReply>,
    read_text<qv::conv::ThreadItemsReply>,
    read_text<qv::conv::MessageReceipt>,
    read_text<qv::conv::ConversationErrorEnvelope>,
    read_text<qv::conv::ConversationEvent>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t count = sizeof kReaders / sizeof kReaders[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  kReaders[data[0] % count](body);
  return 0;
}
