/*
 * Describes to the codec how the permissions declared by an app are read and written. Each
 * permission kind is a record of its own, registered as a variant of PermissionDecl, and the union
 * at the end picks among them by the "module" key. The enumerations map text to C++ values by
 * position, so their lists and those in the header must be kept in step. Most behaviour told in
 * the doc strings, such as what a scope allows, is text carried by the description and isn't
 * enforced by this code. Each description is built once, on first use, and then shared.
 */
#include "contract/definition/permission.h"

#include "contract/definition/block_field_opts.h"

namespace qv::def {

namespace {
using block_fields::kOpt;
using block_fields::with_doc;
// Left out of the written form at their default (a folder scope, read access).
constexpr codec::FieldOpts kDefaultOmitted = block_fields::kDefaultOmitDefault;
}  // namespace

// Shared by the files, connection and http permissions, so a new entry here widens what all three
// accept. Position 0 is Read, which is also the initial value in those structs.
const codec::TypeDesc& qv_describe(const FileAccess*) {
  static const codec::TypeDesc d = codec::Enumeration<FileAccess>("FileAccess", {{"read", {}, "목록과 읽기."}, {"readwrite", {}, "목록, 읽기, 쓰기."}}).build();
  return d;
}

// The first entry, "folder", is the default of FilesPermission::scope, so declarations with no
// scope keep meaning a single folder. The limits listed for "pc", such as being read-only, bind
// the code that serves file calls; this enumeration only turns the two names into values.
const codec::TypeDesc& qv_describe(const FilesScope*) {
  static const codec::TypeDesc d = codec::Enumeration<FilesScope>("FilesScope", {{"folder", {}, "기기마다 고르는 폴더 하나(1판부터의 뜻)."}, {"pc", {}, "이 PC 전체(읽기만)."}})
          .doc("(모듈 `files` 2판) `files` 권한이 가리키는 범위.\n\n`pc`의 규칙:\n- 읽기 전용이다(`access: read`). 지금은 `explorer` 블록의 `root`만 이 권한을 가리킬 수 있다(검사기가 거부).\n- 이 기기에서 이 앱에 처음 쓸 때 허용을 받는다(`files.allow_pc`). 허용 전의 `files.list`와 `files.open`은 `not_granted`다.\n- `pc` 권한으로는 `files.list`와 `files.open`만 한다. `files.read`는 `not_granted`, `files.write`는\n  `permission_denied`이고 파일 내용은 여는 앱이 넘겨받은 폴더로 읽는다.\n- 경로의 첫 마디는 뿌리의 id([`PcRootKind`])이고 그 아래는 [`FileRef`]의 경로 규칙을 따른다. 빈 경로는 내 PC 자체이고\n  `files.list`는 뿌리들을 낸다(알려진 폴더 먼저, 그다음 볼륨, 각각 이 기기가 준 순서). 뿌리에 없는 첫 마디는\n  `not_found`다. 창 상태에 이 경로를 두므로 다른 PC에서도 같은 알려진 폴더 아래를 연다(없으면 `not_found`).\n- 코어는 이 쉘 자신의 데이터 폴더(기기 토큰, 로그인 정보) 안을 가리키는 경로를 `permission_denied`로 거부하고,\n  목록에서도 뺀다. 이 규칙은 `folder` 범위와 탐색기가 열며 넘겨준 폴더에도 같다.\n- Windows에서는 숨김이나 시스템 속성이 있는 항목을 목록에서 뺀다(`$Recycle.Bin`, `System Volume Information`,\n  `pagefile.sys`, 문서 폴더의 `My Music` 같은 연결점). 이 규칙은 `folder` 범위의 목록에도 같다.\n- 탐색기가 이 범위의 파일을 열면(`files.open`) 여는 앱의 창에는 그 파일이 든 폴더를 고른 것으로 두고, 경로는\n  파일 이름이다. 여는 앱은 PC 전체를 받지 않는다.")
          .build();
  return d;
}

// Names only, with no docs. They pair with KnownFolder by position, "desktop" with 0 up to
// "videos" with 5, so a new folder goes at the same place in both lists.
const codec::TypeDesc& qv_describe(const KnownFolder*) {
  static const codec::TypeDesc d =
      codec::Enumeration<KnownFolder>("KnownFolder",
                                      {"desktop", "documents", "downloads", "pictures", "music", "videos"})
          .build();
  return d;
}

// Scope uses the option that leaves out a default value, so a folder permission is written without
// it and looks the same as one from before scopes existed. Access doesn't use that option, unlike
// in HttpPermission. An absent default_folder stays unset. A "pc" scope with readwrite access or a
// default_folder isn't refused by these field options.
const codec::TypeDesc& qv_describe(const FilesPermission*) {
  static const codec::TypeDesc d = codec::Record<FilesPermission>::variant_of("PermissionDecl", "Files")
                                       .field<&FilesPermission::id>("id")
                                       .field<&FilesPermission::access>("access")
                                       .field<&FilesPermission::label>("label", {.doc = "폴더를 고르라고 할 때 보일 이름(예: \"문서 폴더\"). `scope: pc`면 탐색기 경로의 맨 앞 마디 이름(예: \"내 PC\")."})
                                       .field<&FilesPermission::scope>("scope", with_doc(kDefaultOmitted, "(모듈 `files` 2판) 없으면 `folder`다."))
                                       .field<&FilesPermission::default_folder>("default_folder", with_doc(kOpt, "기기에서 한 번 허용하면 새 창에 적용할 알려진 폴더."))
                                       .doc("기기마다 사용자가 고르는 폴더 하나. 파일 경로는 그 폴더 안으로만 풀린다.\n(모듈 `files` 2판) `scope`가 `pc`면 폴더를 고르지 않고 이 PC 전체를 읽는다([`FilesScope`]).")
                                       .build();
  return d;
}

// Holds only the name of the connection; address and login live in the server's settings, so
// nothing of them should be added here. The allowed characters and the length of 1 to 64 are
// stated in the doc and not checked by the field.
const codec::TypeDesc& qv_describe(const ConnectionPermission*) {
  static const codec::TypeDesc d = codec::Record<ConnectionPermission>::variant_of("PermissionDecl", "Connection")
                                       .field<&ConnectionPermission::id>("id")
                                       .field<&ConnectionPermission::connection>("connection", {.doc = "서버에 등록한 연결 이름(소문자, 숫자, `-` 1~64자)."})
                                       .field<&ConnectionPermission::access>("access")
                                       .field<&ConnectionPermission::label>("label", {.doc = "로그인을 구할 때와 오류에 보일 이름(예: \"카드 보드\")."})
                                       .doc("(모듈 `connection` 1판) 서버에 등록한 연결 하나. 주소와 인증은 서버의 연결 설정에 있고 앱 정의에는 이름만 둔다.\n`read`는 GET만, `readwrite`는 동작의 연결 부르기에서 다른 메서드도 쓴다(서버의 연결도 쓰기를 허락해야 한다).\n연결이 기기 로그인(`oauth`)이면 이 기기에서 처음 쓸 때 로그인 단추가 보인다.")
                                       .build();
  return d;
}

// Here access is left out at its default: a permission with Read is written with no access key,
// and one without the key reads as Read. One with Readwrite is written with "access": "readwrite".
// This keeps declarations that never mention access at their read-only meaning.
const codec::TypeDesc& qv_describe(const HttpPermission*) {
  static const codec::TypeDesc d = codec::Record<HttpPermission>::variant_of("PermissionDecl", "Http")
                                       .field<&HttpPermission::id>("id")
                                       .field<&HttpPermission::label>("label")
                                       .field<&HttpPermission::base_url>("base_url")
                                       .field<&HttpPermission::paths>("paths")
                                       .field<&HttpPermission::access>("access", with_doc(kDefaultOmitted, "(모듈 http 3판) `readwrite`면 client의 `http.request`가 GET 밖의 메서드도 쓴다. 동작 `call`과 `request` 원천은 이 값과 무관하게 GET만 한다."))
                                       .doc("인증 없이 공개 HTTPS 경로를 읽는다.")
                                       .build();
  return d;
}

// Whether command is set changes what the user is asked to approve, according to its doc: with it,
// approval covers the program and the app picks arguments for each run; without it, each run
// specification is asked about. Unset must therefore stay distinct from an empty string, which the
// optional allows.
const codec::TypeDesc& qv_describe(const ProcessPermission*) {
  static const codec::TypeDesc d = codec::Record<ProcessPermission>::variant_of("PermissionDecl", "Process")
                                       .field<&ProcessPermission::id>("id")
                                       .field<&ProcessPermission::label>("label")
                                       .field<&ProcessPermission::command>("command", with_doc(kOpt, "(모듈 process 2판) 이 권한으로 실행할 프로그램. 선언하면 이 기기에서 허용을 (앱, 권한, 프로그램, 환경 변수)마다 한 번 받고 인자는 앱이 실행마다 정한다. 실행 명세의 command는 이 값과 정확히 같아야 한다. 없으면 실행 명세(이름, 프로그램, 인자, 환경 변수)마다 허용을 묻는다(1판의 뜻)."))
                                       .doc("이 기기에서 사용자가 허용한 프로그램을 실행한다.")
                                       .build();
  return d;
}

// Has the same two fields as StorePermission, so the data alone can't tell them apart and the
// "module" tag has to.
const codec::TypeDesc& qv_describe(const ProfilerPermission*) {
  static const codec::TypeDesc d = codec::Record<ProfilerPermission>::variant_of("PermissionDecl", "Profiler")
                                       .field<&ProfilerPermission::id>("id")
                                       .field<&ProfilerPermission::label>("label")
                                       .doc("이 기기에서 코어 성능 기록을 조회하고 측정한다.")
                                       .build();
  return d;
}

// Carries no access level: the one declaration stands for reading the list as well as installing
// and removing apps.
const codec::TypeDesc& qv_describe(const StorePermission*) {
  static const codec::TypeDesc d = codec::Record<StorePermission>::variant_of("PermissionDecl", "Store")
                                       .field<&StorePermission::id>("id")
                                       .field<&StorePermission::label>("label")
                                       .doc("앱스토어에서 목록 읽기와 앱 설치·삭제.")
                                       .build();
  return d;
}

// The tag sits inside the same object as the fields: {"module": "store", "id": "s", "label":
// "Shop"} selects position 5 and fills a StorePermission with the rest. Positions must match the
// std::variant in permission.h, since a wrong number would bind a tag to another struct. A new
// kind is best added last in both places, which leaves the existing indices alone.
const codec::TypeDesc& qv_describe(const PermissionDecl*) {
  static const codec::TypeDesc d = codec::Union<PermissionDecl>("PermissionDecl")
                                       .internally_tagged("module")
                                       .doc("앱이 쓰겠다고 선언하는 권한. 실제로 허락하는 것은 기기마다 사용자다.")
                                       .variant<0>("files")
                                       .variant<1>("connection")
                                       .variant<2>("http")
                                       .variant<3>("process")
                                       .variant<4>("profiler")
                                       .variant<5>("store")
                                       .build();
  return d;
}

}  // namespace qv::def
