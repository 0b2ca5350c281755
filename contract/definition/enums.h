/*
 * Fixes the closed sets of choices that definition records draw on, and pairs each enumeration
 * with a qv_describe overload picked by pointer type. The enumerators hold no spelling: the
 * written names are listed in enums_codec.cc and matched to them by position. Adding, removing or
 * moving an enumerator therefore needs the same change in that list.
 */
#pragma once
// Enumerations of the app definition whose values carry no data. Each is held as one byte, in
// the declared order of its names; it is read from a bare name or a single-key object and
// written back as the bare name.

#include <cstdint>

namespace qv::codec {
// A declaration is enough here, since the functions below only return references to it.
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

enum class ShortcutModifier : std::uint8_t { Shift, Alt, Ctrl, Meta, Primary };
enum class ColumnWidth : std::uint8_t { Narrow, Medium, Wide, Fill };
enum class CellFormat : std::uint8_t { Text, Number, Date, Badge, Delta, Sparkline, Content };
// Its first five values match ButtonGridVariant in order, but `Row` exists only here. The two are
// separate types and do not convert implicitly.
enum class ButtonVariant : std::uint8_t { Default, Primary, Danger, Ghost, Chip, Row };
enum class StorageKind : std::uint8_t { Json, Md };
enum class StoragePresentation : std::uint8_t { Settings, Hidden };
enum class ConversationProtocol : std::uint8_t { ConversationV1 };
enum class MetricAlign : std::uint8_t { Start, End };
enum class ButtonGridVariant : std::uint8_t { Default, Primary, Danger, Ghost, Chip };
// Not interchangeable with Tone: `Warning` is 4 here and 3 there, so a cast between them would
// change the meaning.
enum class MetricTone : std::uint8_t { Default, Muted, Positive, Negative, Warning, Error };
enum class ClientRuntime : std::uint8_t { Javascript };
enum class DeviceStorageScope : std::uint8_t { App, Window };
// Names of two words are written in snake case, so `KeepAwake` is "keep_awake" in a definition.
enum class ClientCapability : std::uint8_t {
  Share,
  KeepAwake,
  Instructions,
  ContextCapture,
  ReceiveMessage
};
enum class Tone : std::uint8_t { Neutral, Accent, Success, Warning, Danger };
enum class WorkerRuntime : std::uint8_t { Python3 };
// The written names are upper case, unlike those of the other enumerations here.
enum class HttpMethod : std::uint8_t { Get, Post, Put, Patch, Delete };
enum class SourceFormat : std::uint8_t { Json, Text };
enum class JsonValueType : std::uint8_t { Object, Array, String, Number, Integer, Boolean, Null };

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const ShortcutModifier*);
const codec::TypeDesc& qv_describe(const ColumnWidth*);
const codec::TypeDesc& qv_describe(const CellFormat*);
const codec::TypeDesc& qv_describe(const ButtonVariant*);
const codec::TypeDesc& qv_describe(const StorageKind*);
const codec::TypeDesc& qv_describe(const StoragePresentation*);
const codec::TypeDesc& qv_describe(const ConversationProtocol*);
const codec::TypeDesc& qv_describe(const MetricAlign*);
const codec::TypeDesc& qv_describe(const ButtonGridVariant*);
const codec::TypeDesc& qv_describe(const MetricTone*);
const codec::TypeDesc& qv_describe(const ClientRuntime*);
const codec::TypeDesc& qv_describe(const DeviceStorageScope*);
const codec::TypeDesc& qv_describe(const ClientCapability*);
const codec::TypeDesc& qv_describe(const Tone*);
const codec::TypeDesc& qv_describe(const WorkerRuntime*);
const codec::TypeDesc& qv_describe(const HttpMethod*);
const codec::TypeDesc& qv_describe(const SourceFormat*);
const codec::TypeDesc& qv_describe(const JsonValueType*);

}  // namespace qv::def
