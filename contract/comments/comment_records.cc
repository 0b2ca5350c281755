/*
 * Describes the comment records to the codec, each in a static built on the first call and shared
 * afterwards. The summary and the thread take their common members from one helper, so the two
 * cannot drift apart. Writing a thread gives one flat object, but reading it goes through a custom
 * reader that takes the replies directly and then hands the remaining members to the summary's own
 * reader. Those two records are lenient, while the others keep the strict default.
 */
#include "contract/comments/comment_records.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"
#include "contract/codec/nested_read.h"
#include "platform/json/value.h"

namespace qv::comments {

using codec::FieldOpts;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
using codec::opts::kTrailing;

namespace {

// Absent: the member's initial value (false); null is refused by the member's reader.
constexpr FieldOpts kFalseWhenAbsent{.presence = Presence::Defaulted};

// The summary's twenty members, for the summary itself and for the thread that holds them flat.
template <class T>
Record<T>& summary_fields(Record<T>& r) {
  using S = AppCommentSummary;
  // The member pointers name `AppCommentSummary` even when T is the thread; this works because the
  // thread derives from it. `.template` is needed because the type of `r` depends on T. The four
  // std::optional members carry `kTrailing`, and `unread_reply` alone has a default for absence. A
  // member added here appears in both descriptions.
  return r.template field<&S::id>("id")
      .template field<&S::app_id>("app_id")
      .template field<&S::number>("number")
      .template field<&S::created_app_version>("created_app_version")
      .template field<&S::created_definition_digest>("created_definition_digest")
      .template field<&S::created_shell_version>("created_shell_version")
      .template field<&S::origin>("origin")
      .template field<&S::source_window_id>("source_window_id")
      .template field<&S::anchor>("anchor")
      .template field<&S::text>("text")
      .template field<&S::reply_count>("reply_count")
      .template field<&S::last_reply>("last_reply", kTrailing)
      .template field<&S::image>("image", kTrailing)
      .template field<&S::resolved>("resolved")
      .template field<&S::resolved_app_version>("resolved_app_version", kTrailing)
      .template field<&S::sent_at>("sent_at", kTrailing)
      .template field<&S::unread_reply>("unread_reply", kFalseWhenAbsent)
      .template field<&S::created_at>("created_at")
      .template field<&S::updated_at>("updated_at")
      .template field<&S::revision>("revision");
}

// A thread is an object only. "replies" is read as it comes (given twice: refused at the second);
// every other member is held, in the order of the text, until the object closes. A thread without
// "replies" fails for that before any summary member is looked at; then the summary is read from the
// held members, which refuses a summary key given twice and skips keys it does not declare.
bool read_thread(codec::Source& src, void* obj) {
  // `obj` must point to an `AppCommentThread`, since the cast is unchecked.
  auto& thread = *static_cast<AppCommentThread*>(obj);
  // Both targets lie in the same thread: `replies` is its own member and `summary()` is its base
  // part. For {"id":"a","replies":[],"id":"b"} the replies are read at once, both ids are held,
  // and the summary read then refuses the second. If the summary read fails, `thread.replies` has
  // already been filled.
  return codec::read_member_beside_rest(src, "struct AppCommentThread", "replies",
                                        &codec::read_thunk<decltype(thread.replies)>, &thread.replies,
                                        &codec::read_thunk<AppCommentSummary>, &thread.summary());
}

}  // namespace

const TypeDesc& qv_describe(const AppCommentOriginStore*) {
  // Only the store variant has a record of its own, because it is the only one with a member.
  static const TypeDesc d = Record<AppCommentOriginStore>::variant_of("AppCommentOrigin", "Store")
                                .field<&AppCommentOriginStore::origin>("origin")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentOrigin*) {
  // The tag sits beside the variant's members: a builtin origin is {"kind":"builtin"}, and a store
  // origin has "kind":"store" next to "origin". Variants are tied to their C++ types by template
  // argument. A default-constructed origin holds the first alternative of the std::variant, which
  // is builtin, so reordering the alternatives would change that default.
  static const TypeDesc d = codec::Union<AppCommentOrigin>("AppCommentOrigin")
                                .internally_tagged("kind")
                                .unit<AppCommentOriginBuiltin>("builtin")
                                .unit<AppCommentOriginPersonal>("personal")
                                .variant<AppCommentOriginStore>("store")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentCaptureSurface*) {
  // Names are matched to the enum by order, "window_body" for `WindowBody` and "web_view" for
  // `WebView`, so both lists must change together.
  static const TypeDesc d =
      codec::Enumeration<AppCommentCaptureSurface>("AppCommentCaptureSurface", {"window_body", "web_view"}).build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentImageMeta*) {
  // No member here is optional, so a picture's metadata comes with its target rectangle and
  // capture surface. The same record serves as `image` in a summary and as `meta` in a new
  // comment's picture.
  static const TypeDesc d = Record<AppCommentImageMeta>("AppCommentImageMeta")
                                .field<&AppCommentImageMeta::width>("width")
                                .field<&AppCommentImageMeta::height>("height")
                                .field<&AppCommentImageMeta::byte_size>("byte_size")
                                .field<&AppCommentImageMeta::capture_surface>("capture_surface")
                                .field<&AppCommentImageMeta::target_rect>("target_rect")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentImage*) {
  // This is the `image` of a create request. The `image` of a summary has the same key but is the
  // bare metadata, without the "meta" level.
  static const TypeDesc d = Record<AppCommentImage>("AppCommentImage")
                                .field<&AppCommentImage::meta>("meta")
                                .field<&AppCommentImage::image_base64>("image_base64")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentAuthor*) {
  // The order follows `AppCommentAuthor`: user, then agent.
  static const TypeDesc d = codec::Enumeration<AppCommentAuthor>("AppCommentAuthor", {"user", "agent"}).build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentReply*) {
  // One shape serves both the summary's `last_reply` and the elements of a thread's `replies`.
  static const TypeDesc d = Record<AppCommentReply>("AppCommentReply")
                                .field<&AppCommentReply::id>("id")
                                .field<&AppCommentReply::author>("author")
                                .field<&AppCommentReply::text>("text")
                                .field<&AppCommentReply::created_at>("created_at")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentSummary*) {
  // `summary_fields` takes a non-const reference, which a temporary cannot bind to, so the lambda
  // gives the record a name. `build()` runs before that local goes away.
  static const TypeDesc d = [] {
    Record<AppCommentSummary> r("AppCommentSummary");
    // The thread relies on this `lenient()` too: its reader hands every key other than "replies"
    // to the summary's reader, so without it a thread with an undeclared key would fail.
    return summary_fields(r).lenient().build();
  }();
  return d;
}

const TypeDesc& qv_describe(const AppCommentThread*) {
  static const TypeDesc d = [] {
    Record<AppCommentThread> r("AppCommentThread");
    // "replies" is declared after the shared members, which puts it last in the flat object.
    // `reader` sends reading through `read_thread`, which names "replies" itself, so a renamed key
    // must be changed in both places.
    return summary_fields(r).field<&AppCommentThread::replies>("replies").lenient().reader(&read_thread).build();
  }();
  return d;
}

const TypeDesc& qv_describe(const AppCommentAppMeta*) {
  using M = AppCommentAppMeta;
  // The counters are plain integers without options, so a count of zero is a value like any other
  // and is not left out.
  static const TypeDesc d = Record<M>("AppCommentAppMeta")
                                .field<&M::app_id>("app_id")
                                .field<&M::revision>("revision")
                                .field<&M::open_count>("open_count")
                                .field<&M::unsent_count>("unsent_count")
                                .field<&M::unread_reply_count>("unread_reply_count")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentCreateRequest*) {
  using C = AppCommentCreateRequest;
  // The body names no app id, number, revision or timestamps, although the summary has them. Only
  // `image` is optional.
  static const TypeDesc d = Record<C>("AppCommentCreateRequest")
                                .field<&C::id>("id")
                                .field<&C::anchor>("anchor")
                                .field<&C::text>("text")
                                .field<&C::origin>("origin")
                                .field<&C::created_app_version>("created_app_version")
                                .field<&C::created_definition_digest>("created_definition_digest")
                                .field<&C::created_shell_version>("created_shell_version")
                                .field<&C::source_window_id>("source_window_id")
                                .field<&C::image>("image", kTrailing)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentResolveRequest*) {
  using R = AppCommentResolveRequest;
  // `resolved` is a plain bool without a default for absence, unlike the summary's `unread_reply`,
  // so reopening a comment means sending false explicitly.
  static const TypeDesc d = Record<R>("AppCommentResolveRequest")
                                .field<&R::resolved>("resolved")
                                .field<&R::fixed_app_version>("fixed_app_version", kTrailing)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentMarkSentRequest*) {
  // The ids form a plain list, not an optional one, and this description sets no limit on its
  // length and no rule against repeated ids.
  static const TypeDesc d = Record<AppCommentMarkSentRequest>("AppCommentMarkSentRequest")
                                .field<&AppCommentMarkSentRequest::ids>("ids")
                                .build();
  return d;
}

}  // namespace qv::comments
