/*
 * Checks the top-level sections of an app definition, from permissions and storage to worker,
 * sources and client, and collects the problems as text lines in the CheckContext. The checks do
 * not stop at a first fault; they skip an absent optional section and go on with the rest. Many
 * references are judged by the helpers of references.cc, while rules for ranges, duplicates and
 * editions stand here. Several duplicate tests hold views into the definition, which must stay
 * unchanged while a check runs.
 */
#include "contract/validation/section_checks.h"

#include <set>
#include <string>
#include <unordered_set>

#include "contract/error/conn.h"
#include "contract/validation/action_checks.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/path_safety.h"
#include "contract/validation/references.h"
#include "contract/validation/storage_decl_check.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/text_rules.h"
#include "platform/jsonata/jsonata.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;
namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

constexpr std::string_view kUndeclaredState = ": 선언되지 않은 상태 키를 가리킵니다: ";

// A variable token ($name) among the expression's tokens; false when none or not tokenisable.
bool uses_variable(std::string_view expr, std::initializer_list<std::string_view> names) {
  // Whole tokens are compared, so $items does not count as $item, and the names are given without
  // the "$", unlike those for expression_mentions_variable.
  for (const jsonata::TokenInfo& t : jsonata::tokenize(expr)) {
    if (t.kind != jsonata::TokenKind::Variable) continue;
    for (std::string_view n : names) {
      if (t.text == n) return true;
    }
  }
  return false;
}

}  // namespace

// ---- Permissions and opens ---------------------------------------------------------------------------

void check_permissions_and_opens(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  std::unordered_set<std::string_view> seen;
  for (const def::PermissionDecl& p : d.permissions) {
    std::string_view id = permission_id(p);
    std::string_view module = permission_module(p);
    bool valid = is_lower_dash_name(id);
    // A profiler permission has a second, wider chance: 1 to 64 characters of a-z, 0-9, "-" and
    // "_" in any order, so "_a" passes there.
    if (!valid && std::holds_alternative<def::ProfilerPermission>(p) && !id.empty() && id.size() <= 64) {
      valid = true;
      for (char c : id) valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    }
    if (!valid) cx.add(cat({"권한 id가 올바르지 않습니다: ", id}));
    // A lookup by id yields the first permission with it, so a later one with the same id could
    // not be referred to.
    if (!seen.insert(id).second) cx.add(cat({"권한 id가 겹칩니다: ", id}));
    if (!cx.has_module(module)) cx.add(cat({"권한 ", id, "가 사용하는 ", module, " 모듈을 requires.modules에 선언해야 합니다"}));
    if (const auto* f = std::get_if<def::FilesPermission>(&p); f && f->scope == def::FilesScope::Pc) {
      if (cx.module_edition("files") < 2) {
        cx.add(cat({"권한 ", id, "의 scope는 files 모듈 2판이라 requires.modules.files가 2 이상이어야 합니다"}));
      }
      if (f->access != def::FileAccess::Read) cx.add(cat({"권한 ", id, "는 scope가 pc라 access가 read여야 합니다"}));
    }
    if (const auto* pr = std::get_if<def::ProcessPermission>(&p); pr && pr->command) {
      if (cx.module_edition("process") < 2) {
        cx.add(cat({"권한 ", id, "의 command는 process 모듈 2판이라 requires.modules.process가 2 이상이어야 합니다"}));
      }
      const std::string& command = *pr->command;
      // The length limit counts characters, not bytes, while comparing byte sizes after trimming
      // shows whether white space stood at either end.
      std::size_t n = text::count_chars(command);
      bool ok = n >= 1 && n <= 260 && text::trim_unicode_white_space(command).size() == command.size();
      // next_code_point moves i forward, so the loop header has no step of its own. The refused
      // ranges are 0 to 31 and 127 to 159, so tab, line feed and delete are out.
      for (std::size_t i = 0; ok && i < command.size();) {
        std::uint32_t cp = next_code_point(command, i);
        if (cp <= 31 || (cp >= 127 && cp <= 159)) ok = false;
      }
      if (!ok) cx.add(cat({"권한 ", id, "의 command는 앞뒤 공백과 제어 문자 없이 1~260자여야 합니다"}));
    }
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p); c && !conn_setting_name_valid(c->connection)) {
      cx.add(cat({"권한 ", id, "의 연결 이름은 소문자, 숫자, - 1~64자여야 합니다: ", c->connection}));
    }
    if (const auto* h = std::get_if<def::HttpPermission>(&p)) {
      if (h->access == def::FileAccess::Readwrite) require_module_version(cx, "http", 3, cat({"권한 ", id}));
      if (!is_public_https_origin(h->base_url)) cx.add(cat({"권한 ", id, "의 주소는 공개 HTTPS origin이어야 합니다"}));
      for (const std::string& path : h->paths) {
        // The line does not name the path, so the loop stops at the first bad one instead of
        // repeating the same text.
        if (!is_safe_url_path(path)) {
          cx.add(cat({"권한 ", id, "의 경로가 올바르지 않습니다"}));
          break;
        }
      }
    }
  }

  if (!d.opens) return;
  const def::OpensDecl& o = *d.opens;
  if (cx.blocks() < editions::kOpens) cx.add("opens는 블록 세트 3판이라 requires.blocks가 3 이상이어야 합니다");
  if (o.extensions.empty()) cx.add("opens.extensions에 확장자가 하나 이상 있어야 합니다");
  for (const std::string& e : o.extensions) {
    if (!is_extension_name(e)) cx.add(cat({"opens.extensions의 확장자는 점 없이 소문자와 숫자 1~16자여야 합니다: ", e}));
  }
  const def::PermissionDecl* p = cx.permission(o.permission);
  if (p == nullptr) cx.add(cat({"opens: 선언되지 않은 권한을 가리킵니다: ", o.permission}));
  if (const auto* f = p ? std::get_if<def::FilesPermission>(p) : nullptr; f && f->scope == def::FilesScope::Pc) {
    cx.add(cat({"opens: 권한 ", o.permission, "는 scope가 pc라 opens에 쓸 수 없습니다(여는 앱은 폴더 하나를 받는다)"}));
  }
  if (!cx.state_declared(o.state)) cx.add(cat({"opens", kUndeclaredState, o.state}));
  for (const auto& [key, value] : o.set_state) {
    if (!cx.state_declared(key)) cx.add(cat({"opens.set_state", kUndeclaredState, key}));
    // The opened path goes into o.state; a set_state entry for the same key would compete with it
    // for the value.
    if (key == o.state) cx.add(cat({"opens.set_state: 경로 상태 키 ", key, "와 겹칠 수 없습니다"}));
  }
}

// ---- Storage and agent -------------------------------------------------------------------------------

std::optional<json::Value> binding_initial_value(const def::Binding& binding, const def::AppDefinition& d) {
  // Gives the value a binding has before anything runs, copied out of the definition: the literal
  // itself, a state's start value or a storage entry's default. nullopt means that the value
  // cannot be told, not that it is null, and callers must skip their value rules then.
  switch (binding.kind()) {
    case def::Binding::Kind::Literal:
      return *binding.literal();
    case def::Binding::Kind::State: {
      auto it = d.state.find(std::get<def::StateRef>(binding).state);
      if (it == d.state.end()) return std::nullopt;
      return it->second;
    }
    case def::Binding::Kind::Expr: {
      std::string_view text = std::get<def::ExprRef>(binding).expr;
      constexpr std::string_view kPrefix = "$storage.";
      if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
      std::string_view id = text.substr(kPrefix.size());
      // Only a whole entry is resolved: "$storage.models" gives the default of models, while
      // "$storage.models[0]" or "$storage.a.b" gives nullopt.
      if (id.empty() || id.find_first_of(".[") != std::string_view::npos || !d.storage) return std::nullopt;
      for (const def::StorageEntryDecl& e : d.storage->entries) {
        if (e.id == id) return e.default_;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

void check_storage_and_agent(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  if (d.storage) {
    if (cx.blocks() < editions::kStorageDeclarations) cx.add("storage 선언은 블록 세트 6판이라 requires.blocks가 6 이상이어야 합니다");
    std::uint32_t needed = 1;
    for (const def::StorageEntryDecl& e : d.storage->entries) {
      // needed becomes the highest edition over all entries: a collection asks for 3, a
      // description or choices for 2. The needed < 2 test keeps a later entry with choices from
      // lowering 3 back to 2.
      if (e.collection) needed = 3;
      else if ((e.description || e.choices) && needed < 2) needed = 2;
    }
    require_module_version(cx, "storage", needed, "/storage");
    for (std::string& line : validate_storage_decl(*d.storage)) cx.add(std::move(line));
  }
  if (!d.agent) return;
  const def::AgentProvider& a = *d.agent;
  constexpr std::string_view kPlace = "/agent";
  if (cx.blocks() < editions::kAgentProvider) cx.add("agent provider는 블록 세트 6판이라 requires.blocks가 6 이상이어야 합니다");
  require_module_version(cx, "agent", 3, kPlace);
  require_module_version(cx, "connection", 2, kPlace);
  require_module_version(cx, "storage", 1, kPlace);
  check_permission_ref(cx, a.permission, "connection", kPlace);
  // An unknown permission was reported by check_permission_ref, so only a found one is tested
  // here; one of another module gets both lines.
  if (const def::PermissionDecl* p = cx.permission(a.permission)) {
    const auto* c = std::get_if<def::ConnectionPermission>(p);
    if (c == nullptr || c->access != def::FileAccess::Readwrite) cx.add("/agent/permission은 readwrite connection 권한이어야 합니다");
  }
  if (!is_safe_request_path(a.base_path)) cx.add("/agent/base_path는 /로 시작하는 안전한 연결 경로여야 합니다");
  // The tests build on each other, storage, then entry, then kind and key, so one line at most
  // comes out.
  if (!d.storage) {
    cx.add("/agent/thread_entry를 검사하려면 storage 선언이 필요합니다");
  } else if (const def::StorageEntryDecl* e = cx.storage_entry(a.thread_entry); e == nullptr) {
    cx.add(cat({"/agent/thread_entry가 storage 선언에 없습니다: ", a.thread_entry}));
  } else if (e->kind != def::StorageKind::Json || !is_workspace_scoped(e->key)) {
    cx.add("/agent/thread_entry는 workspace_id 키를 가진 json 저장 항목이어야 합니다");
  }
  // The name serves twice: it ends the slot's place, as in "/agent/profile", and picks the value
  // rule below, where a name containing "template" gets the placeholder check. A new slot must be
  // named with that in mind.
  std::vector<std::pair<std::string_view, const def::Binding*>> slots = {
      {"namespace", &a.namespace_},
      {"profile", &a.profile},
      {"collection", &a.collection},
      {"model_order", &a.model_order},
      {"selected_model", &a.selected_model},
      {"title_template", &a.title_template},
      {"initial_instruction_template", &a.initial_instruction_template},
      {"instructions_template", &a.instructions_template}};
  if (a.attached_instructions_template) slots.emplace_back("attached_instructions_template", &*a.attached_instructions_template);
  for (const auto& [name, slot] : slots) {
    std::string place = cat({kPlace, "/", name});
    check_binding_root(cx, *slot, place);
    bool per_window = false;
    switch (slot->kind()) {
      case def::Binding::Kind::Literal:
        break;
      case def::Binding::Kind::Expr:
        // An expression is refused when it reads one of these four variables; $storage is not
        // among them, which is how a setting can come from storage.
        per_window = uses_variable(std::get<def::ExprRef>(*slot).expr, {"data", "item", "state", "event"});
        break;
      default:
        // A state, client, item or message reference is per window by its kind alone. Some of
        // these already got a line from check_binding_root and then get a second one.
        per_window = true;
    }
    if (per_window) cx.add(place, "대화 설정은 창마다 다를 수 없으니 저장소 항목으로 선언하라");
    std::optional<json::Value> initial = binding_initial_value(*slot, d);
    if (!initial) continue;
    if (name == "namespace") {
      if (initial->is_string() && initial->as_string().empty()) cx.add(place + "는 비어 있을 수 없습니다");
    } else if (name == "model_order") {
      if (!initial->is_array()) continue;
      if (initial->items().empty()) cx.add(place + "는 하나 이상의 model id가 필요합니다");
      // The views point into initial, this round's own copy, so the set must not outlive it. Empty
      // ids and repeats share one wording: ["a", "", "a"] gives two lines.
      std::unordered_set<std::string_view> seen;
      for (const json::Value& e : initial->items()) {
        if (!e.is_string()) {
          cx.add(place + "의 model id는 문자열이어야 합니다");
        } else if (e.as_string().empty() || !seen.insert(e.as_string()).second) {
          cx.add(cat({place, "의 model id가 비었거나 겹칩니다: ", e.as_string()}));
        }
      }
    } else if (name.find("template") != std::string_view::npos && initial->is_string()) {
      if (auto placeholders = check_template_placeholders(initial->as_string()); !placeholders) {
        cx.add(place, placeholders.error());
      }
    }
  }
}

// ---- Shortcuts, messages, locale ------------------------------------------------------------------------

void check_shortcuts_and_messages(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  if ((d.shortcuts || d.messages || d.locale) && cx.blocks() < editions::kShortcutsMessagesLocale) {
    cx.add("shortcuts, messages와 locale은 블록 세트 14판이 필요합니다");
  }
  if (d.shortcuts) {
    require_module_version(cx, "client", 2, "/shortcuts");
    // A shortcut is its code plus a set of modifiers. The mask makes order and repeats irrelevant:
    // modifiers with enum values 0 and 2 give 1 + 4 = 5 in either order.
    std::set<std::pair<std::string, std::uint8_t>> seen;
    for (std::size_t i = 0; i < d.shortcuts->size(); ++i) {
      const def::Shortcut& s = (*d.shortcuts)[i];
      std::uint8_t mask = 0;
      // The mask has eight bits, so every modifier's enum value must stay below 8; a higher bit
      // would be cut off by the cast and make different shortcuts look equal.
      for (def::ShortcutModifier m : s.modifiers) mask |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
      if (!seen.emplace(s.code, mask).second) cx.add(cat({"/shortcuts: 단축키가 중복됩니다: ", s.code}));
      // The "/shortcuts/" prefix matters: check_client_action recognises the place by it.
      check_actions(cx, s.action, "/shortcuts/" + std::to_string(i) + "/action");
    }
  }
  if (d.messages && !d.locale) cx.add("/locale: messages의 기본 언어 상태가 필요합니다");
  if (d.locale) {
    const std::string& key = d.locale->state;
    if (!cx.state_declared(key)) cx.add(cat({"/locale/state", kUndeclaredState, key}));
    bool ok = false;
    // The state's start value has to name a dictionary: "ko" needs messages with the key ko. An
    // undeclared state fails here too and so gives two lines.
    if (auto it = d.state.find(key); it != d.state.end() && it->second.is_string() && d.messages) {
      ok = d.messages->count(std::string(it->second.as_string())) != 0;
    }
    if (!ok) cx.add("/locale/state: 기본 언어에 해당하는 messages 사전이 필요합니다");
  }
  if (d.messages) {
    // The union of the keys of all languages is the measure. Each dictionary is a subset of it, so
    // equal size means complete and the inner loop is skipped. With {a, b} and {a} the union has 2
    // keys and the second language gets one line, for b.
    std::set<std::string_view> all;
    for (const auto& [lang, dict] : *d.messages) {
      for (const auto& [k, v] : dict) all.insert(k);
    }
    for (const auto& [lang, dict] : *d.messages) {
      if (dict.size() == all.size()) continue;
      for (std::string_view k : all) {
        if (!dict.count(std::string(k))) cx.add(cat({"/messages/", lang, ": 번역 키가 없습니다: ", k}));
      }
    }
  }
}

// ---- Worker -------------------------------------------------------------------------------------------

namespace {

// A switch must be a json entry whose default is exactly false, so it starts off, and whose key is
// not scoped to a workspace. A missing entry and a default of another type fail as well.
bool valid_switch_entry(const CheckContext& cx, std::string_view id) {
  const def::StorageEntryDecl* e = cx.storage_entry(id);
  return e != nullptr && e->kind == def::StorageKind::Json && !is_workspace_scoped(e->key) &&
         e->default_.is_bool() && !e->default_.as_bool();
}

bool valid_worker_name(std::string_view name) {
  if (is_lower_dash_name(name)) return true;
  return is_lower_snake_name(name, 32);
}

}  // namespace

void check_worker(CheckContext& cx, bool ui_has_worker_action) {
  const def::AppDefinition& d = cx.definition();
  if (!d.worker) {
    // Without a worker section the module is still needed if the screen has a worker action; the
    // rest of the checks need a declaration.
    if (ui_has_worker_action) require_module_version(cx, "worker", 1, "/worker");
    return;
  }
  const def::WorkerDecl& w = *d.worker;
  require_module_version(cx, "worker", 1, "/worker");
  // Code of white space alone counts as empty. The upper bound is in bytes: 262144 passes, 262145
  // does not.
  if (text::trim_unicode_white_space(w.code).empty() || w.code.size() > 262144) cx.add("/worker/code: 코드가 비었거나 너무 큽니다");
  if (w.timeout_secs && (*w.timeout_secs < 1 || *w.timeout_secs > 60)) {
    cx.add("/worker/timeout_secs: 실행 시간 범위가 올바르지 않습니다");
  }
  if (w.schedule) {
    const def::WorkerScheduleDecl& s = *w.schedule;
    // The jitter may equal the interval but not exceed it: with an interval of 60, a jitter of 60
    // passes and 61 fails.
    if (s.interval_secs < 10 || s.interval_secs > 86400 || (s.jitter_secs && *s.jitter_secs > s.interval_secs)) {
      cx.add("/worker/schedule: 주기 또는 지연 범위가 올바르지 않습니다");
    }
    if (!valid_switch_entry(cx, s.enabled_entry)) {
      cx.add("/worker/schedule/enabled_entry: 기본값이 false인 불리언 json 저장 항목이어야 합니다");
    }
  }
  if (w.webhook) {
    const def::WorkerWebhookDecl& h = *w.webhook;
    if (h.enabled_entry && !valid_switch_entry(cx, *h.enabled_entry)) {
      cx.add("/worker/webhook/enabled_entry: 기본값이 false인 불리언 json 저장 항목이어야 합니다");
    }
    if (text::trim_unicode_white_space(h.token_secret).empty()) {
      cx.add("/worker/webhook/token_secret: 호출 토큰을 담을 워커 시크릿을 반드시 지정해야 합니다");
      // Sets a flag besides the line, so that a caller can tell this one fault without reading
      // text. The declared test is in the else branch, so a blank secret gives one line.
      cx.report().webhook_token_secret_missing = true;
    } else {
      bool declared = false;
      for (const def::WorkerSecretDecl& s : w.secrets) declared = declared || s.id == h.token_secret;
      if (!declared) cx.add("/worker/webhook/token_secret: 선언된 시크릿이어야 합니다");
    }
  }
  // One set serves the four lists and is cleared between them, so a name may stand both in actions
  // and in secrets but not twice in either.
  std::unordered_set<std::string_view> seen;
  for (const std::string& c : w.calls) {
    // A worker may not list its own app. A refused name is not entered in the set.
    bool ok = is_lower_dash_name(c) && c != d.id;
    if (ok && !seen.insert(c).second) ok = false;
    if (!ok) cx.add(cat({"/worker/calls: 대상 id가 올바르지 않거나 중복됩니다: ", c}));
  }
  seen.clear();
  for (const std::string& e : w.watch_entries) {
    bool ok = cx.storage_entry(e) != nullptr && seen.insert(e).second;
    if (!ok) cx.add(cat({"/worker/watch_entries: 없는 항목이거나 중복됩니다: ", e}));
  }
  seen.clear();
  for (const std::string& a : w.actions) {
    bool ok = valid_worker_name(a) && seen.insert(a).second;
    if (!ok) cx.add(cat({"/worker/actions: id가 올바르지 않거나 중복됩니다: ", a}));
  }
  seen.clear();
  for (const def::WorkerSecretDecl& s : w.secrets) {
    bool ok = valid_worker_name(s.id) && seen.insert(s.id).second;
    if (!ok) cx.add(cat({"/worker/secrets: id가 올바르지 않거나 중복됩니다: ", s.id}));
  }
}

// ---- Sources and streams ---------------------------------------------------------------------------------

std::vector<std::pair<std::string_view, const def::Binding*>> store_source_slots(const def::StoreSource& source) {
  // A source holds one alternative, so at most one of the tests matches, and a kind without such
  // slots gives an empty list. The bindings are pointers into source, which must outlive the
  // result.
  std::vector<std::pair<std::string_view, const def::Binding*>> out;
  if (const auto* s = std::get_if<def::IndexStoreSource>(&source)) out.emplace_back("server", &s->server);
  if (const auto* s = std::get_if<def::AppStoreSource>(&source)) {
    out.emplace_back("server", &s->server);
    out.emplace_back("id", &s->id);
  }
  if (const auto* s = std::get_if<def::IndexesStoreSource>(&source)) out.emplace_back("servers", &s->servers);
  return out;
}

void check_sources_and_streams(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  constexpr std::string_view kUnsafePath = "/path: 연결 경로는 /로 시작하고 .. 이나 \\ 없이 연결 주소 아래를 가리켜야 합니다: ";
  if (!d.sources.empty() && cx.blocks() < editions::kSources) cx.add("sources는 블록 세트 4판이라 requires.blocks가 4 이상이어야 합니다");
  // Each source's place, and the places of its parts given to the binding checks, built in two
  // buffers reused over the sources.
  std::string place;
  std::string part;
  // The returned view looks into part and is overwritten by the next call, so use it at once.
  // below("/query/", "a/b") for a source named list gives "/sources/list/query/a~1b".
  auto below = [&](std::string_view tail, std::string_view key = {}) -> std::string_view {
    part.assign(place);
    part += tail;
    if (!key.empty()) part += pointer_token(key);
    return part;
  };
  for (const auto& [name, source] : d.sources) {
    place.assign("/sources/");
    if (name.find_first_of("~/") == std::string::npos) place += name;
    else place += pointer_token(name);
    if (!is_lower_snake_name(name)) {
      cx.add(cat({place, ": 원천 이름은 소문자로 시작하고 소문자, 숫자, _ 1~32자여야 합니다: ", name}));
    }
    std::optional<std::uint32_t> refresh;
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, def::RequestSource>) {
            const def::PermissionDecl* p = cx.permission(s.permission);
            // A request may go through a connection, http or profiler permission. The last two are
            // compared with their own module and so pass; anything else is held to connection,
            // which reports a files permission as the wrong module.
            std::string_view module = "connection";
            if (p && (std::holds_alternative<def::HttpPermission>(*p) || std::holds_alternative<def::ProfilerPermission>(*p))) {
              module = permission_module(*p);
            }
            check_permission_ref(cx, s.permission, module, place);
            refresh = s.refresh_secs;
          } else if constexpr (std::is_same_v<S, def::StoreSource>) {
            std::visit(
                [&](const auto& st) {
                  check_permission_ref(cx, st.permission, "store", place);
                  using T = std::decay_t<decltype(st)>;
                  // An indexes source leaves refresh unset, so the lower bound below does not
                  // apply to it.
                  if constexpr (!std::is_same_v<T, def::IndexesStoreSource>) refresh = st.refresh_secs;
                },
                static_cast<const def::StoreSource::Variant&>(s));
          } else {
            check_permission_ref(cx, s.permission, "files", place);
            refresh = s.refresh_secs;
          }
        },
        static_cast<const def::SourceDecl::Variant&>(source));
    if (refresh && *refresh < 10) cx.add(place, "refresh_secs는 10 이상이어야 합니다");
    if (const auto* r = std::get_if<def::RequestSource>(&source)) {
      static const std::uint32_t optional = field_edition<def::RequestSource>("optional");
      if (r->optional && cx.blocks() < optional) cx.add(place + "/optional: " + block_set_line("선택 원천은", optional));
      if (r->page) {
        const def::PageDecl& page = *r->page;
        if (cx.blocks() < editions::kRequestPaging) cx.add(place + "/page: 쪽 넘김은 블록 세트 22판이라 requires.blocks가 22 이상이어야 합니다");
        if (page.param.empty()) cx.add(place + "/page/param: 다음 쪽 query 키를 입력하세요");
        else if (r->query.count(page.param)) cx.add(cat({place, "/page/param: query에 이미 있는 키입니다: ", page.param}));
        if (!page.items.empty()) {
          // Finds empty parts without splitting: ".a", "a." and "a..b" are refused, "data.items"
          // passes. An empty items text is skipped by the test above.
          bool empty_part = page.items.front() == '.' || page.items.back() == '.' ||
                            page.items.find("..") != std::string::npos;
          if (empty_part) cx.add(place + "/page/items: 점으로 이은 경로에 빈 부분을 둘 수 없습니다");
        }
        if (auto checked = jsonata::check_syntax(page.next); !checked) {
          cx.add(cat({place, "/page/next: 올바른 JSONata 식을 입력하세요. 원인: ", checked.error().message}));
        }
      }
      check_binding_root(cx, r->path, below("/path"));
      // Only a literal path can be judged here. For an http permission a path that fails the
      // safety test also fails path_allowed and gives two lines; one with "%25" in it may fail
      // only the second.
      if (const json::Value* lit = r->path.literal(); lit && lit->is_string()) {
        std::string_view path = lit->as_string();
        if (!is_safe_request_path(path)) cx.add(cat({place, kUnsafePath, path}));
        const def::PermissionDecl* p = cx.permission(r->permission);
        if (const auto* h = p ? std::get_if<def::HttpPermission>(p) : nullptr; h && !path_allowed(h->paths, path)) {
          cx.add(place + "/path: 공개 HTTPS 권한에 선언되지 않은 경로입니다");
        }
      }
      for (const auto& [q, value] : r->query) check_binding_root(cx, value, below("/query/", q));
    } else if (const auto* st = std::get_if<def::StoreSource>(&source)) {
      for (const auto& [slot, binding] : store_source_slots(*st)) {
        part.assign(place);
        part += '/';
        part += slot;
        check_binding_root(cx, *binding, part);
      }
    } else if (const auto* f = std::get_if<def::FileSource>(&source)) {
      check_binding_root(cx, f->path, below("/path"));
      if (const json::Value* lit = f->path.literal(); lit && lit->is_string() && !is_valid_relative_path(lit->as_string(), false)) {
        cx.add(cat({place, "/path: 고른 폴더 밖 경로를 요구합니다: ", lit->as_string()}));
      }
    } else if (const auto* fo = std::get_if<def::FolderSource>(&source)) {
      if (fo->dir) {
        check_binding_root(cx, *fo->dir, below("/dir"));
        // true accepts the empty dir, which stands for the chosen folder itself; a file path above
        // must not be empty.
        if (const json::Value* lit = fo->dir->literal(); lit && lit->is_string() && !is_valid_relative_path(lit->as_string(), true)) {
          cx.add(cat({place, "/dir: 고른 폴더 밖 경로를 요구합니다: ", lit->as_string()}));
        }
      }
      for (const std::string& e : fo->extensions) {
        if (!is_extension_name(e)) cx.add(cat({place, ": extensions의 확장자는 점 없이 소문자와 숫자 1~16자여야 합니다: ", e}));
      }
    }
  }
  // A second pass over the sources collects the streams in use. It has to finish before the stream
  // loop, which reports each stream that nothing watches.
  std::unordered_set<std::string_view> watched;
  for (const auto& [name, source] : d.sources) {
    const auto* r = std::get_if<def::RequestSource>(&source);
    if (r == nullptr || !r->watch) continue;
    const def::WatchDecl& w = *r->watch;
    std::string place = "/sources/" + pointer_token(name) + "/watch";
    watched.insert(w.stream);
    require_module_version(cx, "connection", 4, place);
    if (!d.streams.count(w.stream)) cx.add(cat({place, "/stream: 선언하지 않은 스트림입니다: ", w.stream}));
    if (w.on.empty()) cx.add(place + "/on: 다시 받을 알림 규칙을 하나 이상 적으세요");
    for (std::size_t j = 0; j < w.on.size(); ++j) {
      std::string rule = place + "/on/" + std::to_string(j);
      if (w.on[j].event.empty()) cx.add(rule + "/event: 알림 이름을 적으세요");
      if (w.on[j].where) {
        for (const auto& [k, v] : *w.on[j].where) check_binding_root(cx, v, rule + "/where/" + pointer_token(k));
      }
    }
    if (w.coalesce_secs && *w.coalesce_secs == 0) cx.add(place + "/coalesce_secs: 1 이상이어야 합니다");
  }
  for (const auto& [name, stream] : d.streams) {
    std::string place = "/streams/" + pointer_token(name);
    require_module_version(cx, "connection", 4, place);
    if (!is_lower_snake_name(name)) {
      cx.add(cat({place, ": 스트림 이름은 소문자로 시작하고 소문자, 숫자, _ 1~32자여야 합니다: ", name}));
    }
    const def::PermissionDecl* p = cx.permission(stream.permission);
    if (p == nullptr || !std::holds_alternative<def::ConnectionPermission>(*p)) {
      cx.add(cat({place, "/permission: 연결 권한이어야 합니다: ", stream.permission}));
    }
    if (!is_safe_request_path(stream.path)) cx.add(cat({place, kUnsafePath, stream.path}));
    if (!watched.count(name)) cx.add(place, "어떤 request 원천의 watch도 이 스트림을 쓰지 않습니다");
  }
}

// ---- Client -------------------------------------------------------------------------------------------

namespace {

// Tells check_client which commands to refuse. In a list one client, file picking, file saving or
// copy action is enough, wherever it stands; a single action is left to check_actions, and any
// kind other than One and Many counts as running on the page.
bool runs_on_page(const def::Actions& a) {
  switch (a.kind()) {
    case def::Actions::Kind::One:
      return false;
    case def::Actions::Kind::Many:
      for (const def::Action& e : std::get<std::vector<def::Action>>(a)) {
        if (std::holds_alternative<def::ClientAction>(e) || std::holds_alternative<def::PickFilesAction>(e) ||
            std::holds_alternative<def::SaveFileAction>(e) || std::holds_alternative<def::CopyTextAction>(e)) {
          return true;
        }
      }
      return false;
    default:
      return true;
  }
}

}  // namespace

void check_client(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  if (!d.client) return;
  const def::ClientDecl& c = *d.client;
  require_module_version(cx, "client", 1, "/client");
  if (c.realtime_permissions) {
    constexpr std::string_view kPlace = "/client/realtime_permissions";
    require_module_version(cx, "client", 5, kPlace);
    require_module_version(cx, "connection", 3, kPlace);
    if (cx.blocks() < editions::kClientRealtimePermissions) cx.add(cat({kPlace, ": 블록 세트 23판이 필요합니다"}));
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : *c.realtime_permissions) {
      if (!seen.insert(id).second) cx.add(cat({kPlace, ": 중복 권한 ", id}));
      const def::PermissionDecl* p = cx.permission(id);
      const auto* conn = p ? std::get_if<def::ConnectionPermission>(p) : nullptr;
      // An unknown id leaves conn null, so it gets the same line as a permission of the wrong kind
      // or without write access.
      if (conn == nullptr || conn->access != def::FileAccess::Readwrite) {
        cx.add(cat({kPlace, ": 읽기와 쓰기가 가능한 연결 권한이 필요합니다: ", id}));
      }
    }
  }
  if (c.capabilities) {
    for (def::ClientCapability cap : *c.capabilities) {
      if (cap == def::ClientCapability::Instructions || cap == def::ClientCapability::ContextCapture) {
        require_module_version(cx, "client", 4, "/client/capabilities");
        if (cx.blocks() < editions::kClientInstructionsCapture) cx.add("/client/capabilities: 지침과 같이 보기 준비는 블록 세트 18판이 필요합니다");
        break;
      }
    }
  }
  if (c.process_permissions) {
    constexpr std::string_view kPlace = "/client/process_permissions";
    require_module_version(cx, "client", 3, kPlace);
    require_module_version(cx, "process", 1, kPlace);
    if (cx.blocks() < editions::kClientProcessPermissions) cx.add(cat({kPlace, ": 블록 세트 17판이 필요합니다"}));
    for (const std::string& id : *c.process_permissions) check_permission_ref(cx, id, "process", kPlace);
  }
  // These three fields share a lower bound of client edition 2, and some ask for more in their own
  // checks. With client edition 1 and the instructions capability, lines for 4 and for 2 both
  // appear.
  if (c.http_permissions || c.device_storage || c.capabilities) {
    require_module_version(cx, "client", 2, "/client");
    if (cx.blocks() < editions::kClientNewFields) cx.add("/client: 새 필드는 블록 세트 14판이 필요합니다");
  }
  if (c.http_permissions) {
    constexpr std::string_view kPlace = "/client/http_permissions";
    require_module_version(cx, "http", 2, kPlace);
    for (const std::string& id : *c.http_permissions) check_permission_ref(cx, id, "http", kPlace);
  }
  bool entry_declared = false;
  // Both id and version must match on the same asset; an id declared in another version is not
  // enough.
  for (const def::AssetDep& a : d.assets) entry_declared = entry_declared || (a.id == c.entry.id && a.version == c.entry.version);
  if (!entry_declared) cx.add("/client/entry: 선언된 자산과 판이 일치해야 합니다");
  auto name_check = [&](std::string_view name) {
    if (!is_lower_snake_name(name)) cx.add(cat({"/client: 이름이 올바르지 않습니다: ", name}));
  };
  for (const auto& [name, v] : c.inputs) name_check(name);
  for (const auto& [name, v] : c.outputs) name_check(name);
  for (const std::string& name : c.actions) name_check(name);
  for (const std::string& name : c.channels) name_check(name);
  for (const auto& [name, v] : c.commands) name_check(name);
  std::unordered_set<std::string_view> channels;
  // name_check sees one name at a time, so repeated channels need a set of their own.
  for (const std::string& name : c.channels) {
    if (!channels.insert(name).second) cx.add(cat({"/client/channels: 채널 이름이 겹칩니다: ", name}));
  }
  if (!c.channels.empty()) {
    if (cx.blocks() < editions::kClientChannels) cx.add("/client/channels: 블록 세트 18판이 필요합니다");
    require_module_version(cx, "client", 4, "/client/channels");
  }
  for (const auto& [name, binding] : c.inputs) {
    std::string place = "/client/inputs/" + name;
    check_binding_root(cx, binding, place);
    if (binding.kind() == def::Binding::Kind::Expr) {
      const std::string& text = std::get<def::ExprRef>(binding).expr;
      // Searches the text, so "$items" and "$event_id" pass, but a "$item" inside a quoted string
      // is refused as well.
      if (expression_mentions_variable(text, "$event") || expression_mentions_variable(text, "$item")) {
        cx.add(place, "$event와 $item은 쓸 수 없습니다");
      }
    }
  }
  for (const auto& [name, actions] : c.commands) {
    std::string place = "/client/commands/" + name;
    // A refused command is not passed to check_actions, so it gets this one line.
    if (runs_on_page(actions)) cx.add(place, "클라이언트 동작을 쓸 수 없습니다");
    else check_actions(cx, actions, place);
  }
  for (const std::string& key : c.state_keys) {
    if (!cx.state_declared(key)) cx.add(cat({"/client/state_keys", kUndeclaredState, key}));
  }
  for (const std::string& id : c.storage_entries) {
    // Only existence is tested; kind and scope of the entry do not matter here.
    if (cx.storage_entry(id) == nullptr) cx.add(cat({"/client/storage_entries: 선언되지 않은 저장 항목입니다: ", id}));
  }
}

}  // namespace qv::validation
