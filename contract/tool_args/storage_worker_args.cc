// Argument records of the app storage, worker, secret and comment tools. Every record skips keys
// that name no member.
#include "contract/tool_args/tool_args.h"

#include "contract/tool_args/arg_fields.h"

namespace qv::tool_args {
namespace {

using codec::Record;
using codec::TypeDesc;
using fields::opt;
using fields::req;

// Descriptions shared by several records, so that the same argument reads alike in each tool's
// input schema. An edit here changes the schema text of every record using the constant. They view
// string literals, which live as long as the static descriptions built from them.
constexpr std::string_view kEntryDeclared = "앱 정의 storage.entries에 선언된 항목 id.";
constexpr std::string_view kWorkspaceEntry = "작업 전용 항목일 때 작업 id. 일반 설정 항목에는 생략합니다.";
constexpr std::string_view kDocPath = "문서 모음 안의 상대 문서 경로.";

}  // namespace

// The pointer is never used; its type alone selects the overload for this record. Each field ties
// a member to its JSON key and its options, and lenient() makes the reader skip undeclared keys.
// Here entry_id has its own text instead of kEntryDeclared, because giving it changes the result
// to a list of that entry's documents.
const TypeDesc& qv_describe(const AppStorageArgs*) {
  // Built on the first call and kept for the life of the program, so later calls return the same
  // object. C++ makes this first initialization safe when several threads arrive at once. The
  // other overloads work the same way.
  static const TypeDesc d =
      Record<AppStorageArgs>("AppStorageArgs")
          .field<&AppStorageArgs::app_id>("app_id", req("조회하거나 수정할 앱 id."))
          .field<&AppStorageArgs::entry_id>("entry_id", opt("지정하면 이 저장소 모음의 문서 메타데이터를 나열합니다."))
          .field<&AppStorageArgs::workspace_id>("workspace_id", opt(kWorkspaceEntry))
          .lenient()
          .build();
  return d;
}

// Only app_id is required, so the reader accepts a call with neither entry_id nor key, and also
// one with both. Code that uses the record has to handle each of these cases itself.
const TypeDesc& qv_describe(const AppStorageEntryArgs*) {
  static const TypeDesc d = Record<AppStorageEntryArgs>("AppStorageEntryArgs")
                                .field<&AppStorageEntryArgs::app_id>("app_id", req("조회하거나 수정할 앱 id."))
                                .field<&AppStorageEntryArgs::entry_id>("entry_id", opt(kEntryDeclared))
                                .field<&AppStorageEntryArgs::key>("key", opt("기본 앱은 실제 저장 키를 지정할 수도 있습니다."))
                                .field<&AppStorageEntryArgs::doc>("doc", opt(kDocPath))
                                .field<&AppStorageEntryArgs::workspace_id>("workspace_id", opt(kWorkspaceEntry))
                                .lenient()
                                .build();
  return d;
}

// content is required, yet null is a proper value for it: `{"app_id":"a","content":null}` is read
// with a null content, while leaving the key out fails with "missing field `content`". The schema
// lists required names in the order of the fields here, giving `["app_id","content"]`. The limits
// on key and kind that the descriptions state are not checked by this record; it takes them in any
// combination.
const TypeDesc& qv_describe(const AppStorageWriteArgs*) {
  static const TypeDesc d =
      Record<AppStorageWriteArgs>("AppStorageWriteArgs")
          .field<&AppStorageWriteArgs::app_id>("app_id", req("수정할 앱 id."))
          .field<&AppStorageWriteArgs::entry_id>("entry_id", opt(kEntryDeclared))
          .field<&AppStorageWriteArgs::key>("key", opt("기본 앱만: entry_id 대신 실제 저장 키를 지정합니다. 다른 앱은 entry_id를 씁니다."))
          .field<&AppStorageWriteArgs::doc>("doc", opt(kDocPath))
          .field<&AppStorageWriteArgs::kind>(
              "kind", opt("기본 앱에 key로 쓸 때만: 저장 종류(json 또는 md). 다른 앱은 선언된 항목의 kind로 쓰며, 주면 거절합니다."))
          .field<&AppStorageWriteArgs::workspace_id>("workspace_id", opt(kWorkspaceEntry))
          .field<&AppStorageWriteArgs::content>("content", req("쓸 값: json 항목은 JSON 값, md 항목과 문서는 원문 문자열."))
          .field<&AppStorageWriteArgs::expected_revision>(
              "expected_revision", opt("읽기에서 받은 revision. 생략하면 저장값이 없을 때만 새로 만듭니다."))
          .lenient()
          .build();
  return d;
}

// Unlike a write or a reset, a move must give expected_revision, so a call without it is refused
// on reading. Both document paths and the entry are required too. The fields pass no description
// text.
const TypeDesc& qv_describe(const AppStorageMoveArgs*) {
  static const TypeDesc d = Record<AppStorageMoveArgs>("AppStorageMoveArgs")
                                .field<&AppStorageMoveArgs::app_id>("app_id", req())
                                .field<&AppStorageMoveArgs::entry_id>("entry_id", req())
                                .field<&AppStorageMoveArgs::from_doc>("from_doc", req())
                                .field<&AppStorageMoveArgs::to_doc>("to_doc", req())
                                .field<&AppStorageMoveArgs::expected_revision>("expected_revision", req())
                                .field<&AppStorageMoveArgs::workspace_id>("workspace_id", opt())
                                .lenient()
                                .build();
  return d;
}

// Has the same optional address fields as AppStorageEntryArgs, plus a revision. A call with only
// app_id is therefore accepted, with every other member left as none.
const TypeDesc& qv_describe(const AppStorageResetArgs*) {
  static const TypeDesc d =
      Record<AppStorageResetArgs>("AppStorageResetArgs")
          .field<&AppStorageResetArgs::app_id>("app_id", req("기본값으로 되돌릴 앱 id."))
          .field<&AppStorageResetArgs::entry_id>("entry_id", opt(kEntryDeclared))
          .field<&AppStorageResetArgs::key>("key", opt())
          .field<&AppStorageResetArgs::doc>("doc", opt(kDocPath))
          .field<&AppStorageResetArgs::workspace_id>("workspace_id", opt(kWorkspaceEntry))
          .field<&AppStorageResetArgs::expected_revision>(
              "expected_revision", opt("읽기에서 받은 revision. 생략하면 저장값이 없을 때만 reset합니다."))
          .lenient()
          .build();
  return d;
}

// All three fields are required, so a call without value is refused and cannot be taken as a
// request to clear the secret.
const TypeDesc& qv_describe(const SetSecretArgs*) {
  static const TypeDesc d = Record<SetSecretArgs>("SetSecretArgs")
                                .field<&SetSecretArgs::app_id>("app_id", req())
                                .field<&SetSecretArgs::secret_id>("secret_id", req())
                                .field<&SetSecretArgs::value>("value", req())
                                .lenient()
                                .build();
  return d;
}

// With its one field required, an empty argument object is refused, unlike ListCommentsArgs, which
// reads from nothing at all.
const TypeDesc& qv_describe(const AppArgs*) {
  static const TypeDesc d = Record<AppArgs>("AppArgs").field<&AppArgs::app_id>("app_id", req()).lenient().build();
  return d;
}

// Since undeclared keys are skipped, arguments meant for SetSecretArgs are read here too:
// `{"app_id":"a","secret_id":"s","value":"x"}` gives the two ids and drops the value without an
// error.
const TypeDesc& qv_describe(const SecretArgs*) {
  static const TypeDesc d = Record<SecretArgs>("SecretArgs")
                                .field<&SecretArgs::app_id>("app_id", req())
                                .field<&SecretArgs::secret_id>("secret_id", req())
                                .lenient()
                                .build();
  return d;
}

// args is optional, so `"args":null` and a missing args both give none, and the code using the
// record cannot tell them apart. This differs from the content of a storage write, where null is
// kept.
const TypeDesc& qv_describe(const InvokeArgs*) {
  static const TypeDesc d = Record<InvokeArgs>("InvokeArgs")
                                .field<&InvokeArgs::app_id>("app_id", req())
                                .field<&InvokeArgs::action>("action", req())
                                .field<&InvokeArgs::workspace_id>("workspace_id", opt())
                                .field<&InvokeArgs::args>("args", opt())
                                .lenient()
                                .build();
  return d;
}

// Every field is optional, which lets the record be read even from null arguments. A resolved left
// out gives none, which is distinct from a given false.
const TypeDesc& qv_describe(const ListCommentsArgs*) {
  static const TypeDesc d =
      Record<ListCommentsArgs>("ListCommentsArgs")
          .field<&ListCommentsArgs::app_id>("app_id", opt("생략하면 계정의 앱별 커멘트 메타를 조회합니다."))
          .field<&ListCommentsArgs::resolved>("resolved", opt())
          .field<&ListCommentsArgs::cursor>("cursor", opt())
          .lenient()
          .build();
  return d;
}

// An absent image gives none and not false; the choice of a default is left to the code using the
// record.
const TypeDesc& qv_describe(const GetCommentArgs*) {
  static const TypeDesc d = Record<GetCommentArgs>("GetCommentArgs")
                                .field<&GetCommentArgs::comment_id>("comment_id", req())
                                .field<&GetCommentArgs::image>("image", opt())
                                .lenient()
                                .build();
  return d;
}

// reply_id may be left out and then gives none, while the comment and the text must both be given.
const TypeDesc& qv_describe(const ReplyCommentArgs*) {
  static const TypeDesc d = Record<ReplyCommentArgs>("ReplyCommentArgs")
                                .field<&ReplyCommentArgs::comment_id>("comment_id", req())
                                .field<&ReplyCommentArgs::text>("text", req())
                                .field<&ReplyCommentArgs::reply_id>("reply_id", opt())
                                .lenient()
                                .build();
  return d;
}

// resolved is required and refuses null, so the caller has to state the wanted value outright.
// fixed_app_version is not tied to it: the reader takes a version together with either value.
const TypeDesc& qv_describe(const ResolveCommentArgs*) {
  static const TypeDesc d = Record<ResolveCommentArgs>("ResolveCommentArgs")
                                .field<&ResolveCommentArgs::comment_id>("comment_id", req())
                                .field<&ResolveCommentArgs::resolved>("resolved", req())
                                .field<&ResolveCommentArgs::fixed_app_version>("fixed_app_version", opt())
                                .lenient()
                                .build();
  return d;
}

}  // namespace qv::tool_args
