/*
 * Decides whether an app definition asks for block set and module versions that fit the fields it
 * uses and the shell it runs on. One part works on raw JSON: read_feature_flags walks the document
 * once and sets flags, which append_collected_gates later turns, together with two typed scans,
 * into lines on the check context. The other part is a set of checks that return an error at the
 * first failure, one on the raw "requires" and two on the typed definition. The flags handed to
 * append_collected_gates should be read for the block set its context holds, since flags with no
 * gate there may be left false.
 */
#include "contract/validation/edition_gates.h"

#include <string>

#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/references.h"
#include "platform/jsonata/jsonata.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;

// The editions the catalogue's entries name, compared with where their failures are reported.
namespace fixed = catalogue_fixed;

namespace {

// Depth first over objects (the object itself first, then its member values) and arrays.
template <class Rule>
bool scan(const json::Value& v, const Rule& rule) {
  // The rule sees an object before its members, so a match near the top ends the scan without
  // going deeper. A scalar passed in at the top simply gives false.
  if (v.is_object()) {
    if (rule(v)) return true;
    for (const json::Member& m : v.members()) {
      if ((m.value.is_object() || m.value.is_array()) && scan(m.value, rule)) return true;
    }
    return false;
  }
  if (v.is_array()) {
    for (const json::Value& e : v.items()) {
      if ((e.is_object() || e.is_array()) && scan(e, rule)) return true;
    }
  }
  return false;
}

// An object with no "type", or with one that is not a string, yields an empty view, which equals
// none of the kinds the rules compare with.
std::string_view kind_of(const json::Value& object) {
  const json::Value* type = object.find("type");
  return type != nullptr && type->is_string() ? type->as_string() : std::string_view();
}

// Presence alone counts, not the value: a tabs block with "collapsible" set to false is as much a
// sign of the feature as one set to true.
bool has_any(const json::Value& o, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (o.contains(n)) return true;
  }
  return false;
}

bool is_literal_string(const def::Binding& b) { return b.is_literal() && b.literal()->is_string(); }
// An absent optional gives false, so a label that was left out is no sign. A label that is given
// counts when it is not a literal, or is a literal of another type than string.
bool non_string(const std::optional<def::Binding>& b) { return b && !is_literal_string(*b); }

// Whether one object of the document is a sign of each feature.
bool rule_has_tabs_or_folder_header(const json::Value& o) {
  std::string_view k = kind_of(o);
  return (k == "tabs" && has_any(o, {"header", "keep_mounted", "collapsible"})) || (k == "folder" && o.contains("header"));
}

bool rule_has_chat_client_or_footer(const json::Value& o) { return kind_of(o) == "chat" && has_any(o, {"client", "footer"}); }

bool rule_has_message_item_binding(const json::Value& o) {
  // The object's "type" is not consulted, so an untyped object can match. {"message": {"item":
  // "x"}} matches, but a second member beside "item" makes it fail. The size is tested before
  // members()[0] is read, which keeps an empty object from being indexed.
  const json::Value* m = o.find("message");
  return m != nullptr && m->is_object() && m->members().size() == 1 && m->members()[0].key() == "item";
}

bool rule_has_dialog_confirm_fields(const json::Value& o) { return kind_of(o) == "dialog" && has_any(o, {"on_confirm", "danger"}); }

bool rule_uses_edition19_block_fields(const json::Value& o) {
  std::string_view k = kind_of(o);
  // A field counts only on the kind it is listed under: "align" is a sign on a stack and means
  // nothing on a canvas.
  if (k == "when") return has_any(o, {"min_width", "max_width"});
  if (k == "stack") return o.contains("align");
  if (k == "input") return o.contains("columns");
  if (k == "button") return has_any(o, {"preview", "prefix"});
  if (k == "canvas") return o.contains("loading");
  if (k == "properties") {
    if (o.contains("layout")) return true;
    const json::Value* fields = o.find("fields");
    if (fields == nullptr || !fields->is_array()) return false;
    // The sign may lie in an entry of "fields", which need not have a "type" of its own, so the
    // entries are examined from the block that owns them. A label "Width" is no sign, while a
    // label held as an object is. Entries that are not objects are skipped.
    for (const json::Value& f : fields->items()) {
      if (!f.is_object()) continue;
      if (const json::Value* label = f.find("label"); label && !label->is_string()) return true;
      if (const json::Value* format = f.find("format"); format && format->is_string() && format->as_string() == "swatches") {
        return true;
      }
    }
  }
  return false;
}

bool rule_uses_edition20_block_fields(const json::Value& o) {
  std::string_view k = kind_of(o);
  if (k == "repeat") {
    // The sign sits one level down: a repeat with {"grid": {"item_width": 120}} matches, and one
    // whose grid lacks "item_width" does not.
    const json::Value* grid = o.find("grid");
    return grid != nullptr && grid->is_object() && grid->contains("item_width");
  }
  if (k == "list" || k == "tree" || k == "feed" || k == "table" || k == "thread") return o.contains("item_menu");
  return false;
}

bool rule_uses_edition21_block_fields(const json::Value& o) {
  std::string_view k = kind_of(o);
  if ((k == "input" || k == "select" || k == "slider" || k == "color") && o.contains("label_position")) return true;
  // Reached by a slider without "label_position" too, so either field on its own is enough for
  // that kind.
  return k == "slider" && o.contains("show_value");
}

}  // namespace

// These wrappers search whatever value they are given and know nothing of regions, so the caller
// picks the subtree a rule is meant for.
bool has_tabs_or_folder_header(const json::Value& v) { return scan(v, rule_has_tabs_or_folder_header); }
bool has_chat_client_or_footer(const json::Value& v) { return scan(v, rule_has_chat_client_or_footer); }
bool has_message_item_binding(const json::Value& v) { return scan(v, rule_has_message_item_binding); }
bool has_dialog_confirm_fields(const json::Value& v) { return scan(v, rule_has_dialog_confirm_fields); }
bool uses_edition19_block_fields(const json::Value& v) { return scan(v, rule_uses_edition19_block_fields); }
bool uses_edition20_block_fields(const json::Value& v) { return scan(v, rule_uses_edition20_block_fields); }
bool uses_edition21_block_fields(const json::Value& v) { return scan(v, rule_uses_edition21_block_fields); }

namespace {

// The regions of the document that the raw scans look at.
struct Regions {
  // Opens the chat, message and dialog rules as well as the three rules for edition fields.
  bool ui = false;           // inside "ui"
  // Opens the edition field rules but not the chat, message and dialog ones.
  bool settings_ui = false;  // inside "settings"."ui"
};

// One walk over the document for every scan: each object is tried against the rules of the regions
// it lies in, so the flags are those the separate scans give (each asks whether any object of its
// region matches). The whole document is the region of the tabs and folder rule. The rules that
// look at the block kind are tried only on objects that have one; the walk ends once every flag it
// looks for is set.
struct Gathering {
  // A reference to the caller's flags, which must outlive this object; matches are written
  // straight through it.
  RawFeatureFlags& f;
  // The flags looked for; one not looked for counts as found.
  struct Wanted {
    bool tabs_folder = true;
    bool chat_client = true;
    bool message_item = true;
    bool dialog_confirm = true;
    bool edition_19 = true;
    bool edition_20 = true;
    bool edition_21 = true;
  } want;
  // Kept apart from f.chat_channels because that flag also covers "channels" under the root's
  // "client". read_flags joins the two after the walk.
  bool chat_client = false;

  bool done_tabs_folder() const { return f.tabs_folder_or_migrate || !want.tabs_folder; }
  // With nothing wanted this holds from the start, so read_flags leaves its loop before walking
  // the first member.
  bool all_set() const {
    return done_tabs_folder() && (chat_client || !want.chat_client) && (f.message_item || !want.message_item) &&
           (f.dialog_confirm || !want.dialog_confirm) && (f.edition_19_fields || !want.edition_19) &&
           (f.edition_20_fields || !want.edition_20) && (f.edition_21_fields || !want.edition_21);
  }

  void object(const json::Value& o, Regions in) {
    const json::Value* type = o.find("type");
    const bool typed = type != nullptr && type->is_string();
    if (typed && !done_tabs_folder() && rule_has_tabs_or_folder_header(o)) f.tabs_folder_or_migrate = true;
    if (in.ui) {
      if (typed && want.chat_client && !chat_client && rule_has_chat_client_or_footer(o)) chat_client = true;
      // There is no typed condition here because the rule reads "message" and not "type"; adding
      // one would lose matches on untyped objects.
      if (want.message_item && !f.message_item && rule_has_message_item_binding(o)) f.message_item = true;
      if (typed && want.dialog_confirm && !f.dialog_confirm && rule_has_dialog_confirm_fields(o)) f.dialog_confirm = true;
    }
    if (typed && (in.ui || in.settings_ui)) {
      if (want.edition_19 && !f.edition_19_fields && rule_uses_edition19_block_fields(o)) f.edition_19_fields = true;
      if (want.edition_20 && !f.edition_20_fields && rule_uses_edition20_block_fields(o)) f.edition_20_fields = true;
      if (want.edition_21 && !f.edition_21_fields && rule_uses_edition21_block_fields(o)) f.edition_21_fields = true;
    }
  }

  // False once every flag is set (nothing left to look for).
  bool walk(const json::Value& v, Regions in) {
    if (v.is_object()) {
      object(v, in);
      // Tested after each object, so the false travels up through the recursive calls and ends the
      // whole walk at once. The region is handed down unchanged, since it is settled by the root
      // member the walk started from, or by the member of "settings".
      if (all_set()) return false;
      for (const json::Member& m : v.members())
        if ((m.value.is_object() || m.value.is_array()) && !walk(m.value, in)) return false;
    } else if (v.is_array()) {
      for (const json::Value& e : v.items())
        if ((e.is_object() || e.is_array()) && !walk(e, in)) return false;
    }
    return true;
  }
};

RawFeatureFlags read_flags(const json::Value& root, const Gathering::Wanted& want) {
  RawFeatureFlags f;
  if (!root.is_object()) return f;
  // The walker holds f by reference, so what it finds and what the lines below set directly land
  // in the same flags.
  Gathering g{f, want};
  // The root is tried by hand instead of through walk, because walk would give all members one
  // region, while here the region depends on the member's key.
  if (want.tabs_folder && rule_has_tabs_or_folder_header(root)) f.tabs_folder_or_migrate = true;
  for (const json::Member& m : root.members()) {
    if (g.all_set()) break;
    if (!m.value.is_object() && !m.value.is_array()) continue;
    // A "settings" that is an array does not enter this branch; it takes the general walk below
    // with both regions off.
    if (m.key() == "settings" && m.value.is_object()) {
      // "settings" itself and its members other than "ui" lie in the whole document only.
      if (!g.done_tabs_folder() && rule_has_tabs_or_folder_header(m.value)) f.tabs_folder_or_migrate = true;
      bool more = true;
      for (const json::Member& sm : m.value.members()) {
        // Once a walk reports that nothing is left to find, more stays false: the remaining
        // members are passed over and the outer loop ends as well.
        if (more && (sm.value.is_object() || sm.value.is_array())) more = g.walk(sm.value, Regions{false, sm.key() == "ui"});
      }
      if (!more) break;
      continue;
    }
    // A member such as "client" is walked with both regions off, so its objects are tried against
    // the tabs and folder rule alone.
    if (!g.walk(m.value, Regions{m.key() == "ui", false})) break;
  }
  const bool chat_client = g.chat_client;
  const json::Value* opens = root.find("opens");
  // The root lookups from here on run even when the walk ended early, and whatever want says.
  // "state_migrate" can therefore set this flag when tabs were not looked for; that does no harm,
  // as append_collected_gates compares the edition again.
  f.tabs_folder_or_migrate = f.tabs_folder_or_migrate || root.contains("state_migrate") ||
                             (opens != nullptr && opens->is_object() && opens->contains("set_state"));
  const json::Value* client = root.find("client");
  f.chat_channels = (client != nullptr && client->is_object() && client->contains("channels")) || chat_client;
  f.settings_or_title = root.contains("settings") || root.contains("window_title");
  if (client != nullptr && client->is_object()) {
    const json::Value* ds = client->find("device_storage");
    // Not governed by want, because append_collected_gates reads this flag at every block set for
    // the client module version.
    f.device_storage_scope = ds != nullptr && ds->is_object() && ds->contains("scope");
  }
  return f;
}

// The editions of the gates whose fields are checked apart, each asked of one field the gate's line names
// (the others the line names came with the same edition).
std::uint32_t tabs_and_folder_headers() {
  // The function-local static asks field_edition once, on the first call, and its initialization
  // is thread-safe. The functions below work the same way.
  static const std::uint32_t e = field_edition<def::TabsBlock>("collapsible");
  return e;
}
std::uint32_t chat_footer_and_channels() {
  static const std::uint32_t e = field_edition<def::ChatBlock>("footer");
  return e;
}
std::uint32_t edition18_fields() {
  static const std::uint32_t e = field_edition<def::StackBlock>("place");
  return e;
}
std::uint32_t edition19_fields() {
  static const std::uint32_t e = field_edition<def::CanvasBlock>("loading");
  return e;
}
std::uint32_t edition20_fields() {
  static const std::uint32_t e = field_edition<def::TreeBlock>("item_menu");
  return e;
}

}  // namespace

RawFeatureFlags read_feature_flags(const json::Value& root) { return read_flags(root, Gathering::Wanted{}); }

RawFeatureFlags read_feature_flags(const json::Value& root, std::uint32_t blocks) {
  // The editions below which append_collected_gates reads each walked flag.
  Gathering::Wanted want;
  // Each bound has to match the one its gate uses in append_collected_gates. With a lower bound
  // here, a definition between the two values would not be searched for that feature and its
  // problem line would be missing; a higher bound would only cost extra walking.
  want.tabs_folder = blocks < tabs_and_folder_headers();
  want.chat_client = blocks < chat_footer_and_channels();
  want.message_item = blocks < editions::kMessageItem;
  want.dialog_confirm = blocks < editions::kDialogConfirm;
  want.edition_19 = blocks < edition19_fields();
  want.edition_20 = blocks < edition20_fields();
  want.edition_21 = blocks < editions::kEdition21Fields;
  return read_flags(root, want);
}

Result<void, CoreError> check_shell_gate(const json::Value& root, const Supported& supported) {
  // Judges only what has the expected shape. A root or "requires" that is not an object passes
  // here, as does a missing "requires".
  if (!root.is_object()) return Ok();
  const json::Value* req = root.find("requires");
  if (req == nullptr || !req->is_object()) return Ok();
  // Equality is accepted: with supported.blocks at 20, a definition asking for 20 passes and one
  // asking for 21 is refused. A value that is not an unsigned integer is passed over.
  if (const json::Value* blocks = req->find("blocks"); blocks && blocks->is_uint() && blocks->as_uint() > supported.blocks) {
    return Err(err_app_definition_requires_newer_shell());
  }
  if (const json::Value* modules = req->find("modules"); modules && modules->is_object()) {
    for (const json::Member& m : modules->members()) {
      auto it = supported.modules.find(std::string(m.key()));
      // A module the shell does not list is refused whatever version is asked. For a listed one,
      // the version is compared only when it is an unsigned integer.
      if (it == supported.modules.end()) return Err(err_app_definition_requires_newer_shell());
      if (m.value.is_uint() && m.value.as_uint() > it->second) return Err(err_app_definition_requires_newer_shell());
    }
  }
  return Ok();
}

Result<void, CoreError> check_early_root_gates(const def::AppDefinition& d, bool single_window_member) {
  // Each gate below returns at once, so their order decides which error is reported when several
  // apply.
  std::uint32_t blocks = d.requires_.blocks;
  // Gives nullopt for a module the definition does not declare, which the gates below treat like a
  // version that is too low.
  auto edition = [&](const char* module) -> std::optional<std::uint32_t> {
    auto it = d.requires_.modules.find(module);
    if (it == d.requires_.modules.end()) return std::nullopt;
    return it->second;
  };
  for (const def::PermissionDecl& p : d.permissions) {
    const auto* f = std::get_if<def::FilesPermission>(&p);
    if (f == nullptr || !f->default_folder) continue;
    // Comes before the version test because a default folder with this scope is an error at any
    // edition.
    if (f->scope == def::FilesScope::Pc) return Err(err_app_files_default_scope_invalid(f->id));
    auto files = edition("files");
    // Both the block set and the files module must be high enough; one of them alone does not
    // satisfy the gate.
    if (!(blocks >= fixed::app_files_default_version_low_blocks && files && *files >= editions::kFilesDefaultFolderModule))
      return Err(err_app_files_default_version_low(f->id));
  }
  if (d.window_size) {
    if (blocks < fixed::app_window_size_version_low_blocks) return Err(err_app_window_size_version_low());
    // The limits are inclusive: 360 by 240 passes and 359 by 240 fails. The edition is tested
    // first, so a window that is too small under a low block set gets the edition error.
    if (d.window_size->width < 360 || d.window_size->height < 240) {
      return Err(err_app_window_size_too_small(d.window_size->width, d.window_size->height));
    }
  }
  // Either source is enough: the caller's flag or the typed field.
  if ((single_window_member || d.single_window) && blocks < fixed::app_single_window_version_low_blocks) return Err(err_app_single_window_version_low());
  if (d.agent && d.agent->attached_instructions_template) {
    auto agent = edition("agent");
    // Depends on the agent module alone; the block set is not consulted.
    if (!(agent && *agent >= fixed::app_agent_attached_instructions_version_low_agent_version)) return Err(err_app_agent_attached_instructions_version_low());
  }
  if (d.badge) {
    if (blocks < fixed::app_badge_version_low_blocks) return Err(err_app_badge_version_low());
    // A badge that holds no expression needs nothing beyond the edition.
    if (const auto* expr = std::get_if<def::ExprRef>(&*d.badge)) {
      static constexpr std::string_view kForbidden[] = {"data",   "item",      "state",       "event",      "client",
                                                        "storage", "data_meta", "modifiers", "parent_item", "storage_meta"};
      for (const jsonata::TokenInfo& t : jsonata::tokenize(expr->expr)) {
        if (t.kind != jsonata::TokenKind::Variable) continue;
        for (std::string_view name : kForbidden) {
          // Whole names are compared, so "$items" passes although "$item" is refused. The token
          // text comes without the dollar sign, which is put back for the message.
          if (t.text == name) return Err(err_app_badge_variable_forbidden("$" + t.text));
        }
      }
    }
  }
  return Ok();
}

Result<void, CoreError> check_late_root_gates(const def::AppDefinition& d) {
  std::uint32_t blocks = d.requires_.blocks;
  if (d.client && d.client->capabilities) {
    for (def::ClientCapability c : *d.client->capabilities) {
      if (c != def::ClientCapability::ReceiveMessage) continue;
      auto it = d.requires_.modules.find("client");
      // Looks for the module first and reads its version only if it was found; an undeclared
      // client module fails the gate.
      if (!(blocks >= fixed::app_receive_message_requires_version_blocks && it != d.requires_.modules.end() &&
            it->second >= fixed::app_receive_message_requires_version_client_version)) {
        return Err(err_app_receive_message_requires_version());
      }
    }
  }
  // A list's on_remove is checked before the open_url actions.
  static const std::uint32_t on_remove = field_edition<def::ListBlock>("on_remove");
  if (blocks < on_remove) {
    std::optional<std::string> last_list;
    def::walk_ui_trees_of<def::ListBlock>(d, [&](const std::string& path, const def::Block& block) {
      // Overwritten at each match, so with several such lists the error names the last one
      // visited, not the first.
      if (const auto* list = std::get_if<def::ListBlock>(&block); list && list->on_remove) last_list = path;
    });
    if (last_list) return Err(err_app_list_on_remove_version_required(*last_list, on_remove));
  }
  if (blocks < fixed::app_open_url_version_required_blocks) {
    for (const ActionEntry& e : collect_action_slots(d)) {
      if (e.actions->kind() == def::Actions::Kind::OpenUrl) return Err(err_app_open_url_version_required(e.path));
    }
    if (d.shortcuts) {
      // Looked at after the action slots, so an open_url found there is reported first. The index
      // starts at zero: the third shortcut gives "/shortcuts/2/action".
      for (std::size_t i = 0; i < d.shortcuts->size(); ++i) {
        if ((*d.shortcuts)[i].action.kind() == def::Actions::Kind::OpenUrl) {
          return Err(err_app_open_url_version_required("/shortcuts/" + std::to_string(i) + "/action"));
        }
      }
    }
  }
  if (d.icon) {
    const def::AppIconRef& icon = *d.icon;
    // Version 0 is refused before the asset is looked up, so this error wins over an undeclared
    // asset.
    if (icon.version == 0) return Err(err_app_icon_version_invalid(d.id, icon.asset, icon.version));
    const def::AssetDep* dep = nullptr;
    for (const def::AssetDep& a : d.assets) {
      // If an id were declared twice, the first entry would be the one whose version is compared.
      if (a.id == icon.asset) {
        dep = &a;
        break;
      }
    }
    if (dep == nullptr) return Err(err_app_icon_asset_undeclared(d.id, icon.asset, icon.version));
    // The versions must be equal: icon version 2 fails against a declared 3 and against a declared
    // 1.
    if (dep->version != icon.version) return Err(err_app_icon_version_mismatch(d.id, icon.asset, icon.version, dep->version));
    // Tested last, so a wrong asset reference is reported ahead of a low block set.
    if (blocks < fixed::app_icon_block_set_required_blocks) return Err(err_app_icon_block_set_required(d.id, icon.asset, icon.version));
  }
  return Ok();
}

bool label_binding_scan(const def::AppDefinition& d) {
  bool flag = false;
  def::walk_ui_trees(d, [&](const std::string&, const def::Block& block) {
    // The visitor returns nothing and so cannot stop the walk; later blocks leave here instead.
    // This also protects a hit, because the assignments below would otherwise overwrite it with
    // false.
    if (flag) return;
    std::visit(
        [&](const auto& b) {
          using K = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<K, def::DialogBlock>) {
            flag = non_string(b.close_label) || non_string(b.cancel_label);
          } else if constexpr (std::is_same_v<K, def::TourBlock>) {
            if (b.labels) {
              flag = non_string(b.labels->previous) || non_string(b.labels->next) || non_string(b.labels->done) ||
                     non_string(b.labels->skip);
            }
          } else if constexpr (std::is_same_v<K, def::SliderBlock> || std::is_same_v<K, def::ColorBlock>) {
            flag = non_string(b.label);
          } else if constexpr (std::is_same_v<K, def::ToggleBlock>) {
            // This label is not optional, so it is tested directly instead of through non_string.
            flag = !is_literal_string(b.label);
          } else if constexpr (std::is_same_v<K, def::TabsBlock>) {
            // The earlier value is kept in the expression so that a literal label on a later tab
            // does not clear a hit.
            for (const def::Tab& t : b.tabs) flag = flag || !is_literal_string(t.label);
          } else if constexpr (std::is_same_v<K, def::InputBlock> || std::is_same_v<K, def::SelectBlock>) {
            flag = non_string(b.label) || non_string(b.placeholder);
          }
        },
        static_cast<const def::BlockVariant&>(block));
  });
  return flag;
}

bool ui_uses_edition18_fields(const def::AppDefinition& d) {
  // The visitor returns false to stop at a sign, and each_block then reports false, so the
  // negation means that something was found. Only the "ui" tree is covered, not the settings one.
  return !def::each_block(d.ui, [](const def::Block& block) {
    if (const auto* s = std::get_if<def::StackBlock>(&block); s && s->place) return false;
    if (const auto* s = std::get_if<def::SelectBlock>(&block); s && s->disabled) return false;
    if (const auto* t = std::get_if<def::ToggleBlock>(&block); t && t->disabled) return false;
    // A notice block is a sign by its mere presence, with no field to look at.
    return !std::holds_alternative<def::NoticeBlock>(block);
  });
}

void append_collected_gates(CheckContext& cx, const RawFeatureFlags& f) {
  const def::AppDefinition& d = cx.definition();
  std::uint32_t blocks = cx.blocks();
  // Nothing returns early from here on: each failing gate adds its line, and the order of the
  // statements is the order of the lines.
  if (f.tabs_folder_or_migrate && blocks < tabs_and_folder_headers()) {
    // The flag merges several fields, so the line names them all and cannot tell which one was
    // used.
    cx.add(block_set_line("tabs.header, tabs.keep_mounted, tabs.collapsible, folder.header, state_migrate와 opens.set_state는", tabs_and_folder_headers()));
  }
  // The cheap comparison stands first so that the typed walk is skipped at editions where the gate
  // does not apply.
  if (blocks < editions::kLabelBindings && label_binding_scan(d)) {
    cx.add("탭·입력 블록 라벨, dialog.close_label, dialog.cancel_label, tour.labels의 바인딩은 블록 세트 16판이라 requires.blocks가 16 이상이어야 합니다");
  }
  if (f.chat_channels && blocks < chat_footer_and_channels()) {
    cx.add(block_set_line("client.channels, chat.client와 chat.footer는", chat_footer_and_channels()));
  }
  if (f.settings_or_title && blocks < editions::kSettingsTitle) {
    cx.add("settings와 window_title은 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다");
  }
  if (f.message_item && blocks < editions::kMessageItem) cx.add("message.item은 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다");
  if (blocks < edition18_fields() && ui_uses_edition18_fields(d)) {
    cx.add(block_set_line("stack.place, select.disabled, toggle.disabled와 notice는", edition18_fields()));
  }
  if (f.device_storage_scope && blocks < editions::kDeviceStorageScope) {
    cx.add("client.device_storage.scope는 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다");
  }
  if (f.dialog_confirm && blocks < editions::kDialogConfirm) {
    cx.add("dialog.on_confirm과 dialog.danger는 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다");
  }
  if (f.edition_19_fields && blocks < edition19_fields()) {
    cx.add(block_set_line("stack.align, input.columns, button.preview, button.prefix, 동적 PropertyField.label, format swatches, properties.layout, canvas.loading, when.min_width, when.max_width는", edition19_fields()));
  }
  if (f.edition_20_fields && blocks < edition20_fields()) {
    cx.add(block_set_line("repeat.grid.item_width와 item_menu는", edition20_fields()));
  }
  if (f.edition_21_fields && blocks < editions::kEdition21Fields) {
    cx.add("input, select, slider, color의 label_position과 slider.show_value는 블록 세트 21판이 필요합니다");
  }
  // Stands outside the edition comparisons, so a definition with a high block set is still held to
  // the client module version. Under a low block set this requirement is checked in addition to
  // the line above.
  if (f.device_storage_scope) require_module_version(cx, "client", 4, "/client/device_storage/scope");
}

}  // namespace qv::validation
