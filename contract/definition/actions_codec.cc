// Descriptions of actions, action records and their specifications.
#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/nested_read.h"
#include "contract/definition/actions.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

Action::Action() = default;
Action::Action(const Action&) = default;
Action::Action(Action&&) noexcept = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept = default;
Action::~Action() = default;
bool operator==(const Action& a, const Action& b) {
  return static_cast<const Action::Variant&>(a) == static_cast<const Action::Variant&>(b);
}

Actions::Actions() = default;
Actions::Actions(const Actions&) = default;
Actions::Actions(Actions&&) noexcept = default;
Actions& Actions::operator=(const Actions&) = default;
Actions& Actions::operator=(Actions&&) noexcept = default;
Actions::~Actions() = default;
bool operator==(const Actions& a, const Actions& b) {
  return static_cast<const Actions::Variant&>(a) == static_cast<const Actions::Variant&>(b);
}

using codec::Record;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

// ---- specifications ---------------------------------------------------------------------------

const TypeDesc& qv_describe(const StringOrStateRef*) {
  static const TypeDesc d =
      Union<StringOrStateRef>("StringOrStateRef").untagged().variant<0>("text").variant<1>("state").build();
  return d;
}

const TypeDesc& qv_describe(const CallSpec*) {
  static const TypeDesc d = Record<CallSpec>("CallSpec")
                                .field<&CallSpec::permission>("permission", req("Id of a declared permission."))
                                .field<&CallSpec::method>("method", req())
                                .field<&CallSpec::path>("path", req())
                                .field<&CallSpec::query>("query", dflt_omit_empty("Query parameters."))
                                .field<&CallSpec::body>("body", opt("Request body, sent as JSON."))
                                .doc("A call of a module the app holds a permission for.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SetStorageSpec*) {
  static const TypeDesc d =
      Record<SetStorageSpec>("SetStorageSpec")
          .field<&SetStorageSpec::entry>("entry", req("Id of a declared storage entry."))
          .field<&SetStorageSpec::doc>("doc", opt("The document of a collection entry."))
          .field<&SetStorageSpec::value>("value", opt_keep_null("The value to write; absent: the event's value."))
          .doc("A write of one value into a storage entry.")
          .build();
  return d;
}

const TypeDesc& qv_describe(const WorkerCallSpec*) {
  static const TypeDesc d = Record<WorkerCallSpec>("WorkerCallSpec")
                                .field<&WorkerCallSpec::action>("action", req("A declared worker action."))
                                .field<&WorkerCallSpec::args>("args", opt())
                                .doc("A call of an action of the app's worker.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreAllowServerSpec*) {
  static const TypeDesc d = Record<StoreAllowServerSpec>("StoreAllowServerSpec")
                                .field<&StoreAllowServerSpec::permission>("permission", req())
                                .field<&StoreAllowServerSpec::server>("server", req())
                                .doc("Allowing a store server on this device.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreInstallSpec*) {
  static const TypeDesc d = Record<StoreInstallSpec>("StoreInstallSpec")
                                .field<&StoreInstallSpec::permission>("permission", req())
                                .field<&StoreInstallSpec::server>("server", req())
                                .field<&StoreInstallSpec::id>("id", req())
                                .field<&StoreInstallSpec::release>("release", req())
                                .field<&StoreInstallSpec::replace>("replace", dflt_omit_false())
                                .doc("Installation of an app from a store server.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StoreRemoveSpec*) {
  static const TypeDesc d = Record<StoreRemoveSpec>("StoreRemoveSpec")
                                .field<&StoreRemoveSpec::permission>("permission", req())
                                .field<&StoreRemoveSpec::id>("id", req())
                                .field<&StoreRemoveSpec::allow_custom>("allow_custom", dflt_omit_false())
                                .doc("Removal of an installed app from this device.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ShellAppSpec*) {
  static const TypeDesc d = Record<ShellAppSpec>("ShellAppSpec")
                                .field<&ShellAppSpec::app_id>("app_id", req())
                                .doc("The app to open, or to put a desktop shortcut for.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ShellImportSpec*) {
  static const TypeDesc d = Record<ShellImportSpec>("ShellImportSpec").doc("No arguments.").build();
  return d;
}

const TypeDesc& qv_describe(const FileAccept*) {
  static const TypeDesc d = Record<FileAccept>("FileAccept")
                                .field<&FileAccept::mime>("mime", req("A MIME type or type pattern."))
                                .field<&FileAccept::extensions>("extensions", dflt("File name extensions."))
                                .doc("One accepted kind of file.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const PickFilesSpec*) {
  static const TypeDesc d = Record<PickFilesSpec>("PickFilesSpec")
                                .field<&PickFilesSpec::accept>("accept", req())
                                .field<&PickFilesSpec::multiple>("multiple", dflt())
                                .field<&PickFilesSpec::client>("client", req("The client action that receives the files."))
                                .doc("A file picking dialog whose result goes to a client action.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SaveFileSpec*) {
  static const TypeDesc d = Record<SaveFileSpec>("SaveFileSpec")
                                .field<&SaveFileSpec::suggested_name>("suggested_name", req())
                                .field<&SaveFileSpec::mime>("mime", req())
                                .field<&SaveFileSpec::client>("client", req("The client action that writes the file."))
                                .doc("A save dialog whose target goes to a client action.")
                                .build();
  return d;
}

// ---- action records ---------------------------------------------------------------------------

const TypeDesc& qv_describe(const SetState*) {
  static const TypeDesc d = Record<SetState>("SetState")
                                .field<&SetState::set_state>("set_state", req())
                                .doc("블록 이벤트의 값을 창 상태 키 하나에 쓴다. 예: `{ \"set_state\": \"current_file\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const SetStateAction*) {
  static const TypeDesc d = Record<SetStateAction>("SetStateAction")
                                .field<&SetStateAction::set_state>("set_state", req())
                                .field<&SetStateAction::value>("value", opt_keep_null())
                                .build();
  return d;
}

const TypeDesc& qv_describe(const RefreshAction*) {
  static const TypeDesc d = Record<RefreshAction>("RefreshAction")
                                .field<&RefreshAction::refresh>("refresh", req("Sources to fetch again; empty: all."))
                                .field<&RefreshAction::wait>("wait", opt())
                                .build();
  return d;
}

namespace {

// A record of one action key whose value is `M`.
template <class T, auto M>
TypeDesc one_key(const char* name, const char* key) {
  return Record<T>(name).template field<M>(key, req()).build();
}

// The four actions whose records report themselves as "Fields".
template <class T, auto M>
TypeDesc fields_record(const char* name, const char* key) {
  TypeDesc d = one_key<T, M>(name, key);
  d.expecting = "struct Fields";
  d.length_text = "struct Fields with 1 element";
  return d;
}

}  // namespace

const TypeDesc& qv_describe(const CallAction*) {
  static const TypeDesc d = one_key<CallAction, &CallAction::call>("CallAction", "call");
  return d;
}
const TypeDesc& qv_describe(const SetStorageAction*) {
  static const TypeDesc d = one_key<SetStorageAction, &SetStorageAction::set_storage>("SetStorageAction", "set_storage");
  return d;
}
const TypeDesc& qv_describe(const WorkerAction*) {
  static const TypeDesc d = one_key<WorkerAction, &WorkerAction::worker>("WorkerAction", "worker");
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
  static const TypeDesc d =
      one_key<ShellAddShortcutAction, &ShellAddShortcutAction::spec>("ShellAddShortcutAction", "shell.add_shortcut");
  return d;
}
const TypeDesc& qv_describe(const ShellImportAction*) {
  static const TypeDesc d = one_key<ShellImportAction, &ShellImportAction::spec>("ShellImportAction", "shell.import_app");
  return d;
}

const TypeDesc& qv_describe(const ClientAction*) {
  static const TypeDesc d = Record<ClientAction>("ClientAction")
                                .field<&ClientAction::client>("client", req("A client action of the window."))
                                .field<&ClientAction::args>("args", opt("Arguments, passed as they are."))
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
  static const TypeDesc d = fields_record<CopyTextAction, &CopyTextAction::copy_text>("CopyTextAction", "copy_text");
  return d;
}
const TypeDesc& qv_describe(const OpenUrlAction*) {
  static const TypeDesc d = fields_record<OpenUrlAction, &OpenUrlAction::open_url>("OpenUrlAction", "open_url");
  return d;
}

// ---- unions -----------------------------------------------------------------------------------

namespace {

// The alternatives in their order, except that the link and clipboard actions are taken only in
// their object form: a one-element list whose step does not read is refused, not taken as a
// positional open_url or copy_text holding that step.
bool read_actions(codec::Source& src, void* obj) {
  const TypeDesc& d = qv_describe(static_cast<const Actions*>(nullptr));
  codec::Content held;
  const codec::Content* in_place = src.take_in_place();  // a tree is read in place, text is buffered
  if (!in_place && !src.buffer(held)) return false;
  const codec::Content& c = in_place ? *in_place : held;
  const bool object = c.is_object();
  for (const auto& v : d.variants) {
    if (!object && (v.alt == 5 || v.alt == 6)) continue;
    if (object && v.alt == 4) continue;  // a list of steps is never an object
    if (codec::variant_refuses(v, c)) continue;
    const bool was_quiet = src.quiet();
    src.set_quiet(true);
    const bool ok = in_place ? codec::read_content_in_place(src, c, v.read, obj) : codec::read_content_ref(src, c, v.read, obj);
    src.set_quiet(was_quiet);
    if (ok) return true;
  }
  return src.fail("data did not match any variant of untagged enum Actions");
}

}  // namespace

const TypeDesc& qv_describe(const Action*) {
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
                                .doc("One step of an action list.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Actions*) {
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
                                .doc("What an event or a shortcut runs.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const GroupAction*) {
  static const TypeDesc d = Record<GroupAction>("GroupAction")
                                .field<&GroupAction::key>("key", req())
                                .field<&GroupAction::label>("label", req())
                                .field<&GroupAction::on_click>("on_click", req())
                                .doc("An action offered by the groups of a grouped list.")
                                .build();
  return d;
}

}  // namespace qv::def
