// Descriptions of actions, action records and their specifications.
#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/nested_read.h"
#include "contract/definition/actions.h"
#include "contract/definition/box_codec.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

// Defaulted outside the class, these take the noexcept of the header as a promise: a move that did
// throw would end the program. The promise also lets the vector of steps inside Actions move its
// elements when it grows instead of copying them. A default Action holds the first alternative, a
// SetStateAction with an empty key.
Action::Action() = default;
Action::Action(const Action&) = default;
Action::Action(Action&&) noexcept = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept = default;
Action::~Action() = default;
bool operator==(const Action& a, const Action& b) {
  // The casts pick the comparison of std::variant; a plain `a == b` would select this same
  // operator and recurse without end. Steps of different kinds are unequal even with equal
  // payloads, such as shell.open and shell.add_shortcut on the same app_id.
  return static_cast<const Action::Variant&>(a) == static_cast<const Action::Variant&>(b);
}

// A default Actions is alternative 0, a SetState with an empty key, so kind() gives One; it is not
// an empty list.
Actions::Actions() = default;
Actions::Actions(const Actions&) = default;
Actions::Actions(Actions&&) noexcept = default;
Actions& Actions::operator=(const Actions&) = default;
Actions& Actions::operator=(Actions&&) noexcept = default;
Actions::~Actions() = default;
bool operator==(const Actions& a, const Actions& b) {
  // The casts avoid self-recursion here too. Two lists are equal when they have the same length
  // and equal steps in the same order, each pair compared by the operator of Action above.
  return static_cast<const Actions::Variant&>(a) == static_cast<const Actions::Variant&>(b);
}

using codec::Record;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

// ---- specifications ---------------------------------------------------------------------------

const TypeDesc& qv_describe(const StringOrStateRef*) {
  // The pointer parameter only selects the overload and is never read, so a null pointer will do.
  // The description is built on the first call, under the thread-safe initialization of local
  // statics, and later calls return the same object. The other qv_describe overloads here work the
  // same way.
  static const TypeDesc d =
      Union<StringOrStateRef>("StringOrStateRef")
          .untagged()
          .variant<0>("text")
          .variant<1>("state")
          .doc("문서 모음 주소의 고정 이름 또는 창 상태 참조.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const CallSpec*) {
  // `method` is marked req() although the struct starts it at Get, so that default matters to
  // specs built in C++, not to ones read from JSON.
  static const TypeDesc d = Record<CallSpec>("CallSpec")
                                .field<&CallSpec::permission>("permission", req())
                                .field<&CallSpec::method>("method", req())
                                .field<&CallSpec::path>("path", req())
                                .field<&CallSpec::query>("query", dflt_omit_empty())
                                .field<&CallSpec::body>("body", opt())
                                .doc("모듈 부르기. `permission`은 연결, 공개 HTTPS 또는 기기 성능 권한이고, GET이 아니면 쓰기가 허용돼야 한다.\n`body`는 JSON으로 보낸다.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SetStorageSpec*) {
  // `doc` and `value` treat null differently, so their options must not be swapped: {"entry": "e",
  // "value": null} stores null, {"entry": "e"} stores the event's value, and a null `doc` is the
  // same as none.
  static const TypeDesc d =
      Record<SetStorageSpec>("SetStorageSpec")
          .field<&SetStorageSpec::entry>("entry", req())
          .field<&SetStorageSpec::doc>("doc", opt())
          .field<&SetStorageSpec::value>("value", opt_keep_null("빠졌으면 `$event`, 적혀 있으면 null도 값이다."))
          .doc("저장소 쓰기 규칙. 문서 모음 항목은 `doc`으로 대상을 지정하고 고정 항목은 생략한다.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const WorkerCallSpec*) {
  static const TypeDesc d = Record<WorkerCallSpec>("WorkerCallSpec")
                                .field<&WorkerCallSpec::action>("action", req())
                                .field<&WorkerCallSpec::args>("args", opt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreAllowServerSpec*) {
  static const TypeDesc d = Record<StoreAllowServerSpec>("StoreAllowServerSpec")
                                .field<&StoreAllowServerSpec::permission>("permission", req())
                                .field<&StoreAllowServerSpec::server>("server", req())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreInstallSpec*) {
  // `permission` is plain text fixed in the definition, while server, id and release are bindings.
  // An absent `replace` means false.
  static const TypeDesc d = Record<StoreInstallSpec>("StoreInstallSpec")
                                .field<&StoreInstallSpec::permission>("permission", req())
                                .field<&StoreInstallSpec::server>("server", req())
                                .field<&StoreInstallSpec::id>("id", req())
                                .field<&StoreInstallSpec::release>("release", req())
                                .field<&StoreInstallSpec::replace>("replace", dflt_omit_false("명시적 스토어 판 전환 요청. 생략은 false이며 store 모듈 4판부터다."))
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreRemoveSpec*) {
  static const TypeDesc d = Record<StoreRemoveSpec>("StoreRemoveSpec")
                                .field<&StoreRemoveSpec::permission>("permission", req())
                                .field<&StoreRemoveSpec::id>("id", req())
                                .field<&StoreRemoveSpec::allow_custom>("allow_custom", dflt_omit_false("출처 없는 앱(커스텀 앱)을 이 기기에서 지우는 요청. 생략은 false이며 store 모듈 4판부터다."))
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ShellAppSpec*) {
  static const TypeDesc d = Record<ShellAppSpec>("ShellAppSpec")
                                .field<&ShellAppSpec::app_id>("app_id", req())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ShellImportSpec*) {
  // With no fields and strict reading, {} is the object form to write; an object with a key in it
  // is refused.
  static const TypeDesc d = Record<ShellImportSpec>("ShellImportSpec").build();
  return d;
}

const TypeDesc& qv_describe(const FileAccept*) {
  static const TypeDesc d = Record<FileAccept>("FileAccept")
                                .field<&FileAccept::mime>("mime", req())
                                .field<&FileAccept::extensions>("extensions", dflt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const PickFilesSpec*) {
  // AppDefinition::file_drop holds this same record, so a change to these fields also changes that
  // section of the app definition.
  static const TypeDesc d = Record<PickFilesSpec>("PickFilesSpec")
                                .field<&PickFilesSpec::accept>("accept", req())
                                .field<&PickFilesSpec::multiple>("multiple", dflt())
                                .field<&PickFilesSpec::client>("client", req())
                                .doc("파일 고르기: `accept`의 종류 가운데서 사람이 고른 파일(multiple이면 여럿)을 `client`에 적은 client 동작이 받는다.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SaveFileSpec*) {
  static const TypeDesc d = Record<SaveFileSpec>("SaveFileSpec")
                                .field<&SaveFileSpec::suggested_name>("suggested_name", req())
                                .field<&SaveFileSpec::mime>("mime", req())
                                .field<&SaveFileSpec::client>("client", req())
                                .build();
  return d;
}

// ---- action records ---------------------------------------------------------------------------

const TypeDesc& qv_describe(const SetState*) {
  // Being strict, this record refuses {"set_state": "k", "value": 1}. A write with its own value
  // therefore has to be a step in a list, where SetStateAction reads it.
  static const TypeDesc d = Record<SetState>("SetState")
                                .field<&SetState::set_state>("set_state", req())
                                .doc("블록 이벤트의 값을 창 상태 키 하나에 쓴다. 예: `{ \"set_state\": \"current_file\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SetStateAction*) {
  // opt_keep_null keeps "absent" apart from "null": {"set_state": "k"} writes the event's value,
  // {"set_state": "k", "value": null} clears the key. With plain opt() the second would turn into
  // the first.
  static const TypeDesc d = Record<SetStateAction>("SetStateAction")
                                .field<&SetStateAction::set_state>("set_state", req())
                                .field<&SetStateAction::value>("value", opt_keep_null("빼면 값이 없고, 적으면 null이라도 리터럴 바인딩 null이다."))
                                .doc("창 상태 키 하나에 값을 쓴다. `value`를 빼면 `$event`를 쓴다. `\"value\": null`은 null을 쓴다(상태 비우기).\n예: `{ \"set_state\": \"file\", \"value\": { \"expr\": \"$item.file\" } }`, `{ \"set_state\": \"conversation\", \"value\": null }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const RefreshAction*) {
  // `wait` stays optional instead of defaulting to a bool; absent means waiting for the sources,
  // and only an explicit false lets the next step go on at once. An empty `refresh` array stands
  // for all sources, not for none.
  static const TypeDesc d = Record<RefreshAction>("RefreshAction")
                                .field<&RefreshAction::refresh>("refresh", req())
                                .field<&RefreshAction::wait>("wait", opt())
                                .doc("원천을 다시 받는다. 빈 배열이면 모든 원천이다. 기본은 받기를 마칠 때까지 기다린다(실패해도 동작은 이어 간다).\n`wait`가 `false`이면 받기를 시작만 하고 다음 단계와 동작 응답이 그 원천을 기다리지 않는다(블록 세트 69판).")
                                .build();
  return d;
}

namespace {

// A record of one action key whose value is `M`.
template <class T, auto M>
TypeDesc one_key(const char* name, const char* key, const char* doc = "") {
  // The key is passed apart from the member because dotted keys such as "store.install" cannot be
  // C++ names; those records call the member `spec`. The result is returned by value so that
  // fields_record can still change it before it is stored as const.
  return Record<T>(name).template field<M>(key, req()).doc(doc).build();
}

// The four actions whose records report themselves as "Fields".
template <class T, auto M>
TypeDesc fields_record(const char* name, const char* key, const char* doc = "") {
  // The two texts are replaced after the build, while `name` stays the record's own. "1 element"
  // holds because one_key adds exactly one field. The same four records are the ones that
  // read_actions and read_action accept only as objects, so a new user of this helper in a union
  // needs its bit in the mask there.
  TypeDesc d = one_key<T, M>(name, key, doc);
  d.expecting = "struct Fields";
  d.length_text = "struct Fields with 1 element";
  return d;
}

}  // namespace

const TypeDesc& qv_describe(const CallAction*) {
  // The response body is dropped, so a list that needs the changed data puts a refresh step after
  // the call. A response outside 2xx fails the step, and since a list stops at its first failure,
  // that refresh then does not run.
  static const TypeDesc d = one_key<CallAction, &CallAction::call>("CallAction", "call", "연결을 부른다. 응답이 2xx가 아니면 실패다. 응답 본문은 쓰지 않는다(바뀐 것은 `refresh`로 다시 받는다).");
  return d;
}
const TypeDesc& qv_describe(const SetStorageAction*) {
  static const TypeDesc d = one_key<SetStorageAction, &SetStorageAction::set_storage>("SetStorageAction", "set_storage", "저장소 항목 하나에 값을 쓴다. 예: `{ \"set_storage\": { \"entry\": \"selection\", \"value\": { \"expr\": \"$event\" } } }`.");
  return d;
}
const TypeDesc& qv_describe(const WorkerAction*) {
  static const TypeDesc d = one_key<WorkerAction, &WorkerAction::worker>("WorkerAction", "worker", "서버 워커의 선언된 동작을 호출한다.");
  return d;
}
const TypeDesc& qv_describe(const StoreAllowServerAction*) {
  static const TypeDesc d =
      one_key<StoreAllowServerAction, &StoreAllowServerAction::spec>("StoreAllowServerAction", "store.allow_server");
  return d;
}
const TypeDesc& qv_describe(const StoreInstallAction*) {
  static const TypeDesc d = one_key<StoreInstallAction, &StoreInstallAction::spec>("StoreInstallAction", "store.install");
  return d;
}
const TypeDesc& qv_describe(const StoreRemoveAction*) {
  static const TypeDesc d = one_key<StoreRemoveAction, &StoreRemoveAction::spec>("StoreRemoveAction", "store.remove");
  return d;
}
const TypeDesc& qv_describe(const ShellOpenAction*) {
  static const TypeDesc d = one_key<ShellOpenAction, &ShellOpenAction::spec>("ShellOpenAction", "shell.open");
  return d;
}
const TypeDesc& qv_describe(const ShellAddShortcutAction*) {
  // The payload has the same shape as that of shell.open, {"app_id": ...}; only the outer key
  // tells the two apart, and separate record types keep them distinct inside the variant.
  static const TypeDesc d =
      one_key<ShellAddShortcutAction, &ShellAddShortcutAction::spec>("ShellAddShortcutAction", "shell.add_shortcut");
  return d;
}
const TypeDesc& qv_describe(const ShellImportAction*) {
  // The key is required and so is its value: the action is written {"shell.import_app": {}}.
  static const TypeDesc d = one_key<ShellImportAction, &ShellImportAction::spec>("ShellImportAction", "shell.import_app", "앱 정의 파일 하나를 골라 이 기기에 가져온다. 인자가 없다.");
  return d;
}

const TypeDesc& qv_describe(const ClientAction*) {
  // This record is alternative 1 of Actions and 11 of Action, so one description serves both the
  // bare form and a step in a list.
  static const TypeDesc d = Record<ClientAction>("ClientAction")
                                .field<&ClientAction::client>("client", req())
                                .field<&ClientAction::args>("args", opt())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const PickFilesAction*) {
  static const TypeDesc d = fields_record<PickFilesAction, &PickFilesAction::pick_files>("PickFilesAction", "pick_files");
  return d;
}
const TypeDesc& qv_describe(const SaveFileAction*) {
  static const TypeDesc d = fields_record<SaveFileAction, &SaveFileAction::save_file>("SaveFileAction", "save_file");
  return d;
}
const TypeDesc& qv_describe(const CopyTextAction*) {
  static const TypeDesc d = fields_record<CopyTextAction, &CopyTextAction::copy_text>(
      "CopyTextAction", "copy_text", "바인딩이 낸 글을 이 기기의 클립보드에 쓴다. 단독으로 쓴다.");
  return d;
}
const TypeDesc& qv_describe(const OpenUrlAction*) {
  // Only Actions has this alternative. [{"open_url": "u"}] fails as a list, since no step has that
  // key, and the array is not tried as a positional link either.
  static const TypeDesc d = fields_record<OpenUrlAction, &OpenUrlAction::open_url>(
      "OpenUrlAction", "open_url", "(블록 세트 36판) 바인딩이 낸 공개 HTTPS 주소를 기본 브라우저로 연다.");
  return d;
}

// ---- unions -----------------------------------------------------------------------------------

namespace {

// The alternatives of an action union in their order, except that the records read as "Fields" (the
// file dialogs, the link and the clipboard) are taken only in their object form: an array is never
// one of them, so a mistyped nested list or a bare dialog record in a list is refused instead of
// being read as a positional dialog, link or copy. `objects_only` holds one bit per such alternative,
// `list` is the alternative that is a list of steps (never an object), -1 when there is none.
bool read_action_union(codec::Source& src, void* obj, const TypeDesc& d, std::uint64_t objects_only, int list,
                       const char* mismatch) {
  // Declared at function level because `c` may refer to it through the whole loop. Several
  // alternatives may have to read the same value, so it must be held, not consumed by the first
  // attempt.
  codec::Content held;
  const codec::Content* in_place = src.take_in_place();  // a tree is read in place, text is buffered
  // A failure to buffer returns at once, without the mismatch message, since no alternative has
  // been tried yet.
  if (!in_place && !src.buffer(held)) return false;
  const codec::Content& c = in_place ? *in_place : held;
  const bool object = c.is_object();
  // A non-empty object's first key names the records that may read it; the others would refuse it
  // at that key.
  const bool by_first_key = object && !c.empty();
  // Bits of `tries` follow the position in d.variants, while `objects_only` follows `v.alt`.
  // Arrays, scalars and {} have no first key, so they start with all bits set. The 64-bit masks
  // limit a union to 64 alternatives; the two here have 7 and 15.
  const std::uint64_t tries =
      by_first_key ? codec::untagged_candidates(d, c.members()[0].key()) : ~std::uint64_t{0};
  // The first alternative that reads the value wins, so the order of the variants decides between
  // forms that overlap.
  for (std::size_t i = 0; i < d.variants.size(); ++i) {
    if (((tries >> i) & 1u) == 0) continue;
    const auto& v = d.variants[i];
    // Take [{"set_state": "a"}] read as Actions: SetState and ClientAction want a text as first
    // element and fail, 2 and 3 are skipped here, and 4 reads it as a list of one step.
    if (!object && ((objects_only >> v.alt) & 1u) != 0) continue;
    // The cast makes the comparison signed, so a `list` of -1 matches no alternative.
    if (object && static_cast<int>(v.alt) == list) continue;
    // This check stands in for the first-key filter, so it runs only for values that filter could
    // not narrow.
    if (!by_first_key && codec::untagged_variant_refuses(d, i, c)) continue;
    // The former state is saved and put back rather than set to false: steps are read from within
    // an attempt at the list, where quiet may already be on and has to stay on.
    const bool was_quiet = src.quiet();
    src.set_quiet(true);
    const bool ok = in_place ? codec::read_content_in_place(src, c, v.read, obj) : codec::read_content_ref(src, c, v.read, obj);
    src.set_quiet(was_quiet);
    if (ok) return true;
  }
  // Quiet is back to its former state here, so the caller gets this one message for the whole
  // union, not the reason each alternative failed.
  return src.fail(mismatch);
}

// The 64-bit one keeps shifts past 31 valid; `alt` must stay below 64.
constexpr std::uint64_t bit(unsigned alt) { return std::uint64_t{1} << alt; }

// Actions: pick_files (2), save_file (3), open_url (5) and copy_text (6) only as objects; 4 is the list.
bool read_actions(codec::Source& src, void* obj) {
  // The description is fetched when a value is read, not while it is being built; asking for it
  // during its own static initialization would re-enter that initialization. The mask is 4 + 8 +
  // 32 + 64 = 108. Its bits and the 4 for the list are positions in the variant, so reordering
  // Actions means changing them too.
  return read_action_union(src, obj, qv_describe(static_cast<const Actions*>(nullptr)), bit(2) | bit(3) | bit(5) | bit(6),
                           4, "data did not match any variant of untagged enum Actions");
}

// Action, one step of a list: pick_files (12), save_file (13) and copy_text (14) only as objects.
bool read_action(codec::Source& src, void* obj) {
  // The mask is 4096 + 8192 + 16384 = 28672. With -1 no alternative counts as a list, and since
  // Action has none, a list nested in a list is refused.
  return read_action_union(src, obj, qv_describe(static_cast<const Action*>(nullptr)), bit(12) | bit(13) | bit(14), -1,
                           "data did not match any variant of untagged enum Action");
}

}  // namespace

const TypeDesc& qv_describe(const Action*) {
  // Each index is the position in the std::variant of the header, so a new alternative placed
  // before 12 shifts the bits used in read_action. The custom reader handles reading; the labels
  // here are not what selects a step.
  static const TypeDesc d = Union<Action>("Action")
                                .untagged()
                                .variant<0>("set_state")
                                .variant<1>("refresh")
                                .variant<2>("call")
                                .variant<3>("set_storage")
                                .variant<4>("worker")
                                .variant<5>("store.allow_server")
                                .variant<6>("store.install")
                                .variant<7>("store.remove")
                                .variant<8>("shell.open")
                                .variant<9>("shell.add_shortcut")
                                .variant<10>("shell.import_app")
                                .variant<11>("client")
                                .variant<12>("pick_files")
                                .variant<13>("save_file")
                                .variant<14>("copy_text")
                                .reader(&read_action)
                                .doc("동작 하나.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Actions*) {
  // These indexes must agree with three other places: the std::variant, the Kind enum, which
  // kind() gets by casting index(), and the numbers in read_actions. Index 4, for example, is the
  // vector of steps, Kind::Many and the `list` argument. A list runs in order and stops at the
  // first failure, keeping state already written.
  static const TypeDesc d = Union<Actions>("Actions")
                                .untagged()
                                .variant<0>("set_state")
                                .variant<1>("client")
                                .variant<2>("pick_files")
                                .variant<3>("save_file")
                                .variant<4>("steps")
                                .variant<5>("open_url")
                                .variant<6>("copy_text")
                                .reader(&read_actions)
                                .doc("블록 이벤트에 거는 동작. 상태 키 하나에 이벤트 값을 쓰는 짧은 꼴(`{ \"set_state\": \"키\" }`)이나 동작 목록이다.\n목록은 코어가 순서대로 실행하고, 하나가 실패하면 거기서 멈춘다(앞에서 쓴 상태는 그대로 둔다).")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const GroupAction*) {
  // `on_click` is a full Actions, so a group action may be the short set_state form, a single
  // dialog, link or copy, or a list of steps. All three fields are required.
  static const TypeDesc d = Record<GroupAction>("GroupAction")
                                .field<&GroupAction::key>("key", req())
                                .field<&GroupAction::label>("label", req())
                                .field<&GroupAction::on_click>("on_click", req())
                                .doc("묶음 자료가 고를 수 있는 앱 정의의 동작 자리.")
                                .build();
  return d;
}

}  // namespace qv::def
