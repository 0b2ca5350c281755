/*
 * Holds conversation data as plain structs and declares the functions that describe them to the
 * codec and convert them to JSON. Smaller structs nest in larger ones: items sit in a snapshot, a
 * snapshot in an event, and a request with its context in a pending send. A std::optional marks a
 * value that may be missing, but whether that becomes null or no member at all is decided by the
 * descriptor. A member added to a struct reaches the JSON only when its descriptor names it too.
 */
#pragma once
// The records the core exchanges with a conversation provider ("conversation-v1"), the events of a
// thread's event stream, and the core's own files about conversations: a pending send, the snapshot of
// a window's conversation context it carries, and the applied settings of the reconcile pass.
// Provider replies are read leniently (unknown members passed over, optional members absent or null);
// records are written in declaration order without optional members that hold nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/core_request/request_records.h"
#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "platform/json/value.h"

namespace qv::codec {
// A forward declaration is enough because this header only returns references to TypeDesc. Code
// that looks inside a descriptor must include the codec header itself.
struct TypeDesc;
}  // namespace qv::codec

namespace qv::conv {

using core_request::ConversationUpload;

// Both parts take part in equality, so the same key under two namespaces gives two different
// external keys.
struct ExternalKey {
  std::string namespace_;
  std::string key;
  bool operator==(const ExternalKey&) const = default;
};
// A model's group and a thread's profile: an id and a label.
struct ConversationGroup {
  std::string id;
  std::string label;
  bool operator==(const ConversationGroup&) const = default;
};
using ThreadProfile = ConversationGroup;

// Its defaulted equality relies on that of ConversationGroup, and ConversationThread relies on
// this one. Adding a member that has no operator== would delete the operator all the way up the
// chain.
struct ThreadModel {
  std::string id;
  std::string label;
  std::optional<ConversationGroup> group;
  bool operator==(const ThreadModel&) const = default;
};

// The created_at value is kept as text, so equality compares characters and two spellings of one
// moment count as different.
struct ConversationThread {
  std::string id;
  ExternalKey external;
  std::string title;
  ThreadModel model;
  std::optional<ThreadProfile> profile;
  std::optional<std::string> execution_id;
  std::optional<std::string> collection;
  std::string created_at;
  bool archived = false;
  bool operator==(const ConversationThread&) const = default;
};

// A shorter view of a thread for lists. It has no operator==, so neither it nor ThreadListReply
// can be compared directly.
struct ThreadRef {
  std::string id;
  std::string title;
  std::optional<std::string> collection;
  std::string created_at;
  bool archived = false;
};

struct ConversationAttachment {
  std::string id;
  std::string name;
  std::string mime;
  bool operator==(const ConversationAttachment&) const = default;
};

// The codec names for these values are listed in the same order in records.cc, so reorder both
// together.
enum class ConversationItemKind : std::uint8_t { User, Assistant, Error, Notice };

struct ConversationItem {
  std::string id;
  ConversationItemKind kind = ConversationItemKind::User;
  std::string text;
  std::string at;
  std::vector<ConversationAttachment> attachments;  // empty when absent, never null
  bool operator==(const ConversationItem&) const = default;
};

// While busy is a plain bool, tool, stream_id and text may each be missing by themselves; the type
// does not force them to agree with it.
struct ThreadSnapshot {
  std::string cursor;
  bool busy = false;
  std::optional<std::string> tool;       // written as null when none
  std::optional<std::string> stream_id;  // written as null when none
  std::optional<std::string> text;       // written as null when none
  std::vector<ConversationItem> items;
  bool operator==(const ThreadSnapshot&) const = default;
};

// What a provider offers, as opposed to ThreadModel, which is the model recorded on a thread. It
// starts as unavailable, so a default-made entry is not mistaken for a usable one.
struct ConversationModel {
  std::string id;
  std::string label;
  bool available = false;
  std::optional<ConversationGroup> group;
  std::optional<std::string> reason;
  std::optional<std::string> reason_code;
  std::optional<std::string> resets_at;
  friend bool operator==(const ConversationModel&, const ConversationModel&) = default;
};

struct ConversationProfile {
  std::string id;
  std::string label;
  bool available = false;
  std::optional<std::string> reason;
  friend bool operator==(const ConversationProfile&, const ConversationProfile&) = default;
};

// The profile and model use the same types as ConversationThread, but either may be missing here.
struct AdoptableConversation {
  std::string id;
  std::string title;
  std::optional<ThreadProfile> profile;
  std::optional<ThreadModel> model;
  std::string updated_at;
  friend bool operator==(const AdoptableConversation&, const AdoptableConversation&) = default;
};

// Bodies the core sends.
struct SendMessageRequest {
  std::string request_id;
  std::string text;
  std::vector<ConversationUpload> attachments;
  std::optional<std::string> context;  // left out when none or empty
  bool operator==(const SendMessageRequest&) const = default;
};

// All strings start empty, and nothing in this struct checks that they were filled in before it is
// converted.
struct EnsureThreadRequest {
  std::string title;
  std::string selected_model;
  std::vector<std::string> model_order;
  std::string profile;
  std::optional<std::string> collection;
  std::string initial_instruction;
  std::string instructions;
};

// EnsureThreadRequest plus an expected execution id. The types are unrelated in C++, so one cannot
// be passed for the other.
struct ExecutionThreadRequest {
  std::string expected_execution_id;
  std::string title;
  std::string selected_model;
  std::vector<std::string> model_order;
  std::string profile;
  std::optional<std::string> collection;
  std::string initial_instruction;
  std::string instructions;
};

struct AdoptThreadRequest {
  std::string session_id;
  bool first_input_is_initial_instruction = false;
};

// An optional without a value means the member is not sent, which differs from one holding false
// or an empty list. For example, archived must be set to false, not left unset, for the patch to
// mention it.
struct PatchThreadRequest {
  std::optional<std::string> title;
  std::optional<bool> archived;
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> model_order;
  std::optional<std::string> instructions;
  std::optional<std::string> collection;
};

// The provider's explanation of a failure.
enum class ConversationErrorCode : std::uint8_t {
  // The position of each code is its index into the name table in records.cc, starting at 0 here.
  // Insert a new code at the same place in the enum and in both name lists.
  InvalidRequest,
  LoginRequired,
  Forbidden,
  NotFound,
  Conflict,
  AttachmentLimit,
  ModelUnavailable,
  Unavailable,
  Pending,
};
std::string_view error_code_name(ConversationErrorCode code);

struct ConversationError {
  // The default is simply the first enumerator. On an error that was never filled in, it says
  // nothing about the real cause.
  ConversationErrorCode code = ConversationErrorCode::InvalidRequest;
  std::string message;
};
struct ConversationErrorEnvelope {
  ConversationError error;
};

// Replies.
struct ModelsReply {
  std::vector<ConversationModel> models;
};
struct ProfilesReply {
  std::vector<ConversationProfile> profiles;
};
struct ThreadListReply {
  std::vector<ThreadRef> refs;
  std::optional<std::string> next_cursor;
};
struct ThreadByKeyReply {
  ConversationThread thread;
};
struct EnsureThreadReply {
  ConversationThread thread;
  bool created = false;
  std::vector<std::string> notices;  // empty when absent
};
struct AdoptableReply {
  std::vector<AdoptableConversation> candidates;
};
// The model inside thread and the optional current_model are two separate values.
struct ThreadInfoReply {
  ConversationThread thread;
  bool busy = false;
  std::optional<std::string> tool;
  std::optional<ThreadModel> current_model;
};
struct ThreadItemsReply {
  std::vector<ConversationItem> items;
  std::optional<std::string> next_before;
  std::string cursor;
};

enum class MessageReceiptStatus : std::uint8_t { Accepted, Failed, Pending };
struct MessageReceipt {
  std::string request_id;
  // Starts as Pending, not as Accepted, so a receipt that was never filled in does not claim
  // success.
  MessageReceiptStatus status = MessageReceiptStatus::Pending;
  std::optional<ConversationError> error;
};

// One event of a thread's event stream, tagged by "kind".
struct SnapshotEvent {
  ThreadSnapshot snapshot;
  bool operator==(const SnapshotEvent&) const = default;
};
struct TextEvent {
  std::string stream_id;
  std::string text;
  bool operator==(const TextEvent&) const = default;
};
struct ActivityEvent {
  bool busy = false;
  std::optional<std::string> tool;  // written as null when none
  bool operator==(const ActivityEvent&) const = default;
};
struct ItemEvent {
  ConversationItem item;
  bool operator==(const ItemEvent&) const = default;
};
// Derives from std::variant to give the codec a named type to describe, and brings in its
// constructors and assignment so that an event can be assigned directly, as in e = TextEvent{"s1",
// "Hi"}. A default-made event holds a SnapshotEvent, the first alternative. Comparison comes from
// std::variant, which is why all four alternatives define operator==.
struct ConversationEvent : std::variant<SnapshotEvent, TextEvent, ActivityEvent, ItemEvent> {
  using Variant = std::variant<SnapshotEvent, TextEvent, ActivityEvent, ItemEvent>;
  using Variant::Variant;
  using Variant::operator=;
};

// The stored form of a window's conversation context.
struct ContextSnapshot {
  std::string app;
  layout::Workspace workspace;
  def::AppDefinition definition;
  std::string connection;
};

struct SentView {
  std::string app_name;
  std::string text;
};

// One unfinished send, kept as a file until the provider accepts it.
struct Pending {
  // The connection appears here and again inside context; the two are independent members, and
  // nothing in the struct keeps them equal.
  std::string connection;
  std::string base_path;
  std::string workspace;
  std::optional<std::string> thread;  // written as null until known
  ContextSnapshot context;
  std::string user_text;
  std::vector<ConversationUpload> user_uploads;
  // Starts false, so a fresh record says that no post has begun.
  bool post_started = false;
  std::optional<std::string> failed_reason;  // left out when none
  SendMessageRequest request;
  // Unset and an empty map are different states here, so do not replace one with the other.
  std::optional<std::map<std::string, SentView>> sent_views;  // written as null when none
  // A vector of pairs, unlike the map above it: it keeps insertion order and allows the same first
  // string twice.
  std::vector<std::pair<std::string, std::string>> sent_visuals;
};

// What the reconcile pass last applied.
struct AppliedCollection {
  // A name can be missing, present without a value, or present with a string. Equality tells the
  // three apart, so {"a": none} does not equal an empty map.
  std::map<std::string, std::optional<std::string>> revisions;
  std::optional<std::string> value;
  bool operator==(const AppliedCollection&) const = default;
};
struct AppliedThread {
  std::string fingerprint;
  std::map<std::string, std::optional<std::string>> revisions;
  std::optional<AppliedCollection> collection;
  bool operator==(const AppliedThread&) const = default;
};
// Equality covers the whole nested content, so a change to one revision of one thread makes two
// Applied values differ.
struct Applied {
  std::map<std::string, AppliedThread> threads;
  bool operator==(const Applied&) const = default;
};

// The pointer only selects the overload. A new record needs a declaration here and a definition in
// records.cc, and the nested types it uses need descriptors too.
const codec::TypeDesc& qv_describe(const ExternalKey*);
const codec::TypeDesc& qv_describe(const ConversationGroup*);
const codec::TypeDesc& qv_describe(const ThreadModel*);
const codec::TypeDesc& qv_describe(const ConversationThread*);
const codec::TypeDesc& qv_describe(const ThreadRef*);
const codec::TypeDesc& qv_describe(const ConversationAttachment*);
const codec::TypeDesc& qv_describe(const ConversationItemKind*);
const codec::TypeDesc& qv_describe(const ConversationItem*);
const codec::TypeDesc& qv_describe(const ThreadSnapshot*);
const codec::TypeDesc& qv_describe(const ConversationModel*);
const codec::TypeDesc& qv_describe(const ConversationProfile*);
const codec::TypeDesc& qv_describe(const AdoptableConversation*);
const codec::TypeDesc& qv_describe(const SendMessageRequest*);
const codec::TypeDesc& qv_describe(const EnsureThreadRequest*);
const codec::TypeDesc& qv_describe(const ExecutionThreadRequest*);
const codec::TypeDesc& qv_describe(const AdoptThreadRequest*);
const codec::TypeDesc& qv_describe(const PatchThreadRequest*);
const codec::TypeDesc& qv_describe(const ConversationErrorCode*);
const codec::TypeDesc& qv_describe(const ConversationError*);
const codec::TypeDesc& qv_describe(const ConversationErrorEnvelope*);
const codec::TypeDesc& qv_describe(const ModelsReply*);
const codec::TypeDesc& qv_describe(const ProfilesReply*);
const codec::TypeDesc& qv_describe(const ThreadListReply*);
const codec::TypeDesc& qv_describe(const ThreadByKeyReply*);
const codec::TypeDesc& qv_describe(const EnsureThreadReply*);
const codec::TypeDesc& qv_describe(const AdoptableReply*);
const codec::TypeDesc& qv_describe(const ThreadInfoReply*);
const codec::TypeDesc& qv_describe(const ThreadItemsReply*);
const codec::TypeDesc& qv_describe(const MessageReceiptStatus*);
const codec::TypeDesc& qv_describe(const MessageReceipt*);
const codec::TypeDesc& qv_describe(const SnapshotEvent*);
const codec::TypeDesc& qv_describe(const TextEvent*);
const codec::TypeDesc& qv_describe(const ActivityEvent*);
const codec::TypeDesc& qv_describe(const ItemEvent*);
const codec::TypeDesc& qv_describe(const ConversationEvent*);
const codec::TypeDesc& qv_describe(const ContextSnapshot*);
const codec::TypeDesc& qv_describe(const SentView*);
const codec::TypeDesc& qv_describe(const Pending*);
const codec::TypeDesc& qv_describe(const AppliedCollection*);
const codec::TypeDesc& qv_describe(const AppliedThread*);
const codec::TypeDesc& qv_describe(const Applied*);

// A record as the JSON value its writer produces.
template <class T>
json::Value record_value(const T& v);

}  // namespace qv::conv
