// Descriptions of the declaration sections of an app definition.
#include "contract/codec/describe.h"
#include "contract/definition/box_codec.h"
#include "contract/definition/declarations.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

// Builds the descriptors that tie the declaration structs of an app definition to their JSON form:
// record descriptors pair a JSON key with a C++ member and a field option, and union descriptors
// list alternatives by index. An overload is picked by the type of its pointer argument, which is
// unnamed and never read, so a null pointer of the right type is enough. The descriptor is built
// on the first call, kept in a function-local static and returned by reference, so later calls get
// the same object. The quoted keys are the stored format, while member names are free to differ.
const TypeDesc& qv_describe(const WindowSize*) {
  // A function-local static is initialised once even when several threads make the first call
  // together, and it does not depend on the order in which other source files initialise their
  // globals. The 360×240 minimum is carried only as text: the calls here hand over no number to
  // compare with.
  static const TypeDesc d = Record<WindowSize>("WindowSize")
                                .field<&WindowSize::width>("width", req())
                                .field<&WindowSize::height>("height", req())
                                .doc("앱의 초기 창 크기. 쉘 최소 크기 360×240 이상이어야 한다.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Requires*) {
  // Both keys are about versions of what the app needs, but only `blocks` is marked req().
  // `modules` takes dflt(), since an app can need a block set without needing a module.
  static const TypeDesc d =
      Record<Requires>("Requires")
          .field<&Requires::blocks>("blocks", req())
          .field<&Requires::modules>("modules", dflt())
          .doc("앱이 필요로 하는 블록 세트와 모듈의 버전.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const OpensDecl*) {
  // The fields work as one step. With the declaration in the doc text, opening `notes/a.md` inside
  // the picked folder selects that folder for permission `docs` and puts the relative path
  // `notes/a.md` in state key `current_file`, from which a block opens the file. `set_state` adds
  // further window state at the same moment. It is wrapped in since(15, ...), so the edition
  // number travels with the field and has to stay when its inner option changes.
  static const TypeDesc d = Record<OpensDecl>("OpensDecl")
                                .field<&OpensDecl::extensions>("extensions", req("여는 파일 확장자(점 없이, 소문자). 하나 이상."))
                                .field<&OpensDecl::permission>("permission", req("탐색기의 폴더를 이어 받을 `files` 권한 id. 파일을 열면 이 권한에 탐색기와 같은 폴더를 고른 것이 된다."))
                                .field<&OpensDecl::state>("state", req("연 파일의 경로(그 폴더 기준 상대 경로)를 쓸 상태 키. 블록은 이 키로 그 파일을 연다."))
                                .field<&OpensDecl::set_state>("set_state", since(15, dflt_omit_empty("파일을 열 때 경로와 함께 창 상태에 쓸 값.")))
                                .doc("앱이 여는 파일의 선언. 예: `{ \"extensions\": [\"md\"], \"permission\": \"docs\", \"state\": \"current_file\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WindowTitleDecl*) {
  // Only `title` is marked req(); `meta` is opt(), so a window title without the extra text is a
  // complete declaration.
  static const TypeDesc d = Record<WindowTitleDecl>("WindowTitleDecl")
                                .field<&WindowTitleDecl::title>("title", req())
                                .field<&WindowTitleDecl::meta>("meta", opt())
                                .doc("앱 창의 데이터 바인딩 제목과 선택 메타 글.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Shortcut*) {
  // `modifiers` is the one field not marked req(), so a single key bound to an action needs no
  // modifier entry.
  static const TypeDesc d = Record<Shortcut>("Shortcut")
                                .field<&Shortcut::code>("code", req())
                                .field<&Shortcut::modifiers>("modifiers", dflt())
                                .field<&Shortcut::action>("action", req())
                                .doc("앱 창에 등록하는 키 조합.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AgentProvider*) {
  // `attached_instructions_template` is the only opt() field; the other twelve are req(), so
  // adding another req() field would make existing definitions incomplete. The member `namespace_`
  // ends in an underscore because `namespace` is a C++ keyword, while the JSON key keeps the plain
  // word. In the attached template a text such as `Work in {workspace.name}` becomes `Work in
  // Docs` for a workspace named Docs.
  static const TypeDesc d =
      Record<AgentProvider>("AgentProvider")
          .field<&AgentProvider::protocol>("protocol", req())
          .field<&AgentProvider::permission>("permission", req())
          .field<&AgentProvider::base_path>("base_path", req("연결 base URL 아래의 안전한 상대 경로."))
          .field<&AgentProvider::namespace_>("namespace", req())
          .field<&AgentProvider::profile>("profile", req())
          .field<&AgentProvider::collection>("collection", req())
          .field<&AgentProvider::model_order>("model_order", req())
          .field<&AgentProvider::selected_model>("selected_model", req())
          .field<&AgentProvider::title_template>("title_template", req())
          .field<&AgentProvider::initial_instruction_template>("initial_instruction_template", req())
          .field<&AgentProvider::instructions_template>("instructions_template", req())
          .field<&AgentProvider::attached_instructions_template>("attached_instructions_template", opt("연결한 대화에 말마다 덧붙이는 글. `{workspace.id}`, `{workspace.name}`을 바꿔 넣는다."))
          .field<&AgentProvider::thread_entry>("thread_entry", req("현재 작업에 thread id를 저장하는 JSON 항목 id."))
          .doc("앱의 대화 제공자. 바인딩은 리터럴 또는 `$storage`, `$storage_meta`만 읽는다.\n창 상태 바인딩과 `$state`, `$data`, `$event`, `$item`은 사용할 수 없다.")
          .build();
  return d;
}

// ---- storage ------------------------------------------------------------------------------

const TypeDesc& qv_describe(const StorageSchemaType*) {
  // JSON Schema lets `type` be one name, such as "string", or an array, such as ["string",
  // "null"], which is why there are two alternatives. An untagged union has no discriminator in
  // the JSON, so the shape of the value has to tell them apart. The number in variant<0> is the
  // position within the C++ type: reordering the alternatives there means renumbering here.
  static const TypeDesc d =
      Union<StorageSchemaType>("StorageSchemaType").untagged().variant<0>("one").variant<1>("any_of").build();
  return d;
}

const TypeDesc& qv_describe(const AdditionalProperties*) {
  // The two forms differ by JSON type: `false` forbids extra fields, while an object such as
  // {"type": "number"} is a schema that each extra value has to meet.
  static const TypeDesc d =
      Union<AdditionalProperties>("AdditionalProperties")
          .untagged()
          .variant<0>("allowed")
          .variant<1>("schema")
          .doc("추가 객체 필드를 금지하거나 각 값에 적용할 스키마를 지정한다.")
          .build();
  return d;
}

// Keys follow the spelling of JSON Schema, so `unique_items` is written `uniqueItems` and `enum_`,
// renamed because `enum` is a C++ keyword, is written `enum`. Only `type` is req(). Because
// unknown keys are refused on reading, supporting another keyword such as `maxLength` takes both a
// new member and a new field line; until then a schema that uses it is rejected rather than having
// the limit ignored.
const TypeDesc& qv_describe(const StorageValueSchema*) {
  // Nothing that runs while this static is being initialised may call this same overload again,
  // since re-entering such an initialisation is undefined behaviour. Keep that in mind for
  // schemas, which can contain further schemas.
  static const TypeDesc d = Record<StorageValueSchema>("StorageValueSchema")
                                .field<&StorageValueSchema::type>("type", req())
                                .field<&StorageValueSchema::properties>("properties", opt())
                                .field<&StorageValueSchema::required>("required", opt())
                                .field<&StorageValueSchema::additional_properties>("additionalProperties", opt())
                                .field<&StorageValueSchema::items>("items", opt())
                                .field<&StorageValueSchema::enum_>("enum", opt())
                                .field<&StorageValueSchema::unique_items>("uniqueItems", opt())
                                .field<&StorageValueSchema::min_length>("minLength", opt())
                                .doc("storage 값 검사가 지원하는 JSON Schema 부분집합. 읽을 때 알 수 없는 키는 거부한다.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageChoices*) {
  // Choices are either written out as a list or supplied through a binding. No tag says which, so
  // the two forms must stay distinguishable by shape.
  static const TypeDesc d =
      Union<StorageChoices>("StorageChoices").untagged().variant<0>("list").variant<1>("binding").build();
  return d;
}

const TypeDesc& qv_describe(const StorageChoiceObject*) {
  // `label` is opt(), so an object that holds nothing but `value` is accepted as a choice.
  static const TypeDesc d = Record<StorageChoiceObject>("StorageChoiceObject")
                                .field<&StorageChoiceObject::value>("value", req())
                                .field<&StorageChoiceObject::label>("label", opt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageChoice*) {
  // An entry of the list can be the bare value or an object that adds a label, for instance "dark"
  // or {"value": "dark", "label": "Dark"}.
  static const TypeDesc d =
      Union<StorageChoice>("StorageChoice").untagged().variant<0>("value").variant<1>("choice").build();
  return d;
}

// What `default` may hold depends on `kind`: a JSON value for a JSON entry, a string for a
// Markdown one. That link is stated in text only, as a field option sees one field at a time. In
// `key`, `notes/{workspace_id}` becomes `notes/w1` for workspace w1, and no other placeholder is
// replaced.
const TypeDesc& qv_describe(const StorageEntryDecl*) {
  // `choices` is the one field here with opt_keep_null(), unlike `schema`, `description` and
  // `agent_context`, which use opt(). Keep the difference when editing, because the two options
  // are not interchangeable for a null.
  static const TypeDesc d =
      Record<StorageEntryDecl>("StorageEntryDecl")
          .field<&StorageEntryDecl::id>("id", req())
          .field<&StorageEntryDecl::key>("key", req("계정 × 앱 bucket 안의 키. 유일한 치환자는 `{workspace_id}`다."))
          .field<&StorageEntryDecl::collection>("collection", dflt_omit_false())
          .field<&StorageEntryDecl::kind>("kind", req())
          .field<&StorageEntryDecl::schema>("schema", opt())
          .field<&StorageEntryDecl::default_>("default", req("JSON 값 또는 UTF-8 Markdown 문자열."))
          .field<&StorageEntryDecl::label>("label", req())
          .field<&StorageEntryDecl::description>("description", opt())
          .field<&StorageEntryDecl::presentation>("presentation", req())
          .field<&StorageEntryDecl::choices>("choices", opt_keep_null())
          .field<&StorageEntryDecl::agent_context>("agent_context", opt())
          .doc("앱 정의의 저장 항목. JSON 항목은 제한된 JSON Schema와 JSON 기본값을, md 항목은 문자열 기본값을 가진다.\n"
               "`collection` 항목은 선언 키 아래의 문서를 동적으로 관리한다.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const StorageDecl*) {
  // The list sits inside an object under `entries` rather than being the value itself, so further
  // keys can be added beside it without changing the form of existing declarations.
  static const TypeDesc d = Record<StorageDecl>("StorageDecl")
                                .field<&StorageDecl::entries>("entries", req())
                                .doc("앱 정의가 저장소에 선언하는 항목 모음.")
                                .build();
  return d;
}

// ---- worker -------------------------------------------------------------------------------

const TypeDesc& qv_describe(const WorkerScheduleDecl*) {
  // `enabled_entry` is req() here but opt() for a webhook, so a schedule has to name the storage
  // entry that switches it on. `jitter_secs` can be left out.
  static const TypeDesc d = Record<WorkerScheduleDecl>("WorkerScheduleDecl")
                                .field<&WorkerScheduleDecl::interval_secs>("interval_secs", req())
                                .field<&WorkerScheduleDecl::jitter_secs>("jitter_secs", opt())
                                .field<&WorkerScheduleDecl::enabled_entry>("enabled_entry", req())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WorkerWebhookDecl*) {
  // Both fields are references, not values: one names a storage entry that turns the webhook on,
  // the other the worker secret that holds the call token. Without a token secret calls are
  // refused, so leaving it out does not open the webhook to everyone.
  static const TypeDesc d = Record<WorkerWebhookDecl>("WorkerWebhookDecl")
                                .field<&WorkerWebhookDecl::enabled_entry>("enabled_entry", opt("웹훅을 켜는 전역 불리언 저장 항목. 기본값은 false여야 한다."))
                                .field<&WorkerWebhookDecl::token_secret>("token_secret", dflt("호출 토큰을 담을 워커 시크릿. 반드시 지정하며 미설정 시 호출을 거부한다."))
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WorkerSecretDecl*) {
  // Only an id and a description are described, so the value of a secret has no place in an app
  // definition.
  static const TypeDesc d = Record<WorkerSecretDecl>("WorkerSecretDecl")
                                .field<&WorkerSecretDecl::id>("id", req())
                                .field<&WorkerSecretDecl::description>("description", opt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WorkerDecl*) {
  // Only `runtime` and `code` are req(), so a worker with neither schedule nor webhook is a
  // complete declaration. The four list fields use dflt_omit_empty(), which keeps empty lists out
  // of a definition that is written back.
  static const TypeDesc d = Record<WorkerDecl>("WorkerDecl")
                                .field<&WorkerDecl::runtime>("runtime", req())
                                .field<&WorkerDecl::code>("code", req())
                                .field<&WorkerDecl::timeout_secs>("timeout_secs", opt())
                                .field<&WorkerDecl::schedule>("schedule", opt())
                                .field<&WorkerDecl::webhook>("webhook", opt("외부 웹훅으로 워커를 실행하는 설정."))
                                .field<&WorkerDecl::calls>("calls", dflt_omit_empty("내부 호출을 허용할 다른 앱 id 목록."))
                                .field<&WorkerDecl::watch_entries>("watch_entries", dflt_omit_empty())
                                .field<&WorkerDecl::actions>("actions", dflt_omit_empty())
                                .field<&WorkerDecl::secrets>("secrets", dflt_omit_empty())
                                .build();
  return d;
}

// ---- assets, icon, streams ----------------------------------------------------------------------

const TypeDesc& qv_describe(const AssetDep*) {
  // The key for the asset is `id` here but `asset` in the icon reference below. The two records
  // look alike yet cannot stand in for each other.
  static const TypeDesc d = Record<AssetDep>("AssetDep")
                                .field<&AssetDep::id>("id", req())
                                .field<&AssetDep::version>("version", req())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppIconRef*) {
  // The asset is immutable, so a changed picture needs a reference to another version; the same
  // pair goes on meaning the same picture.
  static const TypeDesc d = Record<AppIconRef>("AppIconRef")
                                .field<&AppIconRef::asset>("asset", req())
                                .field<&AppIconRef::version>("version", req())
                                .doc("앱 아이콘이 가리키는 불변 자산.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StreamDecl*) {
  // The record has no name field: a watch refers to a stream by its name in the definition's
  // `streams`. `path` and `query` are fixed strings, so bindings cannot vary the address of a
  // stream from window to window.
  static const TypeDesc d = Record<StreamDecl>("StreamDecl")
                                .field<&StreamDecl::permission>("permission", req())
                                .field<&StreamDecl::path>("path", req())
                                .field<&StreamDecl::query>("query", dflt_omit_empty())
                                .doc("(계약 48판, 모듈 `connection` 4판) 앱 정의의 상류 SSE 스트림 하나. `permission`은\n읽기 가능한 connection 권한 id이고, 코어가 그 연결의 기기 로그인으로 `path`를 연다.\n`path`는 원천 요청과 같은 연결 `paths` 접두사 검사를 지나는 고정 문자열이며, `query`도 고정 문자열 맵이다.")
                                .build();
  return d;
}

// ---- client -------------------------------------------------------------------------------

const TypeDesc& qv_describe(const DeviceStorage*) {
  // The option on `scope` keeps a round trip stable. Reading {"prefixes": ["cache"]} gives scope
  // `app`, and writing it back leaves `scope` out again. If the default were written, the stored
  // text would gain "scope": "app", and the edition 18 check would treat it as a field the app had
  // set.
  static const TypeDesc d = Record<DeviceStorage>("DeviceStorage")
                                .field<&DeviceStorage::prefixes>("prefixes", req())
                                .field<&DeviceStorage::scope>("scope", dflt_omit_default("생략하면 `app`이다. 기본값은 다시 쓰지 않는다. 저장된 정의를 다시 읽을 때\n생략한 필드가 명시한 필드로 바뀌어 18판 검사에 걸리지 않게 한다."))
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ClientOutput*) {
  // The member is `default_` because `default` is a C++ keyword. It supplies what blocks read
  // before the client code first publishes the output.
  static const TypeDesc d =
      Record<ClientOutput>("ClientOutput").field<&ClientOutput::default_>("default", req()).build();
  return d;
}

// The name lists are what connect client code to the window. In the dice example a button sends
// {"client": "roll"}, `roll` is found in `actions` and its handler runs; the handler can publish
// `face`, which `outputs` declares, and blocks bound to {"client": "face"} show the new value. A
// name missing from its list breaks that chain, so a key renamed here must be renamed in the doc
// text as well.
const TypeDesc& qv_describe(const ClientDecl*) {
  // `channels` is the only field with dflt_omit_empty(), and its text ties it to block set edition
  // 18. A definition without channels therefore does not gain that newer key when it is written
  // back.
  static const TypeDesc d = Record<ClientDecl>("ClientDecl")
                                .field<&ClientDecl::runtime>("runtime", req())
                                .field<&ClientDecl::entry>("entry", req())
                                .field<&ClientDecl::inputs>("inputs", dflt())
                                .field<&ClientDecl::outputs>("outputs", dflt())
                                .field<&ClientDecl::channels>("channels", dflt_omit_empty("(블록 세트 18판, client 4판) `window.quorvellanta.chat.publish`가 보낼 수 있는 채널."))
                                .field<&ClientDecl::actions>("actions", dflt())
                                .field<&ClientDecl::commands>("commands", dflt())
                                .field<&ClientDecl::state_keys>("state_keys", dflt())
                                .field<&ClientDecl::storage_entries>("storage_entries", dflt())
                                .field<&ClientDecl::http_permissions>("http_permissions", opt())
                                .field<&ClientDecl::process_permissions>("process_permissions", opt())
                                .field<&ClientDecl::realtime_permissions>("realtime_permissions", opt())
                                .field<&ClientDecl::device_storage>("device_storage", opt())
                                .field<&ClientDecl::capabilities>("capabilities", opt())
                                .doc("창마다 격리된 프레임에서 도는 앱의 JavaScript. `entry`는 runtime `javascript`인 자산이고(assets에도 선언), 코드는 `window.quorvellanta`(아래 q)로 창과 말한다. 프레임 안 코드는 직접 네트워크에 닿지 못한다.\n- 창 상태: `q.getState(키?)`, `q.setState(키, 값)` 또는 `q.setState({ 키: 값 })`(`state_keys`에 선언한 키만 쓴다), `q.onStateChange(함수)`.\n- 저장소: `q.getStorage(항목)`과 `q.setStorage(항목, 값)`은 promise다. `storage_entries`에 선언한 고정 항목만 받고 그 밖은 거절한다. 한 창의 쓰기는 차례로 간다. 다른 쪽(다른 창, 에이전트, 워커)이 먼저 바꾼 항목에 쓰면 id `STORAGE_ITEM_WRITE_CONFLICT`, code `conflict`인 오류로 거절되고, 바뀐 값은 `q.onStorageChange(항목, 함수, 오류 함수?)`로 온다.\n- 동작: 블록 이벤트의 `{ \"client\": \"이름\", \"args\": 값 }`은 `actions`에 선언한 이름이면 `q.handle(이름, 함수)`의 함수를 부른다. 함수는 `{ event, args, modifiers }`를 받고(목록이나 반복 항목 안이면 `item`, `parent_item`, `key`, `index`도), 던지거나 거절한 promise는 창에 알림으로 보인다. 폴더 고르기 `q.files.pick_folder(권한)`와 저장 창 `q.files.save_prompt({ suggested_name, mime })`는 동작이 도는 동안에만 된다. `commands`의 동작은 `q.command(이름, 값)`으로 부른다.\n- 내보내기: `q.publish({ 키: 값 })`은 `outputs`에 선언한 키의 값을 바꾸고, 블록은 `{ \"client\": \"키\" }` 바인딩으로 읽는다. 처음 값은 outputs의 `default`다.\n- 표면: canvas 블록의 `surface` 이름으로 `q.surfaces.on(이름, 함수)`. 함수는 `{ canvas, cssWidth, cssHeight, dpr, visible, resize }`를 받는다. `canvas`는 OffscreenCanvas이고 크기는 코드가 정한다(`canvas.width = Math.round(cssWidth * dpr)`). 블록 크기가 바뀌면 cssWidth, cssHeight, dpr가 새 값이 되고 `resize.addEventListener(\"resize\", 함수)`가 불린다. 그린 것은 모아서 블록에 보인다.\n- 생애: `q.onLifecycle(함수)`는 `{ phase, visible, focused, viewport }`를 받는다. phase는 `ready`, `change`, `closing`이고, closing을 받고 하는 저장소 쓰기는 창이 닫히기 전에 마친다.\n- 그 밖: `q.inputs`와 `q.onInputs(함수)`(`inputs` 바인딩의 값), `q.notice(글)`, `q.http.read`와 `q.http.request`(`http_permissions`), `q.files`(파일 권한), `q.blobs`(`device_storage`), `q.process`(`process_permissions`), `q.connection.webSocketConstructor(권한)`(`realtime_permissions`), `q.chat.publish`(`channels`), 그리고 `capabilities`로 켜는 `q.host.share`, `q.host.keep_awake`, `q.host.instructions`, `q.context`, `q.onMessage`.\n예: `{ \"runtime\": \"javascript\", \"entry\": { \"id\": \"dice-client\", \"version\": 1 }, \"actions\": [\"roll\"], \"outputs\": { \"face\": { \"default\": \"아직 굴리지 않았습니다\" } }, \"storage_entries\": [\"rolls\"] }`와 블록 `{ \"type\": \"canvas\", \"surface\": \"dice\" }`, 단추의 `{ \"client\": \"roll\" }`. 올릴 수 있는 전체 앱과 코드는 지침의 client 예에 있다.")
                                .build();
  return d;
}

// ---- shared parts of data sources -----------------------------------------------------------------

const TypeDesc& qv_describe(const PageDecl*) {
  // `param` and `next` are both req() because paging needs the pair: one for the request
  // parameter, one for finding the next page in the response.
  static const TypeDesc d = Record<PageDecl>("PageDecl")
                                .field<&PageDecl::param>("param", req())
                                .field<&PageDecl::next>("next", req())
                                .field<&PageDecl::items>("items", dflt())
                                .doc("요청 원천의 다음 쪽과 응답 항목의 위치.")
                                .build();
  return d;
}

// Entries of `where` must all match. With {"kind": "edit", "room": null}, data {"kind": "edit",
// "room": 7} matches, since null accepts any room, while {"kind": "view", "room": 7} does not.
// Leaving `where` out is different from giving one: a notification whose data is not JSON can
// match only a rule without it.
const TypeDesc& qv_describe(const WatchRule*) {
  static const TypeDesc d = Record<WatchRule>("WatchRule")
                                .field<&WatchRule::event>("event", req("SSE `event:` 이름. 이름 없는 프레임은 `message`다."))
                                .field<&WatchRule::where>("where", opt())
                                .doc("알림 하나와 맞출 규칙. SSE `event:` 이름이 `event`와 같고, `where`의 칸마다 알림 `data:`를 JSON으로 읽은\n최상위 값이 바인딩 값과 같으면 맞는다. 바인딩 값이 null이면 그 칸은 무엇이든 맞는다. `where`가 없으면\n이름만 본다. 알림 `data:`가 JSON이 아니면 `where`가 있는 규칙은 맞지 않는다.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const WatchDecl*) {
  // Rules in `on` are alternatives, so one match is enough, unlike the entries inside a single
  // `where`. The 2 second default and the 1 second minimum of `coalesce_secs` appear only in its
  // text; opt() is given no number, so whoever uses the value has to apply them. With the default,
  // three matching notifications inside one 2 second window lead to a single refetch.
  static const TypeDesc d = Record<WatchDecl>("WatchDecl")
                                .field<&WatchDecl::stream>("stream", req("앱 정의 `streams`의 스트림 이름."))
                                .field<&WatchDecl::on>("on", req("알림 하나와 맞출 규칙. 하나 이상이어야 하고, 하나라도 맞으면 다시 받는다."))
                                .field<&WatchDecl::coalesce_secs>("coalesce_secs", opt("알림을 한 번으로 합치는 창(초). 기본 2초, 1초보다 짧게 둘 수 없다."))
                                .doc("요청 원천의 `watch`. 스트림의 어떤 알림이 오면 그 원천을 다시 받는다. 알림 내용으로 값을 고쳐 쓰지 않는다.")
                                .build();
  return d;
}

// ---- badge --------------------------------------------------------------------------------

const TypeDesc& qv_describe(const AppBadge*) {
  // The names `count` and `expr` label the alternatives and are not keys in the JSON, because the
  // union is untagged. A badge is therefore written as the bare value of one of them.
  static const TypeDesc d = Union<AppBadge>("AppBadge").untagged().variant<0>("count").variant<1>("expr").build();
  return d;
}

}  // namespace qv::def
