#pragma once
// The records in which app comments travel between the local server and the core: where the commented
// app came from (origin), the captured picture's metadata, one comment (summary), a reply, a comment
// with its replies (thread), an app's comment counters, one page of a listing, and the request bodies
// of the comment routes. A summary and a thread skip members they do not declare; every other record
// refuses them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/comments/comment_anchor.h"
#include "contract/declarations/store.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::comments {

// Where the commented app came from, tagged by "kind".
struct AppCommentOriginBuiltin {
  bool operator==(const AppCommentOriginBuiltin&) const = default;
};
struct AppCommentOriginPersonal {
  bool operator==(const AppCommentOriginPersonal&) const = default;
};
struct AppCommentOriginStore {
  decl::StoreOrigin origin;
  bool operator==(const AppCommentOriginStore&) const = default;
};
struct AppCommentOrigin : std::variant<AppCommentOriginBuiltin, AppCommentOriginPersonal, AppCommentOriginStore> {
  using variant::variant;
  bool operator==(const AppCommentOrigin&) const = default;
};

// What a comment's picture shows: the window body or the page of a web-view block.
enum class AppCommentCaptureSurface : std::uint8_t { WindowBody, WebView };

struct AppCommentImageMeta {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t byte_size = 0;
  AppCommentCaptureSurface capture_surface = AppCommentCaptureSurface::WindowBody;
  AppCommentRect target_rect;
  bool operator==(const AppCommentImageMeta&) const = default;
};

// The picture sent with a new comment: its metadata and its bytes in standard Base64.
struct AppCommentImage {
  AppCommentImageMeta meta;
  std::string image_base64;
  bool operator==(const AppCommentImage&) const = default;
};

enum class AppCommentAuthor : std::uint8_t { User, Agent };

struct AppCommentReply {
  std::string id;
  AppCommentAuthor author = AppCommentAuthor::User;
  std::string text;
  std::string created_at;
  bool operator==(const AppCommentReply&) const = default;
};

// One comment; the picture's bytes never travel in it. `unread_reply` is false when absent.
struct AppCommentSummary {
  std::string id;
  std::string app_id;
  std::uint64_t number = 0;
  std::uint32_t created_app_version = 0;
  std::string created_definition_digest;
  std::string created_shell_version;
  AppCommentOrigin origin;
  std::string source_window_id;
  AppCommentAnchor anchor;
  std::string text;
  std::uint64_t reply_count = 0;
  std::optional<AppCommentReply> last_reply;
  std::optional<AppCommentImageMeta> image;
  bool resolved = false;
  std::optional<std::uint32_t> resolved_app_version;
  std::optional<std::string> sent_at;
  bool unread_reply = false;
  std::string created_at;
  std::string updated_at;
  std::uint64_t revision = 0;
  bool operator==(const AppCommentSummary&) const = default;
};

// A comment with every reply in the order they were added, as one flat object: the summary's members
// followed by "replies" (also when empty).
struct AppCommentThread : AppCommentSummary {
  std::vector<AppCommentReply> replies;
  AppCommentSummary& summary() { return *this; }
  const AppCommentSummary& summary() const { return *this; }
  bool operator==(const AppCommentThread&) const = default;
};

// The comment counters of one app of one account.
struct AppCommentAppMeta {
  std::string app_id;
  std::uint64_t revision = 0;
  std::uint64_t open_count = 0;
  std::uint64_t unsent_count = 0;
  std::uint64_t unread_reply_count = 0;
  bool operator==(const AppCommentAppMeta&) const = default;
};

// The body of a new comment; `image` only when a picture was captured.
struct AppCommentCreateRequest {
  std::string id;
  AppCommentAnchor anchor;
  std::string text;
  AppCommentOrigin origin;
  std::uint32_t created_app_version = 0;
  std::string created_definition_digest;
  std::string created_shell_version;
  std::string source_window_id;
  std::optional<AppCommentImage> image;
  bool operator==(const AppCommentCreateRequest&) const = default;
};

// `fixed_app_version` only when present.
struct AppCommentResolveRequest {
  bool resolved = false;
  std::optional<std::uint32_t> fixed_app_version;
  bool operator==(const AppCommentResolveRequest&) const = default;
};

struct AppCommentMarkSentRequest {
  std::vector<std::string> ids;
  bool operator==(const AppCommentMarkSentRequest&) const = default;
};

const codec::TypeDesc& qv_describe(const AppCommentOriginStore*);
const codec::TypeDesc& qv_describe(const AppCommentOrigin*);
const codec::TypeDesc& qv_describe(const AppCommentCaptureSurface*);
const codec::TypeDesc& qv_describe(const AppCommentImageMeta*);
const codec::TypeDesc& qv_describe(const AppCommentImage*);
const codec::TypeDesc& qv_describe(const AppCommentAuthor*);
const codec::TypeDesc& qv_describe(const AppCommentReply*);
const codec::TypeDesc& qv_describe(const AppCommentSummary*);
const codec::TypeDesc& qv_describe(const AppCommentThread*);
const codec::TypeDesc& qv_describe(const AppCommentAppMeta*);
const codec::TypeDesc& qv_describe(const AppCommentCreateRequest*);
const codec::TypeDesc& qv_describe(const AppCommentResolveRequest*);
const codec::TypeDesc& qv_describe(const AppCommentMarkSentRequest*);

}  // namespace qv::comments
