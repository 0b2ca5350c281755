/*
 * Maps the conversation structs and enumerations to their JSON form, and turns records into JSON
 * values through that mapping. Each qv_describe overload is chosen by its pointer type alone; the
 * pointer is unnamed and never read, so null will do. It builds its descriptor on the first call
 * and returns the same object afterwards. Fields are written in the order of the field() calls, so
 * moving one changes the output. An optional that holds nothing is dropped under kLeftOut and
 * written as null under kNullable. At the end, record_value passes a record to codec::to_value for
 * a fixed list of types.
 */
#include "contract/conversations/records.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::conv {

using codec::Enumeration;
using codec::Record;
using codec::Union;
namespace o = codec::opts;

namespace {
// Given to the two list members that a sender may omit, the attachments of an item and the notices
// of an ensure reply. Both are plain vectors rather than optionals, so an absent member and an
// empty list look the same once read.
constexpr codec::FieldOpts kEmptyWhenAbsent{.presence = codec::Presence::Defaulted};
}  // namespace

// Looks the name up by the numeric value of the code, so the table must follow the enumerator
// order exactly: NotFound is 3 and names[3] is "not_found". The view points at a string literal,
// so the caller may keep it for as long as the program runs.
std::string_view error_code_name(ConversationErrorCode code) {
  // The same nine names appear again in the ConversationErrorCode descriptor below. A code added,
  // renamed or moved has to change in the enum and in both lists, or the text returned here and
  // the text in the JSON will differ.
  static constexpr std::string_view names[] = {"invalid_request", "login_required", "forbidden",
                                               "not_found",       "conflict",       "attachment_limit",
                                               "model_unavailable", "unavailable",  "pending"};
  // There is no range check. The code must be one of the declared enumerators, 0 to 8, since a
  // value cast from an outside number could index past the table.
  return names[static_cast<std::size_t>(code)];
}

// The member is namespace_ because namespace is a C++ keyword; the JSON member keeps the bare
// word.
const codec::TypeDesc& qv_describe(const ExternalKey*) {
  // A function-local static is initialised once even if several threads make the first call
  // together, and it lasts until the program ends. That is what makes returning a reference to it
  // valid here and in the other overloads.
  static const auto d = Record<ExternalKey>("ExternalKey")
                            .field<&ExternalKey::namespace_>("namespace")
                            .field<&ExternalKey::key>("key")
                            .lenient()
                            .build();
  return d;
}

// Also serves ThreadProfile, which is an alias of this type and not a type of its own. A second
// overload for ThreadProfile would be a redefinition, and a change here alters model groups and
// thread profiles together.
const codec::TypeDesc& qv_describe(const ConversationGroup*) {
  static const auto d = Record<ConversationGroup>("ConversationGroup")
                            .field<&ConversationGroup::id>("id")
                            .field<&ConversationGroup::label>("label")
                            .lenient()
                            .build();
  return d;
}

// A model without a group is written with two members only, such as {"id":"m1","label":"M"}. The
// same form is nested in ConversationThread, AdoptableConversation and ThreadInfoReply, so a
// change here reaches all three.
const codec::TypeDesc& qv_describe(const ThreadModel*) {
  static const auto d = Record<ThreadModel>("ThreadModel")
                            .field<&ThreadModel::id>("id")
                            .field<&ThreadModel::label>("label")
                            .field<&ThreadModel::group>("group", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// The external key, model and profile are nested objects whose form comes from their own
// descriptors. With profile, execution_id and collection all unset, six of the nine members are
// written.
const codec::TypeDesc& qv_describe(const ConversationThread*) {
  static const auto d = Record<ConversationThread>("ConversationThread")
                            .field<&ConversationThread::id>("id")
                            .field<&ConversationThread::external>("external")
                            .field<&ConversationThread::title>("title")
                            .field<&ConversationThread::model>("model")
                            .field<&ConversationThread::profile>("profile", o::kLeftOut)
                            .field<&ConversationThread::execution_id>("execution_id", o::kLeftOut)
                            .field<&ConversationThread::collection>("collection", o::kLeftOut)
                            .field<&ConversationThread::created_at>("created_at")
                            .field<&ConversationThread::archived>("archived")
                            .lenient()
                            .build();
  return d;
}

// Every member here has the same JSON name as in ConversationThread, so the two should be renamed
// together. Unlike the full thread it carries no external key, model, profile or execution id.
const codec::TypeDesc& qv_describe(const ThreadRef*) {
  static const auto d = Record<ThreadRef>("ThreadRef")
                            .field<&ThreadRef::id>("id")
                            .field<&ThreadRef::title>("title")
                            .field<&ThreadRef::collection>("collection", o::kLeftOut)
                            .field<&ThreadRef::created_at>("created_at")
                            .field<&ThreadRef::archived>("archived")
                            .lenient()
                            .build();
  return d;
}

// Describes an attachment by three strings and holds none of its content. Messages being sent use
// ConversationUpload instead, which is a separate type with its own descriptor.
const codec::TypeDesc& qv_describe(const ConversationAttachment*) {
  static const auto d = Record<ConversationAttachment>("ConversationAttachment")
                            .field<&ConversationAttachment::id>("id")
                            .field<&ConversationAttachment::name>("name")
                            .field<&ConversationAttachment::mime>("mime")
                            .lenient()
                            .build();
  return d;
}

// The names stand in enumerator order, User first and Notice last. Keep the list and the enum in
// step, or a kind could be stored under the name of another.
const codec::TypeDesc& qv_describe(const ConversationItemKind*) {
  static const auto d =
      Enumeration<ConversationItemKind>("ConversationItemKind", {"user", "assistant", "error", "notice"}).build();
  return d;
}

// The attachments member may be missing from the input, in which case the vector stays empty. The
// other four members are given without that option.
const codec::TypeDesc& qv_describe(const ConversationItem*) {
  static const auto d = Record<ConversationItem>("ConversationItem")
                            .field<&ConversationItem::id>("id")
                            .field<&ConversationItem::kind>("kind")
                            .field<&ConversationItem::text>("text")
                            .field<&ConversationItem::at>("at")
                            .field<&ConversationItem::attachments>("attachments", kEmptyWhenAbsent)
                            .lenient()
                            .build();
  return d;
}

// The three optionals are nullable rather than left out, so an idle snapshot still shows them:
// "tool":null, "stream_id":null, "text":null. Switching one to kLeftOut would change the member
// set that readers of the JSON see.
const codec::TypeDesc& qv_describe(const ThreadSnapshot*) {
  static const auto d = Record<ThreadSnapshot>("ThreadSnapshot")
                            .field<&ThreadSnapshot::cursor>("cursor")
                            .field<&ThreadSnapshot::busy>("busy")
                            .field<&ThreadSnapshot::tool>("tool", o::kNullable)
                            .field<&ThreadSnapshot::stream_id>("stream_id", o::kNullable)
                            .field<&ThreadSnapshot::text>("text", o::kNullable)
                            .field<&ThreadSnapshot::items>("items")
                            .lenient()
                            .build();
  return d;
}

// Extends the id, label and group of ThreadModel with availability details. The four optionals are
// independent: nothing in the descriptor ties a reason to available being false, so code that
// reads a model must cope with either one alone.
const codec::TypeDesc& qv_describe(const ConversationModel*) {
  static const auto d = Record<ConversationModel>("ConversationModel")
                            .field<&ConversationModel::id>("id")
                            .field<&ConversationModel::label>("label")
                            .field<&ConversationModel::available>("available")
                            .field<&ConversationModel::group>("group", o::kLeftOut)
                            .field<&ConversationModel::reason>("reason", o::kLeftOut)
                            .field<&ConversationModel::reason_code>("reason_code", o::kLeftOut)
                            .field<&ConversationModel::resets_at>("resets_at", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// The id and label match those of a ThreadProfile, but availability is added, so a listed profile
// and the profile stored on a thread are different types with different JSON.
const codec::TypeDesc& qv_describe(const ConversationProfile*) {
  static const auto d = Record<ConversationProfile>("ConversationProfile")
                            .field<&ConversationProfile::id>("id")
                            .field<&ConversationProfile::label>("label")
                            .field<&ConversationProfile::available>("available")
                            .field<&ConversationProfile::reason>("reason", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// Here profile and model are both optional, while a ConversationThread always has a model. Code
// that turns a candidate into a thread has to deal with a candidate that names neither.
const codec::TypeDesc& qv_describe(const AdoptableConversation*) {
  static const auto d = Record<AdoptableConversation>("AdoptableConversation")
                            .field<&AdoptableConversation::id>("id")
                            .field<&AdoptableConversation::title>("title")
                            .field<&AdoptableConversation::profile>("profile", o::kLeftOut)
                            .field<&AdoptableConversation::model>("model", o::kLeftOut)
                            .field<&AdoptableConversation::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

// The attachments carry no option here, unlike those of ConversationItem, so the two lists do not
// share the same rule for absence. This record is also nested in Pending as its request, so a
// change to it alters the stored file as well as the body sent.
const codec::TypeDesc& qv_describe(const SendMessageRequest*) {
  static const auto d = Record<SendMessageRequest>("SendMessageRequest")
                            .field<&SendMessageRequest::request_id>("request_id")
                            .field<&SendMessageRequest::text>("text")
                            .field<&SendMessageRequest::attachments>("attachments")
                            .field<&SendMessageRequest::context>("context", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// The model and profile travel as plain strings, not as the id and label objects that come back in
// a ConversationThread. Only collection may be missing; the two instruction strings are separate
// members and are not merged.
const codec::TypeDesc& qv_describe(const EnsureThreadRequest*) {
  static const auto d = Record<EnsureThreadRequest>("EnsureThreadRequest")
                            .field<&EnsureThreadRequest::title>("title")
                            .field<&EnsureThreadRequest::selected_model>("selected_model")
                            .field<&EnsureThreadRequest::model_order>("model_order")
                            .field<&EnsureThreadRequest::profile>("profile")
                            .field<&EnsureThreadRequest::collection>("collection", o::kLeftOut)
                            .field<&EnsureThreadRequest::initial_instruction>("initial_instruction")
                            .field<&EnsureThreadRequest::instructions>("instructions")
                            .lenient()
                            .build();
  return d;
}

// Repeats the seven members of EnsureThreadRequest after expected_execution_id. The two share no
// base or helper, so a change meant for both has to be made twice, in the struct and in the
// descriptor.
const codec::TypeDesc& qv_describe(const ExecutionThreadRequest*) {
  static const auto d = Record<ExecutionThreadRequest>("ExecutionThreadRequest")
                            .field<&ExecutionThreadRequest::expected_execution_id>("expected_execution_id")
                            .field<&ExecutionThreadRequest::title>("title")
                            .field<&ExecutionThreadRequest::selected_model>("selected_model")
                            .field<&ExecutionThreadRequest::model_order>("model_order")
                            .field<&ExecutionThreadRequest::profile>("profile")
                            .field<&ExecutionThreadRequest::collection>("collection", o::kLeftOut)
                            .field<&ExecutionThreadRequest::initial_instruction>("initial_instruction")
                            .field<&ExecutionThreadRequest::instructions>("instructions")
                            .lenient()
                            .build();
  return d;
}

// The flag is a plain bool without an option, so it has a value in each request, false unless the
// caller sets it.
const codec::TypeDesc& qv_describe(const AdoptThreadRequest*) {
  static const auto d =
      Record<AdoptThreadRequest>("AdoptThreadRequest")
          .field<&AdoptThreadRequest::session_id>("session_id")
          .field<&AdoptThreadRequest::first_input_is_initial_instruction>("first_input_is_initial_instruction")
          .lenient()
          .build();
  return d;
}

// All six members are left out when unset, so the body names just what the caller filled in. An
// optional that holds false still counts as set: archived = false gives {"archived":false}, while
// an unset archived gives no member. Because unset members vanish, this record has no way to send
// an explicit null.
const codec::TypeDesc& qv_describe(const PatchThreadRequest*) {
  static const auto d = Record<PatchThreadRequest>("PatchThreadRequest")
                            .field<&PatchThreadRequest::title>("title", o::kLeftOut)
                            .field<&PatchThreadRequest::archived>("archived", o::kLeftOut)
                            .field<&PatchThreadRequest::model>("model", o::kLeftOut)
                            .field<&PatchThreadRequest::model_order>("model_order", o::kLeftOut)
                            .field<&PatchThreadRequest::instructions>("instructions", o::kLeftOut)
                            .field<&PatchThreadRequest::collection>("collection", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// Lists the names in enumerator order, as the table in error_code_name does; the two lists must
// stay identical.
const codec::TypeDesc& qv_describe(const ConversationErrorCode*) {
  static const auto d = Enumeration<ConversationErrorCode>(
                            "ConversationErrorCode",
                            {"invalid_request", "login_required", "forbidden", "not_found", "conflict",
                             "attachment_limit", "model_unavailable", "unavailable", "pending"})
                            .build();
  return d;
}

// The code is written by name, not by number, so inserting an enumerator does not change the JSON
// of the others as long as the name lists move with it.
const codec::TypeDesc& qv_describe(const ConversationError*) {
  static const auto d = Record<ConversationError>("ConversationError")
                            .field<&ConversationError::code>("code")
                            .field<&ConversationError::message>("message")
                            .lenient()
                            .build();
  return d;
}

// Adds one level around the error, as in {"error":{"code":"conflict","message":"busy"}}. A
// MessageReceipt holds its error as a bare ConversationError under the same member name, so both
// end up with the same nesting.
const codec::TypeDesc& qv_describe(const ConversationErrorEnvelope*) {
  static const auto d = Record<ConversationErrorEnvelope>("ConversationErrorEnvelope")
                            .field<&ConversationErrorEnvelope::error>("error")
                            .lenient()
                            .build();
  return d;
}

// The list is wrapped in an object, not sent as a bare array, so a reply without models is
// {"models":[]} in form.
const codec::TypeDesc& qv_describe(const ModelsReply*) {
  static const auto d = Record<ModelsReply>("ModelsReply").field<&ModelsReply::models>("models").lenient().build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProfilesReply*) {
  static const auto d =
      Record<ProfilesReply>("ProfilesReply").field<&ProfilesReply::profiles>("profiles").lenient().build();
  return d;
}

// The next_cursor member is dropped when unset, so a reader must test whether the optional holds a
// value before asking for a further page with it.
const codec::TypeDesc& qv_describe(const ThreadListReply*) {
  static const auto d = Record<ThreadListReply>("ThreadListReply")
                            .field<&ThreadListReply::refs>("refs")
                            .field<&ThreadListReply::next_cursor>("next_cursor", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// The thread is not optional, so this reply has no form that says no thread was found; that case
// has to arrive some other way, such as an error.
const codec::TypeDesc& qv_describe(const ThreadByKeyReply*) {
  static const auto d =
      Record<ThreadByKeyReply>("ThreadByKeyReply").field<&ThreadByKeyReply::thread>("thread").lenient().build();
  return d;
}

// The created flag is separate from the thread, which is present whether the flag is true or
// false. Notices may be missing and then read as an empty list.
const codec::TypeDesc& qv_describe(const EnsureThreadReply*) {
  static const auto d = Record<EnsureThreadReply>("EnsureThreadReply")
                            .field<&EnsureThreadReply::thread>("thread")
                            .field<&EnsureThreadReply::created>("created")
                            .field<&EnsureThreadReply::notices>("notices", kEmptyWhenAbsent)
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AdoptableReply*) {
  static const auto d =
      Record<AdoptableReply>("AdoptableReply").field<&AdoptableReply::candidates>("candidates").lenient().build();
  return d;
}

// Here tool is left out when unset, whereas ThreadSnapshot and ActivityEvent write it as null. The
// current_model stands beside the model inside thread, so the two can differ and a caller must
// choose which one it means.
const codec::TypeDesc& qv_describe(const ThreadInfoReply*) {
  static const auto d = Record<ThreadInfoReply>("ThreadInfoReply")
                            .field<&ThreadInfoReply::thread>("thread")
                            .field<&ThreadInfoReply::busy>("busy")
                            .field<&ThreadInfoReply::tool>("tool", o::kLeftOut)
                            .field<&ThreadInfoReply::current_model>("current_model", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// Two positions come back with the items: next_before is optional, while cursor is a plain string
// without an option. They are separate values and must not be swapped.
const codec::TypeDesc& qv_describe(const ThreadItemsReply*) {
  static const auto d = Record<ThreadItemsReply>("ThreadItemsReply")
                            .field<&ThreadItemsReply::items>("items")
                            .field<&ThreadItemsReply::next_before>("next_before", o::kLeftOut)
                            .field<&ThreadItemsReply::cursor>("cursor")
                            .lenient()
                            .build();
  return d;
}

// The order is Accepted, Failed, Pending, as in the enum. The "pending" here is a receipt status
// and unrelated to the error code of the same name.
const codec::TypeDesc& qv_describe(const MessageReceiptStatus*) {
  static const auto d =
      Enumeration<MessageReceiptStatus>("MessageReceiptStatus", {"accepted", "failed", "pending"}).build();
  return d;
}

// Nothing here links status and error: a receipt marked failed can still lack an error, so check
// the optional before reading it.
const codec::TypeDesc& qv_describe(const MessageReceipt*) {
  static const auto d = Record<MessageReceipt>("MessageReceipt")
                            .field<&MessageReceipt::request_id>("request_id")
                            .field<&MessageReceipt::status>("status")
                            .field<&MessageReceipt::error>("error", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// variant_of names the union and the variant this record belongs to. The tag value seen in JSON,
// "snapshot", is set separately in the ConversationEvent descriptor, as it is for the other three
// event records.
const codec::TypeDesc& qv_describe(const SnapshotEvent*) {
  static const auto d = Record<SnapshotEvent>::variant_of("ConversationEvent", "Snapshot")
                            .field<&SnapshotEvent::snapshot>("snapshot")
                            .lenient()
                            .build();
  return d;
}

// Both members are plain strings, while the stream_id and text of a ThreadSnapshot are nullable.
const codec::TypeDesc& qv_describe(const TextEvent*) {
  static const auto d = Record<TextEvent>::variant_of("ConversationEvent", "Text")
                            .field<&TextEvent::stream_id>("stream_id")
                            .field<&TextEvent::text>("text")
                            .lenient()
                            .build();
  return d;
}

// The tool is written as null when there is none, so an event that reports idleness reads
// {"kind":"activity","busy":false,"tool":null}.
const codec::TypeDesc& qv_describe(const ActivityEvent*) {
  static const auto d = Record<ActivityEvent>::variant_of("ConversationEvent", "Activity")
                            .field<&ActivityEvent::busy>("busy")
                            .field<&ActivityEvent::tool>("tool", o::kNullable)
                            .lenient()
                            .build();
  return d;
}

// The item stays nested under "item". This matters because ConversationItem has its own "kind"
// (user, assistant and so on), which would collide with the event tag if the two objects were
// merged.
const codec::TypeDesc& qv_describe(const ItemEvent*) {
  static const auto d = Record<ItemEvent>::variant_of("ConversationEvent", "Item")
                            .field<&ItemEvent::item>("item")
                            .lenient()
                            .build();
  return d;
}

// The tag sits in the same object as the fields of the event, so a text event looks like
// {"kind":"text","stream_id":"s1","text":"Hi"}. No event record may therefore have a direct field
// named "kind". The variants are listed in the order of the std::variant alternatives; a new event
// type needs an entry in both places and a descriptor of its own.
const codec::TypeDesc& qv_describe(const ConversationEvent*) {
  static const auto d = Union<ConversationEvent>("ConversationEvent")
                            .internally_tagged("kind")
                            .variant<SnapshotEvent>("snapshot")
                            .variant<TextEvent>("text")
                            .variant<ActivityEvent>("activity")
                            .variant<ItemEvent>("item")
                            .build();
  return d;
}

// The one record in this list built without lenient(), so do not count on unknown members being
// passed over as they are elsewhere. It is nested in Pending, whose own lenient() is set on the
// outer object.
const codec::TypeDesc& qv_describe(const ContextSnapshot*) {
  static const auto d = Record<ContextSnapshot>("ContextSnapshot")
                            .field<&ContextSnapshot::app>("app")
                            .field<&ContextSnapshot::workspace>("workspace")
                            .field<&ContextSnapshot::definition>("definition")
                            .field<&ContextSnapshot::connection>("connection")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SentView*) {
  static const auto d = Record<SentView>("SentView")
                            .field<&SentView::app_name>("app_name")
                            .field<&SentView::text>("text")
                            .lenient()
                            .build();
  return d;
}

// The stored form of a send. The optionals follow two rules: thread and sent_views are always
// present and may be null, while failed_reason appears only once it is set. For sent_views, null
// and an empty map are different values. Renaming a member here also affects files already written
// under the old name.
const codec::TypeDesc& qv_describe(const Pending*) {
  static const auto d = Record<Pending>("Pending")
                            .field<&Pending::connection>("connection")
                            .field<&Pending::base_path>("base_path")
                            .field<&Pending::workspace>("workspace")
                            .field<&Pending::thread>("thread", o::kNullable)
                            .field<&Pending::context>("context")
                            .field<&Pending::user_text>("user_text")
                            .field<&Pending::user_uploads>("user_uploads")
                            .field<&Pending::post_started>("post_started")
                            .field<&Pending::failed_reason>("failed_reason", o::kLeftOut)
                            .field<&Pending::request>("request")
                            .field<&Pending::sent_views>("sent_views", o::kNullable)
                            .field<&Pending::sent_visuals>("sent_visuals")
                            .lenient()
                            .build();
  return d;
}

// Each entry in revisions maps a name to an optional string, so a name with no revision is
// different from a name that is missing from the map.
const codec::TypeDesc& qv_describe(const AppliedCollection*) {
  static const auto d = Record<AppliedCollection>("AppliedCollection")
                            .field<&AppliedCollection::revisions>("revisions")
                            .field<&AppliedCollection::value>("value", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// The collection is a nested AppliedCollection with revisions of its own, separate from the
// revisions of the thread beside it.
const codec::TypeDesc& qv_describe(const AppliedThread*) {
  static const auto d = Record<AppliedThread>("AppliedThread")
                            .field<&AppliedThread::fingerprint>("fingerprint")
                            .field<&AppliedThread::revisions>("revisions")
                            .field<&AppliedThread::collection>("collection", o::kLeftOut)
                            .lenient()
                            .build();
  return d;
}

// Wraps the map of threads in an object, which leaves room for further top-level members beside
// "threads".
const codec::TypeDesc& qv_describe(const Applied*) {
  static const auto d = Record<Applied>("Applied").field<&Applied::threads>("threads").lenient().build();
  return d;
}

// Starts from a default JSON value and lets the codec fill it in, then returns it by value, so the
// result does not depend on the record staying alive.
template <class T>
json::Value record_value(const T& v) {
  json::Value out;
  codec::to_value(v, out);
  return out;
}

// The template body is visible in this source file only, so other files can link against just the
// types instantiated here. A call with another record, ThreadRef for example, compiles from the
// header but fails at link time until a line is added.
template json::Value record_value(const ConversationThread&);
template json::Value record_value(const ConversationItem&);
template json::Value record_value(const ConversationModel&);
template json::Value record_value(const ConversationProfile&);
template json::Value record_value(const AdoptableConversation&);
// Covers all four kinds of event. To convert a single one, such as a TextEvent, wrap it in a
// ConversationEvent first, which also supplies the tag.
template json::Value record_value(const ConversationEvent&);
template json::Value record_value(const SendMessageRequest&);
template json::Value record_value(const EnsureThreadRequest&);
template json::Value record_value(const ExecutionThreadRequest&);
template json::Value record_value(const AdoptThreadRequest&);
template json::Value record_value(const PatchThreadRequest&);
template json::Value record_value(const ContextSnapshot&);
template json::Value record_value(const Pending&);
template json::Value record_value(const Applied&);
template json::Value record_value(const ThreadSnapshot&);

}  // namespace qv::conv
