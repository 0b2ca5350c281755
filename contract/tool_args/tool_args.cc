/*
 * Builds the codec descriptions through which a tool call's JSON arguments become typed records.
 * Each qv_describe overload is picked by the type of its unnamed pointer, builds its TypeDesc on
 * the first call and hands out that same object afterwards. A description ties members to JSON
 * keys, says which keys must be present and carries the text for the caller. read_args in the
 * header decodes by them, so a key or presence changed here alters both the accepted input and the
 * tool's schema. Rules between fields appear only as wording in the texts.
 */
#include "contract/tool_args/tool_args.h"

#include "contract/tool_args/arg_fields.h"

namespace qv::tool_args {
namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;
using fields::dflt;
using fields::opt;
using fields::req;

// Shared by UploadArgs and AppIdArgs so that both explain an omitted workspace_id alike: the
// workspace of this MCP connection is used. Decoding leaves the member nullopt; the fallback is up
// to the record's reader.
constexpr std::string_view kWorkspaceToShow = "띄울 작업 id. 생략하면 이 MCP 연결의 작업을 사용합니다.";

}  // namespace

// Only definition is required. The dflt fields keep the record's initial values when absent, so a
// call with just a definition has no asset list and open set to true.
const TypeDesc& qv_describe(const UploadArgs*) {
  // A function-local static is initialized once, even if several threads make the first call
  // together, so the returned reference stays valid until static destruction at exit.
  static const TypeDesc d =
      Record<UploadArgs>("UploadArgs")
          .field<&UploadArgs::definition>("definition", req("쉘에서 사용할 앱 정의. 지원하는 블록과 모듈만 사용할 수 있습니다."))
          .field<&UploadArgs::asset_uploads>("asset_uploads", dflt("앱과 함께 원자적으로 등록할 자산."))
          .field<&UploadArgs::open>("open", dflt("올린 직후 연결된 쉘에 창을 띄워 달라고 요청합니다."))
          .field<&UploadArgs::workspace_id>("workspace_id", opt(kWorkspaceToShow))
          .lenient()
          .build();
  return d;
}

const TypeDesc& qv_describe(const AppIdArgs*) {
  static const TypeDesc d = Record<AppIdArgs>("AppIdArgs")
                                .field<&AppIdArgs::app_id>("app_id", req("조회할 앱 id. `list_apps`에서 확인합니다."))
                                .field<&AppIdArgs::workspace_id>("workspace_id", opt(kWorkspaceToShow))
                                .lenient()
                                .build();
  return d;
}

// The app is named by id alone. As the record is lenient, a workspace_id sent along is skipped
// without an error and does not narrow the deletion.
const TypeDesc& qv_describe(const DeleteAppArgs*) {
  static const TypeDesc d =
      Record<DeleteAppArgs>("DeleteAppArgs").field<&DeleteAppArgs::app_id>("app_id", req("지울 앱 id.")).lenient().build();
  return d;
}

const TypeDesc& qv_describe(const VersionArgs*) {
  static const TypeDesc d = Record<VersionArgs>("VersionArgs")
                                .field<&VersionArgs::app_id>("app_id", req("조회할 앱 id."))
                                .field<&VersionArgs::version>("version", opt("생략하면 현재 버전을 조회합니다."))
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AssetIdArgs*) {
  static const TypeDesc d = Record<AssetIdArgs>("AssetIdArgs")
                                .field<&AssetIdArgs::id>("id", req())
                                .field<&AssetIdArgs::version>("version", req())
                                .lenient()
                                .build();
  return d;
}

// The code is kept as a string so that leading zeros survive: "004217" stays six characters, where
// a number would become 4217.
const TypeDesc& qv_describe(const ApproveArgs*) {
  static const TypeDesc d = Record<ApproveArgs>("ApproveArgs")
                                .field<&ApproveArgs::code>("code", req("쉘에 보이는 연결 코드. 새 서버는 숫자 여섯 자리다."))
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WorkspaceArgs*) {
  static const TypeDesc d =
      Record<WorkspaceArgs>("WorkspaceArgs")
          .field<&WorkspaceArgs::workspace_id>("workspace_id", opt("조회할 작업 id. 생략하면 이 MCP 연결의 작업을 사용합니다."))
          .lenient()
          .build();
  return d;
}

// Required here, although WorkspaceArgs lets the same key be omitted: falling back to the
// connection's workspace would let a call without arguments delete it.
const TypeDesc& qv_describe(const DeleteWorkspaceArgs*) {
  static const TypeDesc d =
      Record<DeleteWorkspaceArgs>("DeleteWorkspaceArgs")
          .field<&DeleteWorkspaceArgs::workspace_id>("workspace_id", req("지울 작업 id. 생략할 수 없습니다."))
          .lenient()
          .build();
  return d;
}

const TypeDesc& qv_describe(const RevokeArgs*) {
  static const TypeDesc d = Record<RevokeArgs>("RevokeArgs")
                                .field<&RevokeArgs::device_id>("device_id", req("`list_devices`에서 확인한 기기 id."))
                                .lenient()
                                .build();
  return d;
}

// Names pair with enumerators by position: "relay" is Relay (0) and "oauth" is Oauth (1).
// Reordering one list alone would swap the two kinds and still compile.
const TypeDesc& qv_describe(const ConnectionKindArg*) {
  static const TypeDesc d = codec::Enumeration<ConnectionKindArg>("ConnectionKindArg", {"relay", "oauth"}).build();
  return d;
}

// The first three keys are required; the others stay nullopt when absent, which keeps an omitted
// list apart from an empty one. Limits such as the 1 to 64 character name are stated in the texts,
// and these field options do not test them.
const TypeDesc& qv_describe(const SetConnectionArgs*) {
  static const TypeDesc d =
      Record<SetConnectionArgs>("SetConnectionArgs")
          .field<&SetConnectionArgs::name>("name", req("연결 이름. 소문자, 숫자, 하이픈 1~64자."))
          .field<&SetConnectionArgs::kind>("kind", req("relay는 서버 중계, oauth는 기기 직접 로그인입니다."))
          .field<&SetConnectionArgs::base_url>(
              "base_url", req("https 주소. 로컬 시험은 http://127.0.0.1 또는 http://localhost만 허용합니다."))
          .field<&SetConnectionArgs::description>("description", opt("연결을 구분할 설명."))
          .field<&SetConnectionArgs::writable>("writable", opt("GET 이외의 요청을 허용합니다. 기본값은 false."))
          .field<&SetConnectionArgs::paths>("paths", opt("요청을 보낼 수 있는 경로 접두어 목록."))
          .field<&SetConnectionArgs::headers>(
              "headers", opt("relay 요청에 붙일 헤더 이름과 값. 환경변수 참조는 허용하지 않습니다."))
          .field<&SetConnectionArgs::issuer>("issuer", opt("oauth 발급자 주소."))
          .field<&SetConnectionArgs::scopes>(
              "scopes", opt("oauth scope 문자열. 공백으로 나눈 목록. 늘리면 그 범위로 로그인한 적 없는 기기는\n"
                            "다음 요청에서 로그인 필요가 되어 다시 로그인합니다."))
          .field<&SetConnectionArgs::resource>("resource", opt("oauth RFC 8707 resource."))
          .lenient()
          .build();
  return d;
}

const TypeDesc& qv_describe(const DeleteConnectionArgs*) {
  static const TypeDesc d = Record<DeleteConnectionArgs>("DeleteConnectionArgs")
                                .field<&DeleteConnectionArgs::name>("name", req("지울 연결 이름."))
                                .lenient()
                                .build();
  return d;
}

// Both app_id and definition can be omitted as far as decoding goes. That just one is to be given
// stands in the texts alone, so the record's user has to test app_id for a value and definition
// for null.
const TypeDesc& qv_describe(const PreviewArgs*) {
  // definition is a plain json::Value and not an optional, so its options are spelled out: an
  // absent key leaves it null, and a null one is omitted again on writing.
  static const TypeDesc d =
      Record<PreviewArgs>("PreviewArgs")
          .field<&PreviewArgs::app_id>("app_id", opt("미리 볼 레지스트리 앱. definition과 둘 중 하나만 줍니다."))
          .field<&PreviewArgs::definition>(
              "definition", FieldOpts{.presence = Presence::Defaulted, .omit = Omit::IfDefault,
                                      .doc = "올리기 전 앱 정의 JSON. app_id와 둘 중 하나만 줍니다."})
          .field<&PreviewArgs::state>("state", opt("계산에 쓸 창 상태. window_id보다 우선합니다."))
          .field<&PreviewArgs::window_id>("window_id", opt("최근 배치 보고에서 창 상태를 가져옵니다."))
          .field<&PreviewArgs::workspace_id>(
              "workspace_id", opt("작업 전용 저장 항목에 사용할 작업. window_id가 있으면 그 창의 작업과 같아야 합니다."))
          .field<&PreviewArgs::data>("data", opt("기기 원천이나 relay 원천에 대신 넣을 표본 값."))
          .field<&PreviewArgs::apps>(
              "apps", opt("스토어 권한 앱의 $apps 식에 사용할 설치 앱 표본. 생략하면 빈 목록입니다."))
          .field<&PreviewArgs::max_chars>(
              "max_chars", opt("결과 값 하나를 표시할 최대 글자 수(기본 4000, 최대 20000)."))
          .lenient()
          .build();
  return d;
}

// Without lenient() an unknown key fails the read, so a misspelt "imagee" is reported instead of
// passing as a call that asks for no image.
const TypeDesc& qv_describe(const ReadWindowArgs*) {
  static const TypeDesc d = Record<ReadWindowArgs>("ReadWindowArgs")
                                .field<&ReadWindowArgs::window_id>("window_id", req())
                                .field<&ReadWindowArgs::image>("image", opt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ActWindowArgs*) {
  static const TypeDesc d = Record<ActWindowArgs>("ActWindowArgs")
                                .field<&ActWindowArgs::window_id>("window_id", req())
                                .field<&ActWindowArgs::view_id>("view_id", req())
                                .field<&ActWindowArgs::action>("action", req())
                                .field<&ActWindowArgs::image>("image", opt())
                                .build();
  return d;
}

// Strict like the two window records. store_url is optional for decoding even though an app that
// is not installed needs it: that depends on the device's state, which the arguments alone do not
// show.
const TypeDesc& qv_describe(const UpdateAppFromStoreArgs*) {
  static const TypeDesc d =
      Record<UpdateAppFromStoreArgs>("UpdateAppFromStoreArgs")
          .field<&UpdateAppFromStoreArgs::app_id>("app_id", req("스토어 판으로 바꾸거나 설치할 앱 id."))
          .field<&UpdateAppFromStoreArgs::store_url>(
              "store_url", opt("생략하면 기기에 설치된 앱의 현재 출처를 쓴다. 설치되지 않은 앱은 반드시 지정한다."))
          .field<&UpdateAppFromStoreArgs::replace>(
              "replace", opt("출처나 수정본을 스토어 판으로 명시 전환한다. 권한 검토 범위가 같으면 동의 없이 적용한다."))
          .field<&UpdateAppFromStoreArgs::device_id>(
              "device_id", opt("요청할 기기 id. 생략하면 이 MCP 연결의 기기, 그다음 활성 기기 한 대를 쓴다."))
          .field<&UpdateAppFromStoreArgs::workspace_id>("workspace_id", opt("작업 id. 생략하면 이 MCP 연결의 작업을 쓴다."))
          .doc("MCP `update_app_from_store` 입력.")
          .build();
  return d;
}

}  // namespace qv::tool_args
