/*
 * Validates the action or action list in one slot of an app definition and adds a message to the
 * CheckContext for each broken rule. check_actions branches on the slot's kind: single forms are
 * checked on the spot, and a list goes step by step through check_element, which passes calls,
 * storage writes and text copies to helpers. A finding does not end the checks, so one slot can
 * yield several messages. Paths handed down are often views into per-thread buffers, so each must
 * be used up before its buffer is written again.
 */
#include "contract/validation/action_checks.h"

#include <string>

#include "contract/validation/path_safety.h"
#include "contract/validation/references.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/text_rules.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;
namespace {

// The paths below an action slot are built in buffers kept by the thread, so that checking the many
// slots of a definition allocates none: each buffer has one role, and a view into it is valid until
// that role's next use.
struct PathBuffers {
  std::string step;   // a list step's place
  std::string below;  // a part below a step (Below)
  std::string value;  // the value below a single action (join)
};
// One set per thread, so parallel validations do not overwrite each other's paths, and the strings
// keep their capacity from one slot to the next.
PathBuffers& path_buffers() {
  thread_local PathBuffers buffers;
  return buffers;
}

// b must not view the `value` buffer, because assigning a overwrites it before b is appended.
std::string_view join(std::string_view a, std::string_view b) {
  std::string& out = path_buffers().value;
  out.assign(a);
  out += b;
  return out;
}

// The path of a part below a place, built in one buffer that each call reuses: the view it gives is
// valid until the next call.
class Below {
 public:
  std::string_view operator()(std::string_view place, std::string_view tail) {
    text_.assign(place);
    text_ += tail;
    return text_;
  }
  // place + "/call/query/" + the key as a pointer token
  std::string_view query(std::string_view place, std::string_view key) {
    // For place "/x/0" and key "page" this gives "/x/0/call/query/page". An unescaped key with a
    // slash in it would read as two path levels.
    text_.assign(place);
    text_ += "/call/query/";
    text_ += pointer_token(key);
    return text_;
  }

 private:
  // A reference to the thread's buffer, so two Below objects on one thread are not independent: a
  // call on either invalidates the other's last view.
  std::string& text_ = path_buffers().below;
};

// Joins the three parts into an owned string, so place may view a path buffer that is reused right
// after. Callers put the ": " separator into text themselves.
void line(CheckContext& cx, std::string_view place, std::string_view text, std::string_view tail = {}) {
  std::string l(place);
  l += text;
  l += tail;
  cx.add(std::move(l));
}

void undeclared_state(CheckContext& cx, std::string_view place, std::string_view key) {
  if (!cx.state_declared(key)) line(cx, place, ": 선언되지 않은 상태 키를 가리킵니다: ", key);
}

// Serves both forms of the action: a single slot passes in_list false and alone true, so the "must
// stand alone" message can only come from a list with more than one step.
void copy_text_rules(CheckContext& cx, const def::Binding& value, std::string_view place, bool in_list, bool alone) {
  check_copy_text_place(cx, place);
  if (item_menu_owner(place) && value.kind() == def::Binding::Kind::Expr) {
    cx.add(place, "item_menu의 copy_text는 {\"item\":\"필드\"}로 항목 값을 가리키세요. 식은 행마다 계산하지 않습니다");
  }
  if (in_list && !alone) cx.add(place, "글 복사 동작은 단독으로 써야 합니다");
  // Added without a place, because the edition applies to the whole definition. The message spells
  // out 18, so it has to change along with the constant.
  if (cx.blocks() < editions::kCopyTextAction) cx.add("글 복사 동작은 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다");
  check_binding(cx, value, join(place, "/copy_text"));
}

// Indexed by the enumerator's number, so the names must keep the order of HttpMethod and cover
// each of its values.
std::string_view method_name(def::HttpMethod m) {
  static constexpr std::string_view kNames[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  return kNames[static_cast<int>(m)];
}

void check_call(CheckContext& cx, const def::CallSpec& call, std::string_view place, Below& below) {
  // Null for an undeclared permission. The checks below test for it and go on, so the path, query
  // and body are still examined.
  const def::PermissionDecl* p = cx.permission(call.permission);
  std::string_view expected = "connection";
  if (p != nullptr && std::holds_alternative<def::ProfilerPermission>(*p)) expected = "profiler";
  if (p != nullptr && std::holds_alternative<def::HttpPermission>(*p)) expected = "http";
  check_permission_ref(cx, call.permission, expected, place);
  if (p != nullptr && std::holds_alternative<def::HttpPermission>(*p)) {
    if (call.method != def::HttpMethod::Get) {
      std::string l(place);
      l += ": 공개 HTTPS 권한 ";
      l += call.permission;
      l += "의 부르기 동작은 GET만 됩니다. 쓰기는 client의 http.request로 하세요";
      cx.add(std::move(l));
    }
    if (call.body) cx.add(place, "공개 HTTPS 요청에는 본문을 사용할 수 없습니다");
  } else if (call.method != def::HttpMethod::Get && p != nullptr) {
    // Decides whether a method other than GET lacks write access: a files or connection permission
    // passes only with Readwrite, and a process permission never does. A POST through a Readwrite
    // connection adds nothing here; the same POST with any other access is reported.
    bool needs = false;
    if (const auto* f = std::get_if<def::FilesPermission>(p)) needs = f->access != def::FileAccess::Readwrite;
    if (const auto* c = std::get_if<def::ConnectionPermission>(p)) needs = c->access != def::FileAccess::Readwrite;
    if (std::holds_alternative<def::ProcessPermission>(*p)) needs = true;
    if (needs) {
      std::string l(place);
      l += ": ";
      l += method_name(call.method);
      l += " 부르기는 권한 ";
      l += call.permission;
      l += "가 readwrite여야 합니다";
      cx.add(std::move(l));
    }
  }
  // This view lies in the `below` buffer, so the literal path check has to finish before the query
  // loop calls below again.
  const std::string_view path_place = below(place, "/call/path");
  check_binding_root(cx, call.path, path_place);
  // Only a literal string can be judged now; a path computed from state or an expression has no
  // text yet and passes this test.
  if (const json::Value* lit = call.path.literal(); lit && lit->is_string() && !is_safe_request_path(lit->as_string())) {
    line(cx, path_place, ": 연결 경로는 /로 시작하고 .. 이나 \\ 없이 연결 주소 아래를 가리켜야 합니다: ",
         lit->as_string());
  }
  // Each path is consumed by its check before the next round overwrites the buffer.
  for (const auto& [name, value] : call.query) check_binding_root(cx, value, below.query(place, name));
  if (call.body) check_binding_root(cx, *call.body, below(place, "/call/body"));
}

void check_set_storage(CheckContext& cx, const def::SetStorageSpec& spec, std::string_view place, Below& below) {
  if (!cx.has_module("storage")) cx.add(place, "set_storage가 사용하는 storage 모듈을 requires.modules에 선언해야 합니다");
  const def::StorageEntryDecl* entry = cx.storage_entry(spec.entry);
  if (entry == nullptr) {
    line(cx, place, ": 없는 저장 항목에 씁니다: ", spec.entry);
  } else if (entry->collection) {
    // A collection holds many documents and needs a doc to pick one, while a fixed entry must not
    // have one. The doc is either literal text, checked as a storage key, or a reference to a
    // state key, which must be declared.
    if (!spec.doc) {
      line(cx, place, ": 문서 모음에 쓰려면 doc이 필요합니다: ", spec.entry);
    } else if (const auto* path = std::get_if<std::string>(&*spec.doc)) {
      if (!valid_storage_key(*path)) cx.add(place, "set_storage의 doc 경로가 올바르지 않습니다");
    } else {
      check_state_key_declared(cx, std::get<def::StateRef>(*spec.doc).state, place);
    }
  } else if (spec.doc) {
    line(cx, place, ": 고정 저장 항목에는 doc을 쓸 수 없습니다: ", spec.entry);
  }
  if (spec.value) check_binding_root(cx, *spec.value, below(place, "/set_storage/value"));
}

// alone is true when the list has just this step; client, file and copy actions require it. place
// must not view the buffer behind below, since most branches write there.
void check_element(CheckContext& cx, const def::Action& action, std::string_view place, bool alone, Below& below) {
  const def::AppDefinition& d = cx.definition();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The branch is chosen at compile time by the alternative's type. An action type without a
        // branch would compile and go unchecked, so a new one has to be added here.
        if constexpr (std::is_same_v<A, def::SetStateAction>) {
          undeclared_state(cx, place, a.set_state);
          if (a.value) check_binding_root(cx, *a.value, below(place, "/value"));
        } else if constexpr (std::is_same_v<A, def::RefreshAction>) {
          // Each unknown name gets its own message, so a list with two missing sources adds two.
          for (const std::string& name : a.refresh) {
            if (!d.sources.count(name)) line(cx, place, ": 없는 원천을 다시 받으려 합니다: ", name);
          }
          if (a.wait && cx.blocks() < editions::kRefreshWait) cx.add(place, "refresh의 wait는 블록 세트 69판이라 requires.blocks가 69 이상이어야 합니다");
        } else if constexpr (std::is_same_v<A, def::CallAction>) {
          check_call(cx, a.call, place, below);
        } else if constexpr (std::is_same_v<A, def::SetStorageAction>) {
          check_set_storage(cx, a.set_storage, place, below);
        } else if constexpr (std::is_same_v<A, def::WorkerAction>) {
          if (!cx.worker_action_declared(a.worker.action)) line(cx, place, ": 선언되지 않은 워커 동작입니다: ", a.worker.action);
          if (a.worker.args) check_binding_root(cx, *a.worker.args, below(place, "/worker/args"));
        } else if constexpr (std::is_same_v<A, def::StoreAllowServerAction>) {
          check_binding_root(cx, a.spec.server, below(place, "/store.allow_server/server"));
        } else if constexpr (std::is_same_v<A, def::StoreInstallAction>) {
          check_binding_root(cx, a.spec.server, below(place, "/store.install/server"));
          check_binding_root(cx, a.spec.id, below(place, "/store.install/id"));
          check_binding_root(cx, a.spec.release, below(place, "/store.install/release"));
        } else if constexpr (std::is_same_v<A, def::StoreRemoveAction>) {
          check_binding_root(cx, a.spec.id, below(place, "/store.remove/id"));
        } else if constexpr (std::is_same_v<A, def::ShellOpenAction>) {
          check_binding_root(cx, a.spec.app_id, below(place, "/shell.open/app_id"));
        } else if constexpr (std::is_same_v<A, def::ShellAddShortcutAction>) {
          check_binding_root(cx, a.spec.app_id, below(place, "/shell.add_shortcut/app_id"));
        } else if constexpr (std::is_same_v<A, def::ShellImportAction>) {
        } else if constexpr (std::is_same_v<A, def::ClientAction>) {
          if (!alone) cx.add(place, "클라이언트 동작은 단독으로 써야 합니다");
          check_client_action(cx, a.client, place, false);
        } else if constexpr (std::is_same_v<A, def::PickFilesAction>) {
          if (!alone) cx.add(place, "파일 동작은 단독으로 써야 합니다");
          check_client_action(cx, a.pick_files->client, place, true);
        } else if constexpr (std::is_same_v<A, def::SaveFileAction>) {
          if (!alone) cx.add(place, "파일 동작은 단독으로 써야 합니다");
          check_client_action(cx, a.save_file->client, place, true);
          check_binding(cx, a.save_file->suggested_name, below(place, "/save_file/suggested_name"));
        } else if constexpr (std::is_same_v<A, def::CopyTextAction>) {
          copy_text_rules(cx, a.copy_text, place, true, alone);
        }
      },
      static_cast<const def::Action::Variant&>(action));
}

}  // namespace

// pointer must outlive the call and must not view one of the path buffers, since they are
// rewritten while it is still in use.
void check_actions(CheckContext& cx, const def::Actions& actions, std::string_view pointer) {
  const std::string_view place = pointer;
  switch (actions.kind()) {
    case def::Actions::Kind::One:
      // This short form is checked for its state key only; the list form also checks a value.
      undeclared_state(cx, place, std::get<def::SetState>(actions).set_state);
      return;
    case def::Actions::Kind::Client:
      check_client_action(cx, std::get<def::ClientAction>(actions).client, place, false);
      return;
    case def::Actions::Kind::PickFiles:
      check_client_action(cx, std::get<def::PickFilesAction>(actions).pick_files->client, place, true);
      return;
    case def::Actions::Kind::SaveFile: {
      const auto& a = std::get<def::SaveFileAction>(actions);
      check_client_action(cx, a.save_file->client, place, true);
      check_binding(cx, a.save_file->suggested_name, join(place, "/save_file/suggested_name"));
      return;
    }
    case def::Actions::Kind::OpenUrl: {
      const def::Binding& value = std::get<def::OpenUrlAction>(actions).open_url;
      if (item_menu_owner(place) && value.kind() == def::Binding::Kind::Expr) {
        cx.add(place, "item_menu의 open_url은 {\"item\":\"필드\"}로 항목 값을 가리키세요. 식은 행마다 계산하지 않습니다");
      }
      check_binding(cx, value, join(place, "/open_url"));
      return;
    }
    case def::Actions::Kind::CopyText:
      copy_text_rules(cx, std::get<def::CopyTextAction>(actions).copy_text, place, false, true);
      return;
    case def::Actions::Kind::Many: {
      const auto& list = std::get<std::vector<def::Action>>(actions);
      // An empty list is reported here, and the loop below then has no steps to run.
      if (list.empty()) cx.add(place, "동작 목록이 비어 있습니다");
      // Each step's path is the slot's path, "/" and the step's index, built in one buffer.
      std::string& step = path_buffers().step;
      step.assign(place);
      step += '/';
      // Length of the fixed part, to which each round cuts back: for slot "/a/b" it is 5, so
      // "/a/b/9" shrinks to "/a/b/" before "10" is added. Without the cut, the indices would pile
      // up.
      const std::size_t base = step.size();
      Below below;
      for (std::size_t i = 0; i < list.size(); ++i) {
        step.resize(base);
        step += std::to_string(i);
        // step is passed as a view and stays untouched until the call returns, because deeper
        // paths are built in the other two buffers.
        check_element(cx, list[i], step, list.size() == 1, below);
      }
      return;
    }
  }
}

}  // namespace qv::validation
