// Descriptions of the definition root and its settings screen.
#include "contract/codec/describe.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The unnamed pointer only selects this overload by its type and is not read, so a caller can pass
// a null one, as block_codec.cc does for RawBlock. The description is built on the first call and
// kept in a function-local static: the language makes concurrent first calls wait for a single
// build, and a build that throws is tried again on the next call.
const TypeDesc& qv_describe(const SettingsDecl*) {
  // Each field<> pairs a pointer to member with a JSON key given as separate text, so renaming a
  // member leaves the document format alone, while editing the quoted key changes which documents
  // are read. Neither field has a text of its own, so doc() holds the only prose for the panel.
  static const TypeDesc d = Record<SettingsDecl>("SettingsDecl")
                                .field<&SettingsDecl::ui>("ui", req())
                                .field<&SettingsDecl::available>("available", opt())
                                .doc("앱 정의의 사용자 지정 설정 패널.")
                                .build();
  // This is a reference to the one shared object, not a copy, and it stays valid until statics are
  // destroyed at program exit.
  return d;
}

// Nothing that the builder chain calls may ask for this same description while it is being built,
// because re-entering the initialization of a local static on the same thread is undefined
// behaviour.
const TypeDesc& qv_describe(const AppDefinition*) {
  // The number in since() goes with the import rules written in doc(): opens carries 3 and the
  // text asks for requires.blocks of at least 3, sources carries 4 and the text asks for 4, so
  // change such a pair together. streams depends on a version of the connection module instead,
  // and its editions stand in its own text. The member is spelled requires_ because requires is a
  // C++20 keyword, while the JSON key stays requires. The semantic checks listed in doc() are
  // prose here, so a changed check needs its sentence changed by hand.
  static const TypeDesc d =
      Record<AppDefinition>("AppDefinition")
          .field<&AppDefinition::id>("id", req("앱 식별자. 같은 id를 다시 가져오면 그 앱의 새 버전이 된다."))
          .field<&AppDefinition::name>("name", req("화면에 보이는 이름."))
          .field<&AppDefinition::description>("description", opt())
          .field<&AppDefinition::icon>("icon", opt("앱 아이콘. assets에 같은 id와 판을 선언한 SVG, PNG 또는 WebP 자산이다."))
          .field<&AppDefinition::badge>("badge", opt("창 없이 계산하는 앱 아이콘 숫자 배지."))
          .field<&AppDefinition::window_size>("window_size", opt("앱을 새 창으로 열 때의 초기 크기. (블록 세트 42판)"))
          .field<&AppDefinition::single_window>("single_window", since(54, dflt_omit_false("데스크톱마다 창을 하나만 여는 앱인가. `true`이면 이미 열린 창이 있을 때 새 창을 만들지 않고\n그 창을 맨 위로 올린다(최소화된 창은 푼다)."), codec::EditionNote::BlockSet))
          .field<&AppDefinition::requires_>("requires", req())
          .field<&AppDefinition::assets>("assets", dflt_omit_empty("앱이 참조할 수 있는 자산과 고정된 판."))
          .field<&AppDefinition::permissions>("permissions", dflt())
          .field<&AppDefinition::state>("state", dflt("창 상태의 키와 기본값. 창을 열 때 이 값으로 시작한다."))
          .field<&AppDefinition::state_migrate>("state_migrate", since(15, dflt_omit_empty("앱 판을 올려 기존 창을 옮길 때, 옛 상태에 없는 키의 값을 계산하는 JSONata 식.")))
          .field<&AppDefinition::opens>("opens", since(3, opt("이 앱이 여는 파일. 탐색기(`explorer` 블록)에서 이 확장자의 파일을 열면 이 앱의 창이\n뜬다. 규칙은 `files.open`에 있다."), codec::EditionNote::BlockSet))
          .field<&AppDefinition::file_drop>("file_drop", opt("창에 놓인 파일을 받을 클라이언트 동작."))
          .field<&AppDefinition::sources>("sources", since(4, dflt_omit_empty("이름 붙인 원천. 식에서 `$data.이름`으로 읽는다. 규칙은 [`data`] 모듈 머리글에 있다."), codec::EditionNote::BlockSet))
          .field<&AppDefinition::streams>("streams", dflt_omit_empty("(계약 48판, 모듈 `connection` 4판) 이름 붙인 상류 SSE 스트림. `request` 원천의 `watch`가 이름으로 가리키면\n코어가 그 스트림을 기기에서 열어 두고, 알림이 오면 가리킨 원천을 다시 받는다."))
          .field<&AppDefinition::storage>("storage", opt("(계약 11판, 모듈 `storage` 1판) 계정 × 앱 저장소에 둘 항목과 기본값."))
          .field<&AppDefinition::agent>("agent", opt("(계약 11판, 모듈 `agent` 3판) 앱이 사용하는 범용 대화 제공자와 저장소 바인딩."))
          .field<&AppDefinition::worker>("worker", opt("개인 앱 서버에서 실행할 워커."))
          .field<&AppDefinition::client>("client", opt("창 단위 클라이언트 로직."))
          .field<&AppDefinition::shortcuts>("shortcuts", opt("앱의 창 단축키."))
          .field<&AppDefinition::messages>("messages", opt("언어별 메시지 사전."))
          .field<&AppDefinition::locale>("locale", opt())
          .field<&AppDefinition::settings>("settings", since(19, opt("앱 설정 화면. 저장소의 `presentation: settings` 자동 폼보다 우선한다."), codec::EditionNote::BlockSet))
          .field<&AppDefinition::window_title>("window_title", since(19, opt("창 제목과 메타 글. 각 창에서 바인딩을 따로 계산한다."), codec::EditionNote::BlockSet))
          .field<&AppDefinition::ui>("ui", req("창 안을 채우는 블록 트리의 뿌리."))
          .doc("앱 정의. 에이전트가 쓰는 JSON 문서이고, 가져오면 앱 버전 하나가 된다.\n\n가져오기(`app.import`)에서 코어가 확인하는 것:\n1. `requires`를 먼저 읽어, 블록 세트 버전이 이 쉘보다 높거나 모르는 모듈이거나 모듈 버전이 높으면\n   `unsupported_app`으로 거부한다. 형식 검사보다 먼저 해서 더 새 쉘이 필요한 앱을 알아보게 한다.\n2. 모르는 필드, 모르는 블록 `type`, 빠진 필드는 `invalid_app_definition`으로 거부한다.\n3. 아래 의미 검사에 걸리면 `invalid_app_definition`으로 거부하고, 걸린 것을 모두 `details`에 담는다.\n   - `id`와 권한 `id`는 소문자, 숫자, `-`로 1~64자. 권한 `id`는 겹치지 않는다. `name`은 비어 있지 않다.\n   - 권한의 `module`은 `requires.modules`에 있어야 한다.\n   - 블록이 가리키는 권한(`permission`)은 선언되어 있고 `files` 모듈이다.\n   - `markdown`이나 `code`의 편집 모드에서 파일 권한은 `readwrite`다.\n   - 블록이 읽고 쓰는 상태 키(`state`, `set_state`)는 정의의 `state`에 선언되어 있다.\n   - 정의에 직접 적은 경로(문자열 `path`)는 [`FileRef`]의 경로 규칙을 지킨다. 어기면 고른 폴더 밖을\n     요구하는 정의로 보고 거부한다.\n   - `split`의 `children`은 둘 이상이고, `sizes`가 있으면 개수가 같고 모두 0보다 크다.\n   - `chat`은 `requires.modules`에 `agent`를 선언한다.\n   - 쓴 블록마다 처음 생긴 판([`Block::introduced_in`]) 이상을 `requires.blocks`에 적는다.\n     `opens`를 쓰면 `requires.blocks`가 3 이상이다.\n   - `web_view`는 정의에 하나까지이고, 쓰면 `requires.modules`에 `web`이 있다. 정의에 직접 적은 주소는\n     `http://`나 `https://`로 시작하고 공백이 없다.\n   - `opens`의 확장자는 하나 이상이고 각각 소문자와 숫자 1~16자이며, 권한과 상태 키는 선언되어 있다.\n   - (4판) `sources`를 쓰면 `requires.blocks`가 4 이상이다. 원천 이름은 [`data::valid_source_name`]을 지킨다.\n     `request` 원천의 권한은 `connection` 모듈, `file`과 `folder`의 권한은 `files` 모듈이다.\n     `refresh_secs`는 [`data::SOURCE_REFRESH_MIN_SECS`] 이상이다. 원천의 값 자리 식은 `$data`, `$event`, `$item`을\n     쓰지 않는다. 정의에 직접 적은 `request` 경로는 `/`로 시작하고, `file` 경로는 [`FileRef`]의 경로 규칙을 지킨다.\n   - (48판) `streams`와 `watch`를 쓰면 `requires.modules.connection`이 [`data::STREAM_CONNECTION_VERSION`] 이상이다.\n     스트림 이름은 원천 이름과 같은 규칙을 지키고, 스트림 `permission`은 `connection` 권한이며 `path`는 `/`로\n     시작한다. `watch.stream`은 선언한 스트림을 가리키고, `on`은 비어 있지 않고 규칙마다 `event`가 비어 있지 않으며\n     `coalesce_secs`는 [`data::WATCH_COALESCE_MIN_SECS`] 이상이다. 선언한 스트림은 `watch` 하나 이상이 쓴다.\n   - (4판) 모든 식(`expr`)은 JSONata로 읽혀야 하고, 식이 `$data.이름`으로 읽는 원천은 `sources`에 있다.\n     `state`나 `expr` 하나만 가진 객체를 리터럴 바인딩으로 쓰지 않는다(모양이 틀린 바인딩).\n   - (4판) 동작의 상태 키는 선언되어 있고, `refresh`의 원천은 있다. `call`의 권한은 `connection` 모듈이고,\n     GET이 아니면 `readwrite`다.\n   - (4판) `connection` 권한을 쓰면 `requires.modules`에 `connection`이 있다. 연결 이름은 소문자, 숫자, `-` 1~64자다.\n   - (4판) `toolbar`의 자식은 `input`, `select`, `toggle`, `button`, `text`뿐이다. `stack`의 `fill`은 자식 안의\n     순서다. `tabs`와 `stack`에는 자식이 하나 이상 있다. `table`의 열은 하나 이상이고 `field`가 겹치지 않는다.\n     `button`의 `icon`은 [`data::ICON_NAMES`]에 있다. `code`는 `value`와 `file` 가운데 꼭 하나를 쓴다.")
          .build();
  // Code that needs a different description copies this one first, as block_reading_desc() does
  // with the RawBlock one before replacing the readers of its variants. The shared object stays
  // const for its other users.
  return d;
}

}  // namespace qv::def
