#pragma once
// Records that core replies carry, each with its one codec description: what the page reads of a
// folder listing, a file operation, a client file, a media item and its playback, a conversation's
// start, a process and a realtime connection's items. Their written forms are the ones the page and
// the apps' code already read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/core_error_codec.h"
#include "contract/error/core_error.h"
#include "contract/page_events/page_events.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core_request {

// Whether a listed entry is a folder or a file.
enum class FolderEntryKind : std::uint8_t { Dir, File };
const codec::TypeDesc& qv_describe(const FolderEntryKind*);

// What a place at the top of the PC is: a known folder or a drive.
enum class FolderRootKind : std::uint8_t { Known, Volume };
const codec::TypeDesc& qv_describe(const FolderRootKind*);

// One entry of a folder listing; `root_kind` only at the top of the PC (left out elsewhere).
struct FolderEntry {
  std::string name;
  std::string path;
  FolderEntryKind kind = FolderEntryKind::File;
  std::uint64_t size = 0;
  std::string modified;
  std::optional<FolderRootKind> root_kind;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};
const codec::TypeDesc& qv_describe(const FolderEntry*);

// The outcome of a file operation on one path: what changed, or why it failed (the other left out).
struct FileOpResult {
  std::string path;
  std::optional<page_events::FileChange> ok;
  std::optional<CoreError> error;
  friend bool operator==(const FileOpResult&, const FileOpResult&) = default;
};
const codec::TypeDesc& qv_describe(const FileOpResult*);

// A file handed to a window (picked or opened): its id for later reads, its name, size and type.
struct ClientFile {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::string mime;
  friend bool operator==(const ClientFile&, const ClientFile&) = default;
};
const codec::TypeDesc& qv_describe(const ClientFile*);

// A media item's bytes (base64) with its type, and its size in pixels where known (null otherwise).
struct MediaData {
  std::string mime;
  std::string data_base64;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  friend bool operator==(const MediaData&, const MediaData&) = default;
};
const codec::TypeDesc& qv_describe(const MediaData*);

// How a media item plays: its bytes inline, or a stream from the core's loopback address.
struct MediaInline {
  MediaData media;
  friend bool operator==(const MediaInline&, const MediaInline&) = default;
};
const codec::TypeDesc& qv_describe(const MediaInline*);
struct MediaStream {
  std::string handle;
  std::string url;
  std::string mime;
  friend bool operator==(const MediaStream&, const MediaStream&) = default;
};
const codec::TypeDesc& qv_describe(const MediaStream*);
// Tagged by "kind" ("inline", "stream").
using MediaPlayback = std::variant<MediaInline, MediaStream>;
const codec::TypeDesc& qv_describe(const MediaPlayback*);

// A picture that goes with a context: its name, type and bytes.
struct ContextImage {
  std::string name;
  std::string mime;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ContextImage&, const ContextImage&) = default;
};
const codec::TypeDesc& qv_describe(const ContextImage*);

// What a new conversation starts with: the agent profile and the model (null: the provider's choice).
struct ConversationStart {
  std::string profile;
  std::optional<std::string> model;
  friend bool operator==(const ConversationStart&, const ConversationStart&) = default;
};
const codec::TypeDesc& qv_describe(const ConversationStart*);

// How a process ended: its exit code (null when a signal ended it).
struct ProcessExit {
  std::optional<std::int64_t> code;
  friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};
const codec::TypeDesc& qv_describe(const ProcessExit*);

// A process that runs: its handle, its working folder and its services' addresses by name (null
// while a service is not ready).
struct ProcessStarted {
  std::string handle;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> services;
  friend bool operator==(const ProcessStarted&, const ProcessStarted&) = default;
};
const codec::TypeDesc& qv_describe(const ProcessStarted*);
// The person refused to start the process.
enum class ProcessStartStatus : std::uint8_t { Cancelled };
const codec::TypeDesc& qv_describe(const ProcessStartStatus*);
struct ProcessStartCancelled {
  ProcessStartStatus status = ProcessStartStatus::Cancelled;
  friend bool operator==(const ProcessStartCancelled&, const ProcessStartCancelled&) = default;
};
const codec::TypeDesc& qv_describe(const ProcessStartCancelled*);
using ProcessStartResult = std::variant<ProcessStarted, ProcessStartCancelled>;
const codec::TypeDesc& qv_describe(const ProcessStartResult*);

// A window's running process found again: where its output stands, its last checkpoint (null when
// none), and how it ended (null while it runs).
struct ProcessAttachment {
  std::string handle;
  std::uint64_t after = 0;
  json::Value checkpoint;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> services;
  std::optional<ProcessExit> exit;
  friend bool operator==(const ProcessAttachment&, const ProcessAttachment&) = default;
};
const codec::TypeDesc& qv_describe(const ProcessAttachment*);

// One item read from a realtime connection: a text or binary message, or the connection's end.
enum class RealtimeTextKind : std::uint8_t { Text };
const codec::TypeDesc& qv_describe(const RealtimeTextKind*);
enum class RealtimeBinaryKind : std::uint8_t { Binary };
const codec::TypeDesc& qv_describe(const RealtimeBinaryKind*);
struct RealtimeTextItem {
  RealtimeTextKind kind = RealtimeTextKind::Text;
  std::uint64_t sequence = 0;
  std::string text;
  friend bool operator==(const RealtimeTextItem&, const RealtimeTextItem&) = default;
};
const codec::TypeDesc& qv_describe(const RealtimeTextItem*);
struct RealtimeBinaryItem {
  RealtimeBinaryKind kind = RealtimeBinaryKind::Binary;
  std::uint64_t sequence = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const RealtimeBinaryItem&, const RealtimeBinaryItem&) = default;
};
const codec::TypeDesc& qv_describe(const RealtimeBinaryItem*);
// The end: the close code and reason, whether the close was clean, and the failure that ended it
// (left out for a close).
struct RealtimeEndItem {
  std::uint64_t sequence = 0;
  std::uint64_t code = 0;
  std::string reason;
  bool was_clean = false;
  std::optional<CoreError> error;
  friend bool operator==(const RealtimeEndItem&, const RealtimeEndItem&) = default;
};
const codec::TypeDesc& qv_describe(const RealtimeEndItem*);
using RealtimeItem = std::variant<RealtimeTextItem, RealtimeBinaryItem, RealtimeEndItem>;
const codec::TypeDesc& qv_describe(const RealtimeItem*);

}  // namespace qv::core_request
