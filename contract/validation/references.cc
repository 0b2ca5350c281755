/*
 * Judges whether a binding, permission, document, file, media or action reference may stand at a
 * given JSON Pointer place, and adds lines to the CheckContext for the faults it finds. The
 * binding checks nest: require_output_binding narrows the kinds, check_binding applies the rules
 * of screen places, and check_binding_root handles states, expressions and literals. Place rules
 * work mainly by matching and stripping parts of the pointer text, and a block is looked up where
 * its type matters. The template and URL path helpers take no context and hand their verdict to
 * the caller.
 */
#include "contract/validation/references.h"

#include "contract/definition/block_walk.h"
#include "contract/validation/path_safety.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/text_rules.h"
#include "platform/json/writer.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;
namespace {

constexpr std::string_view kUndeclaredState = ": 선언되지 않은 상태 키를 가리킵니다: ";

// Empty text is refused, so a pointer ending in "/" does not pass as a list index.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The size test comes first: without it the subtraction would wrap for a text shorter than the
// suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Places where a client output may be read. The trees match as "/ui" itself or with the slash
// after it, so "/uix" is not taken for part of the screen.
bool is_client_place(std::string_view p) {
  return p == "/ui" || p == "/settings/ui" || p == "/settings/available" || p == "/window_title/title" ||
         p == "/window_title/meta" || starts_with(p, "/ui/") || starts_with(p, "/settings/ui/");
}

void add3(CheckContext& cx, std::string_view a, std::string_view b, std::string_view c) {
  std::string line(a);
  line += b;
  line += c;
  cx.add(std::move(line));
}

}  // namespace

// ---- Binding roots -------------------------------------------------------------------------------

void check_binding_root(CheckContext& cx, const def::Binding& binding, std::string_view pointer) {
  switch (binding.kind()) {
    case def::Binding::Kind::State: {
      const std::string& key = std::get<def::StateRef>(binding).state;
      if (!cx.state_declared(key)) add3(cx, pointer, kUndeclaredState, key);
      return;
    }
    // An expression is accepted unread here; callers that forbid certain variables, such as
    // check_client, search its text themselves.
    case def::Binding::Kind::Expr:
      return;
    case def::Binding::Kind::Client:
      cx.add(pointer, "이 자리에는 클라이언트 바인딩을 쓸 수 없습니다");
      return;
    case def::Binding::Kind::Item:
    case def::Binding::Kind::ParentItem:
    case def::Binding::Kind::Message:
      cx.add(pointer, "이 자리에는 화면 전용 바인딩을 쓸 수 없습니다");
      return;
    case def::Binding::Kind::Literal: {
      const json::Value& v = *binding.literal();
      if (!v.is_object()) return;
      // An object literal holding one of the reference keys is taken for a misshapen reference,
      // not data: {"state": "a", "x": 1}, arriving as a literal, is reported. Other objects pass,
      // and the first hit returns so that one literal adds one line.
      for (std::string_view k : {"state", "expr", "client", "item", "parent_item", "message"}) {
        if (v.contains(k)) {
          cx.add(pointer,
                 "바인딩 모양이 틀렸습니다. 상태는 {\"state\": \"키\"}, 식은 {\"expr\": \"식\"} 하나만 씁니다");
          return;
        }
      }
      return;
    }
  }
}

void check_binding(CheckContext& cx, const def::Binding& binding, std::string_view pointer) {
  const def::AppDefinition& d = cx.definition();
  switch (binding.kind()) {
    case def::Binding::Kind::State:
    case def::Binding::Kind::Expr:
    case def::Binding::Kind::Literal:
      check_binding_root(cx, binding, pointer);
      return;
    case def::Binding::Kind::Client: {
      const std::string& name = std::get<def::ClientRef>(binding).client;
      bool ok = is_client_place(pointer) && cx.blocks() >= editions::kClientActions && cx.module_edition("client") >= 1 && d.client &&
                d.client->outputs.count(name) != 0;
      if (!ok) add3(cx, pointer, ": 선언되지 않은 클라이언트 출력입니다: ", name);
      return;
    }
    case def::Binding::Kind::Message: {
      const def::MessageKey& key = std::get<def::MessageRef>(binding).message;
      if (key.is_fixed()) {
        const std::string& k = std::get<std::string>(key);
        if (cx.blocks() < editions::kMessageAndItemBindings) cx.add(pointer, "message는 블록 세트 14판이 필요합니다");
        // No dictionary at all counts as missing; otherwise the first language without the key
        // settles it, so one line is added however many languages lack it.
        bool missing = !d.messages || d.messages->empty();
        if (!missing) {
          for (const auto& [lang, dict] : *d.messages) {
            if (!dict.count(k)) {
              missing = true;
              break;
            }
          }
        }
        if (missing) add3(cx, pointer, ": 모든 언어에 메시지 키가 필요합니다: ", k);
        return;
      }
      break;  // a message item: the item rules below
    }
    case def::Binding::Kind::Item:
    case def::Binding::Kind::ParentItem:
      break;
  }
  bool parent = binding.kind() == def::Binding::Kind::ParentItem;
  bool message_item = binding.kind() == def::Binding::Kind::Message;
  if (!message_item) {
    // Item menus: a confirm body, or a copy_text / open_url value of an item menu's on_select.
    static constexpr std::string_view kConfirm = "/confirm/body";
    if (ends_with(pointer, kConfirm)) {
      std::string_view rest = pointer.substr(0, pointer.size() - kConfirm.size());
      std::size_t slash = rest.rfind('/');
      if (slash != std::string_view::npos && is_digits(rest.substr(slash + 1))) {
        std::string_view owner = rest.substr(0, slash);
        if (ends_with(owner, "/item_menu") && owner.size() - 10 >= 10) return;
      }
    }
    // Taking the tail off leaves the action's own pointer, which item_menu_owner can judge. A
    // match returns before the template count and the edition tests below.
    for (std::string_view tail : {std::string_view("/copy_text"), std::string_view("/open_url")}) {
      if (ends_with(pointer, tail) && item_menu_owner(pointer.substr(0, pointer.size() - tail.size()))) return;
    }
  }
  if (ends_with(pointer, "/save_file/suggested_name")) {
    cx.add(pointer, "항목 바인딩은 동작의 값에 쓸 수 없습니다");
    return;
  }
  // parent_item needs two templates around the place, one for the item and one for its parent;
  // item and message.item need one.
  std::size_t needed = parent ? 2 : 1;
  if (cx.enclosing_templates(pointer) < needed) {
    add3(cx, pointer, parent ? ": parent_item" : ": item", "은 해당 repeat.template 범위에서만 쓸 수 있습니다");
  }
  if (cx.blocks() < editions::kMessageAndItemBindings) cx.add(pointer, "항목 바인딩은 블록 세트 14판이 필요합니다");
  if (message_item) {
    if (cx.blocks() < editions::kMessageItem) cx.add(pointer, "message.item은 블록 세트 19판이 필요합니다");
    // The missing locale is reported here only when messages is missing too; with messages
    // present, check_shortcuts_and_messages reports it, so the fault does not appear twice.
    if (!d.messages) {
      cx.add("/messages: message.item에는 언어별 messages 사전이 필요합니다");
      if (!d.locale) cx.add("/locale: message.item에는 기본 언어 상태가 필요합니다");
    }
  }
}

void require_output_binding(CheckContext& cx, const def::Binding& binding, std::string_view pointer) {
  // Literals, expressions and messages cannot be written to, so they end in the default; the four
  // accepted kinds still go through check_binding for the rules of their place.
  switch (binding.kind()) {
    case def::Binding::Kind::State:
    case def::Binding::Kind::Client:
    case def::Binding::Kind::Item:
    case def::Binding::Kind::ParentItem:
      check_binding(cx, binding, pointer);
      return;
    default:
      cx.add(pointer, "상태나 클라이언트 출력 바인딩이 필요합니다");
  }
}

bool expression_mentions_variable(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(name, from);
    if (at == std::string_view::npos) return false;
    std::size_t after = at + name.size();
    if (after >= text.size()) return true;
    // The code point behind the hit decides: for "$item", "$items" is a longer name and the search
    // goes on one byte later, while "$item.x" counts. This is a plain text search, so a name
    // inside a quoted string counts as well.
    std::size_t i = after;
    std::uint32_t cp = next_code_point(text, i);
    if (!is_word_code_point(cp)) return true;
    from = at + 1;
  }
}

void require_module_version(CheckContext& cx, std::string_view module, std::uint32_t minimum,
                            std::string_view pointer) {
  auto it = cx.definition().requires_.modules.find(std::string(module));
  if (it != cx.definition().requires_.modules.end() && it->second >= minimum) return;
  std::string line(pointer);
  line += ": ";
  line += module;
  line += " 모듈 ";
  line += std::to_string(minimum);
  line += "판을 requires.modules에 선언해야 합니다";
  cx.add(std::move(line));
}

void find_permission_of_module(CheckContext& cx, std::string_view id, std::string_view module,
                               std::string_view pointer) {
  const def::PermissionDecl* p = cx.permission(id);
  if (p == nullptr) {
    add3(cx, pointer, ": 선언되지 않은 권한을 가리킵니다: ", id);
    return;
  }
  std::string_view actual = permission_module(*p);
  if (actual == module) return;
  std::string line(pointer);
  line += ": 권한 ";
  line += id;
  line += "는 ";
  line += module;
  line += " 권한이어야 합니다(지금 ";
  line += actual;
  line += ")";
  cx.add(std::move(line));
}

void check_permission_ref(CheckContext& cx, std::string_view id, std::string_view module, std::string_view pointer) {
  find_permission_of_module(cx, id, module, pointer);
  const def::PermissionDecl* p = cx.permission(id);
  // find_permission_of_module has already reported an unknown id, so it is not reported again.
  if (p == nullptr) return;
  if (const auto* files = std::get_if<def::FilesPermission>(p); files && files->scope == def::FilesScope::Pc) {
    std::string line(pointer);
    line += ": 권한 ";
    line += id;
    line += "는 scope가 pc라 explorer의 root에만 쓸 수 있습니다";
    cx.add(std::move(line));
  }
}

void check_document_ref(CheckContext& cx, const std::optional<def::DocumentRef>& ref, std::string_view pointer) {
  if (!ref) {
    cx.add(pointer, "file과 document 가운데 하나가 필요합니다");
    return;
  }
  const def::StorageEntryDecl* entry = cx.storage_entry(ref->entry);
  if (entry == nullptr) {
    add3(cx, pointer, ": document가 storage 선언에 없습니다: ", ref->entry);
  } else if (entry->kind != def::StorageKind::Md) {
    add3(cx, pointer, ": document는 md 저장 항목이어야 합니다: ", ref->entry);
  } else if (entry->collection) {
    // A collection needs a doc to pick one document: a fixed path is checked as a storage key, a
    // state only for being declared. An entry that is no collection must not have one.
    if (!ref->doc) {
      add3(cx, pointer, ": document 모음에는 doc이 필요합니다: ", ref->entry);
    } else if (const auto* path = std::get_if<std::string>(&*ref->doc)) {
      if (!valid_storage_key(*path)) cx.add(pointer, "document의 doc 경로가 올바르지 않습니다");
    } else {
      check_state_key_declared(cx, std::get<def::StateRef>(*ref->doc).state, pointer);
    }
  } else if (ref->doc) {
    add3(cx, pointer, ": 고정 document에는 doc을 쓸 수 없습니다: ", ref->entry);
  }
  // Asked for whatever the chain above found; the higher edition that collections need is required
  // by check_storage_and_agent.
  require_module_version(cx, "storage", 1, pointer);
}

// ---- References of blocks --------------------------------------------------------------------------

void check_file_ref(CheckContext& cx, const def::FileRef& ref, std::string_view pointer) {
  check_permission_ref(cx, ref.permission, "files", pointer);
  if (const auto* path = std::get_if<std::string>(&ref.path)) {
    // false refuses the empty path: a file reference has to name something below the chosen
    // folder.
    if (!is_valid_relative_path(*path, false)) add3(cx, pointer, ": 고른 폴더 밖 경로를 요구합니다: ", *path);
  } else {
    const std::string& key = std::get<def::StateRef>(ref.path).state;
    if (!cx.state_declared(key)) add3(cx, pointer, kUndeclaredState, key);
  }
}

void check_state_key_declared(CheckContext& cx, std::string_view key, std::string_view pointer) {
  if (!cx.state_declared(key)) add3(cx, pointer, kUndeclaredState, key);
}

void check_media_ref(CheckContext& cx, const def::MediaRef& ref, std::string_view pointer) {
  const def::AppDefinition& d = cx.definition();
  if (const auto* asset = std::get_if<def::AssetMediaRef>(&ref)) {
    if (asset->version ? cx.asset_declared(asset->asset, *asset->version) : cx.asset_declared(asset->asset)) return;
    add3(cx, pointer, ": 선언되지 않은 자산 또는 판입니다: ", asset->asset);
  } else if (const auto* blob = std::get_if<def::BlobMediaRef>(&ref)) {
    if (cx.blocks() < editions::kBlobMedia) {
      add3(cx, pointer, ": 기기 저장소 미디어(blob)는 블록 세트 52판이라 requires.blocks가 52 이상이어야 합니다: ",
           blob->blob);
    }
    if (!d.client || !d.client->device_storage) {
      add3(cx, pointer, ": 기기 저장소 미디어(blob)를 쓰려면 client.device_storage를 선언해야 합니다: ", blob->blob);
    }
  } else if (const auto* icon = std::get_if<def::AppIconMediaRef>(&ref)) {
    if (cx.blocks() < editions::kAppIconMedia) {
      add3(cx, pointer, ": 다른 앱의 아이콘(app_icon)은 블록 세트 63판이라 requires.blocks가 63 이상이어야 합니다: ",
           icon->app_icon);
    }
    if (!cx.has_store_permission()) add3(cx, pointer, ": 다른 앱의 아이콘(app_icon)을 그리려면 store 권한을 선언해야 합니다: ", icon->app_icon);
  }
}

// ---- Places of client, file and copy-text actions ---------------------------------------------------

std::optional<std::string_view> item_menu_owner(std::string_view pointer) {
  // Strips from the right. "/ui/rows/item_menu/2/on_select/0" loses "/0", then "/on_select", then
  // "/2", and with "/item_menu" gone leaves "/ui/rows". The result is a view into the argument and
  // lives no longer than its text.
  std::string_view p = pointer;
  std::size_t slash = p.rfind('/');
  if (slash != std::string_view::npos) {
    std::string_view last = p.substr(slash + 1);
    if (last.empty() || is_digits(last)) p = p.substr(0, slash);
  }
  if (!ends_with(p, "/on_select")) return std::nullopt;
  p.remove_suffix(10);
  slash = p.rfind('/');
  if (slash == std::string_view::npos || !is_digits(p.substr(slash + 1))) return std::nullopt;
  p = p.substr(0, slash);
  if (!ends_with(p, "/item_menu")) return std::nullopt;
  return p.substr(0, p.size() - 10);
}

void check_client_action(CheckContext& cx, std::string_view name, std::string_view pointer, bool file_action) {
  const def::AppDefinition& d = cx.definition();
  bool in_tree = starts_with(pointer, "/ui/") || starts_with(pointer, "/settings/ui/");
  bool shortcut = starts_with(pointer, "/shortcuts/");
  bool click = ends_with(pointer, "/on_click") || ends_with(pointer, "/on_click/0");
  if (file_action && shortcut && cx.blocks() < editions::kFileActionShortcuts) cx.add(pointer, "파일 동작 단축키는 블록 세트 44판이 필요합니다");
  // A file action is held to tighter places than other client actions: in a tree it must be the
  // whole on_click or its first step, so "/ui/a/on_click/0" passes and "/ui/a/on_click/1" does
  // not.
  bool allowed = file_action ? ((in_tree && click) || (!in_tree && shortcut)) : (in_tree || shortcut);
  if (allowed) {
    allowed = cx.blocks() >= editions::kClientActions && cx.module_edition("client") >= 1 && d.client && cx.client_action_declared(name);
  }
  if (!allowed) add3(cx, pointer, ": 선언되지 않았거나 사용할 수 없는 클라이언트 동작입니다: ", name);
}

void check_copy_text_place(CheckContext& cx, std::string_view pointer) {
  // An item menu counts only on these four block types. For another owner control falls to the
  // button test, which an on_select pointer cannot pass, and so to the final line.
  if (std::optional<std::string_view> owner = item_menu_owner(pointer)) {
    if (const def::Block* b = cx.block_at(*owner)) {
      if (std::holds_alternative<def::ListBlock>(*b) || std::holds_alternative<def::TreeBlock>(*b) ||
          std::holds_alternative<def::FeedBlock>(*b) || std::holds_alternative<def::TableBlock>(*b)) {
        return;
      }
    }
  }
  std::string_view p = pointer;
  bool click = ends_with(p, "/on_click");
  if (!click) {
    std::size_t slash = p.rfind('/');
    if (slash != std::string_view::npos && is_digits(p.substr(slash + 1)) && ends_with(p.substr(0, slash), "/on_click")) {
      p = p.substr(0, slash);
      click = true;
    }
  }
  // 12 is "/ui" (3) plus "/on_click" (9), so the subtraction cannot wrap. "/ui/bar/on_click"
  // leaves "/bar" and looks up "/ui/bar"; "/uix/on_click" leaves "x" and is refused by the slash
  // test.
  if (click && starts_with(p, "/ui") && p.size() >= 12) {
    std::string_view between = p.substr(3, p.size() - 3 - 9);
    if (between.empty() || between[0] == '/') {
      std::string target = "/ui";
      target += between;
      if (const def::Block* b = cx.block_at(target)) {
        if (const auto* button = std::get_if<def::ButtonBlock>(b)) {
          // A literal null counts as no icon; an icon from a state or expression is accepted
          // without knowing its value.
          if (button->icon && !(button->icon->is_literal() && button->icon->literal()->is_null())) return;
        }
      }
    }
  }
  cx.add(pointer, "copy_text는 아이콘이 있는 단추의 on_click 또는 항목 메뉴의 on_select에만 쓸 수 있습니다");
}

// ---- Templates and URL paths -----------------------------------------------------------------

Result<void, std::string_view> check_template_placeholders(std::string_view text) {
  static constexpr std::string_view kUnclosed = "닫히지 않은 template 자리표시자가 있습니다";
  static constexpr std::string_view kName = "template은 {workspace.id}와 {workspace.name}만 쓸 수 있습니다";
  static constexpr std::string_view kUnmatched = "짝이 맞지 않는 template 괄호가 있습니다";
  std::size_t pos = 0;
  // Each round consumes one placeholder: in "{workspace.id}/x" open is 0, close is 13, the name is
  // the 12 characters between, and pos becomes 14. Braces have no escape, so a literal "{" or "}"
  // is a fault.
  while (true) {
    std::size_t open = text.find('{', pos);
    std::size_t close_before = text.find('}', pos);
    if (open == std::string_view::npos) {
      if (close_before != std::string_view::npos) return Err(kUnmatched);
      return Ok();
    }
    if (close_before != std::string_view::npos && close_before < open) return Err(kUnmatched);
    std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) return Err(kUnclosed);
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (name != "workspace.id" && name != "workspace.name") return Err(kName);
    pos = close + 1;
  }
}

bool is_safe_url_path(std::string_view path) {
  if (!is_safe_request_path(path)) return false;
  // Lowering first lets "%2E" match. "%25" is refused as well because "%252e" would turn into
  // "%2e" after one decoding.
  std::string lower = ascii_lower(path);
  for (std::string_view bad : {"%25", "%2e", "%2f", "%5c"}) {
    if (lower.find(bad) != std::string::npos) return false;
  }
  return true;
}

bool path_allowed(const std::vector<std::string>& allowed, std::string_view path) {
  // The path is judged before the list, so no entry can admit a path that is_safe_url_path
  // refuses.
  if (!is_safe_url_path(path)) return false;
  for (const std::string& entry : allowed) {
    if (entry == path) return true;
    // An entry ending in "/" covers what lies below it: "/v1/" admits "/v1/x" but not "/v1". The
    // size test keeps the lone "/" from admitting every path; it matches only itself.
    if (entry.size() >= 2 && entry.back() == '/' && starts_with(path, entry)) return true;
  }
  return false;
}

}  // namespace qv::validation
