/*
 * Applies the rules that belong to a block's kind and adds a line to the context for each breach.
 * check_block_kind_rules picks the rule function by the block's type; related layout kinds and
 * input kinds share one function each. The rules cover which fields go together, number ranges,
 * references to declared names, and literal data once it has been decoded into typed records. Data
 * that is bound is checked as a reference, and its content is looked at only where a starting
 * value is known. slider_value_is_clock is shared with the edition check of the block.
 */
#include "contract/validation/block_kind_rules.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/definition/items.h"
#include "contract/error/web.h"
#include "contract/validation/action_checks.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/block_scan.h"
#include "contract/validation/button_checks.h"
#include "contract/validation/icon_names.h"
#include "contract/validation/references.h"
#include "contract/validation/section_checks.h"
#include "contract/validation/text_rules.h"
#include "platform/json/writer.h"
#include "platform/text/white_space.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;
namespace {

using namespace def;

constexpr std::string_view kUndeclaredState = ": 선언되지 않은 상태 키를 가리킵니다: ";

// A member's place below a block, for a check that keeps no view of it: built in one buffer kept by
// the thread and valid until the next call.
std::string_view member(const std::string& p, std::string_view tail) {
  thread_local std::string place;
  place.assign(p);
  place += tail;
  return place;
}

// Callers use `out` only after this returns true.
template <class T>
bool read_as(const json::Value& v, T& out) {
  return static_cast<bool>(codec::from_value(v, out));
}

// NaN and the infinities fail both tests, and zero fails `positive`.
bool finite(double d) { return std::isfinite(d); }
bool positive(double d) { return std::isfinite(d) && d > 0; }

std::optional<double> literal_number(const json::Value& v) {
  // No value means that the literal is not a number, which callers report in the same line as a
  // number out of range.
  if (!v.is_number()) return std::nullopt;
  return v.as_double();
}

void extensions_rule(CheckContext& cx, const std::vector<std::string>& extensions, const std::string& p) {
  for (const std::string& e : extensions) {
    // Each wrong extension gets its own line, with the text as it was written.
    if (!is_extension_name(e)) cx.add(p + ": extensions의 확장자는 점 없이 소문자와 숫자 1~16자여야 합니다: " + e);
  }
}

void permission_root_rule(CheckContext& cx, const std::string& id, const std::string& p, std::string_view not_files,
                          std::string_view not_folder) {
  find_permission_of_module(cx, id, "files", p);
  const PermissionDecl* perm = cx.permission(id);
  // Kind and scope can be judged only for a declared permission, so the rule ends here without
  // one.
  if (perm == nullptr) return;
  const auto* files = std::get_if<FilesPermission>(perm);
  if (files == nullptr) cx.add(p, not_files);
  else if (files->scope == FilesScope::Pc) cx.add(p, not_folder);
}

void writable_file_rule(CheckContext& cx, const FileRef& file, const std::string& p, std::string_view kind) {
  const PermissionDecl* perm = cx.permission(file.permission);
  // An undeclared permission adds nothing here; both callers run check_file_ref on the same
  // reference first.
  if (perm == nullptr) return;
  bool bad = false;
  // Files, http and connection permissions fail when their access is Read. A process permission
  // fails whatever it holds, and a kind not named here passes.
  if (const auto* f = std::get_if<FilesPermission>(perm)) bad = f->access == FileAccess::Read;
  if (const auto* h = std::get_if<HttpPermission>(perm)) bad = h->access == FileAccess::Read;
  if (const auto* c = std::get_if<ConnectionPermission>(perm)) bad = c->access == FileAccess::Read;
  if (std::holds_alternative<ProcessPermission>(*perm)) bad = true;
  if (bad) cx.add(p + ": " + std::string(kind) + " 파일 권한 " + file.permission + "는 readwrite여야 합니다");
}

// The value a slider's binding is known to start from.
std::optional<json::Value> known_value(const CheckContext& cx, const Binding& b) {
  const AppDefinition& d = cx.definition();
  // A literal is its own value, a client reference gives the declared default of its output, and
  // other bindings ask binding_initial_value. No value means that the start is not known, as with
  // an undeclared output.
  if (const json::Value* lit = b.literal()) return *lit;
  if (const auto* c = std::get_if<ClientRef>(&b)) {
    if (!d.client) return std::nullopt;
    auto it = d.client->outputs.find(c->client);
    if (it == d.client->outputs.end()) return std::nullopt;
    return it->second.default_;
  }
  return binding_initial_value(b, d);
}

bool reads_as_clock(const json::Value& v) {
  Clock clock;
  // The object test comes first, so text or a number is turned down without decoding.
  return v.is_object() && read_as(v, clock);
}

// ---- chat, canvas, web_view ------------------------------------------------------------------------

void chat_rules(CheckContext& cx, const ChatBlock& b, const std::string& p) {
  const AppDefinition& d = cx.definition();
  if (b.loading) check_binding(cx, *b.loading, member(p, "/loading"));
  // Without a client connection the chat needs the agent module. The chain reports one problem at
  // most: a footer hides the input_header line, and either hides the missing module.
  if (!b.client) {
    if (b.footer) cx.add(p, "chat.footer에는 chat.client 연결이 필요합니다");
    else if (b.input_header) cx.add(p, "chat.input_header에는 chat.client 연결이 필요합니다");
    else if (!cx.has_module("agent")) cx.add(p, "chat이 사용하는 agent 모듈을 requires.modules에 선언해야 합니다");
    return;
  }
  // With a client connection the app's own agent settings are a conflict. This is reported and the
  // check goes on.
  if (d.agent) cx.add(p, "chat.client은 앱의 대화 제공자 설정과 함께 쓸 수 없습니다");
  require_module_version(cx, "client", 4, p);
  // The channel and actions below are looked up in the client declaration, so without one there is
  // nothing to compare and a single line is enough.
  if (!d.client) {
    cx.add(p, "chat.client에는 앱 정의의 client가 필요합니다");
    return;
  }
  const ChatClient& c = *b.client;
  if (!cx.client_channel_declared(c.channel)) cx.add(p + "/client/channel: 선언되지 않은 client 채널입니다: " + c.channel);
  const std::pair<std::string_view, const std::string*> actions[] = {
      {"on_send", &c.on_send}, {"on_cancel", &c.on_cancel}, {"on_attachment", &c.on_attachment}};
  // Each action name is looked up separately, so three undeclared names give three lines, each at
  // its own field.
  for (const auto& [field, value] : actions) {
    if (!cx.client_action_declared(*value)) {
      cx.add(p + "/client/" + std::string(field) + ": client.actions에 선언되지 않은 동작입니다: " + *value);
    }
  }
}

void canvas_rules(CheckContext& cx, const CanvasBlock& b, const std::string& p) {
  if (!cx.definition().client) cx.add(p, "canvas에는 client 선언이 필요합니다");
  if (b.aspect_ratio) {
    if (const json::Value* lit = b.aspect_ratio->literal()) {
      // A literal must be a finite number above zero: 1.5 passes, while 0 and the text "16/9"
      // fail. A bound ratio is not checked.
      std::optional<double> n = literal_number(*lit);
      if (!n || !positive(*n)) cx.add(p, "aspect_ratio는 유한한 양수여야 합니다");
    }
  }
}

void web_view_rules(CheckContext& cx, const WebViewBlock& b, const std::string& p) {
  if (!cx.has_module("web")) cx.add(p, "web_view가 사용하는 web 모듈을 requires.modules에 선언해야 합니다");
  if (const auto* url = std::get_if<std::string>(&b.url)) {
    if (!is_web_view_url(*url)) {
      cx.add(p + ": web_view 주소는 http:// 나 https:// 로 시작하고 공백이 없어야 합니다: " + *url);
    }
  } else {
    // A url that is not text is taken as a state reference, and the key it names must be declared.
    check_state_key_declared(cx, std::get<StateRef>(b.url).state, p);
  }
  if (b.on_navigate) check_state_key_declared(cx, b.on_navigate->set_state, p);
}

// ---- storage- and file-bound blocks ------------------------------------------------------------------

void sandbox_rules(CheckContext& cx, const SandboxBlock& b, const std::string& p) {
  // Counts the sources given, of which there must be one. A wrong count does not end the check, so
  // with two sources both are still checked below.
  int sources = (b.asset ? 1 : 0) + (b.file ? 1 : 0) + (b.document ? 1 : 0) + (b.value ? 1 : 0);
  if (sources != 1) cx.add(p, "sandbox 블록은 asset, file, document, value 가운데 꼭 하나만 가져야 합니다");
  if (b.asset) {
    if (!cx.asset_declared(*b.asset)) cx.add(p + ": 선언되지 않은 자산입니다: " + *b.asset);
  }
  if (b.file) check_file_ref(cx, *b.file, p);
  if (b.document) check_document_ref(cx, b.document, p);
  if (b.value) check_binding(cx, *b.value, member(p, "/value"));
  // Both ends are allowed: 120 and 2400 pass, 119 and 2401 fail. Leaving the height out is fine.
  if (b.height && (*b.height < 120 || *b.height > 2400)) cx.add(p, "sandbox의 height는 120부터 2400까지입니다");
  for (const std::string& key : b.state_keys) {
    if (!cx.state_declared(key)) cx.add(p + std::string(kUndeclaredState) + key);
  }
  // The storage module is asked for only when entries are listed.
  if (!b.storage_entries.empty()) {
    require_module_version(cx, "storage", 1, p);
    for (const std::string& e : b.storage_entries) {
      if (cx.storage_entry(e) == nullptr) cx.add(p + ": 선언되지 않은 저장 항목입니다: " + e);
    }
  }
}

void tree_rules(CheckContext& cx, const TreeBlock& b, const std::string& p) {
  // The two flags are equal when both fields are given or neither is. The check ends then, because
  // the block cannot be told to be a folder tree or a data tree.
  if (b.items.has_value() == b.root.has_value()) {
    cx.add(p, "tree 블록은 items와 root 가운데 꼭 하나만 가져야 합니다");
    return;
  }
  if (b.root) {
    permission_root_rule(cx, b.root->permission, p, "tree의 root는 files 권한이어야 합니다",
                         "폴더 tree의 root 권한은 folder 범위여야 합니다");
    extensions_rule(cx, b.extensions, p);
    // Stays null unless on_select is one plain state change; other forms of on_select do not
    // satisfy a folder tree.
    const SetState* single = b.on_select ? std::get_if<SetState>(&*b.on_select) : nullptr;
    // A folder tree needs both halves: a state that holds the selection and a change that writes
    // one. The two keys are checked separately and are not compared with each other.
    if (b.selected && single) {
      check_state_key_declared(cx, b.selected->state, p);
      check_state_key_declared(cx, single->set_state, p);
    } else {
      cx.add(p, "폴더 tree에는 selected와 단일 on_select가 필요합니다");
    }
    return;
  }
  // Extensions belong to folder trees, so any given with data items are reported. The extension
  // names are not checked in this case.
  if (!b.extensions.empty()) cx.add(p, "데이터 tree에는 extensions를 쓸 수 없습니다");
  check_binding(cx, *b.items, member(p, "/items"));
  if (b.selected) check_state_key_declared(cx, b.selected->state, p);
}

void folder_rules(CheckContext& cx, const FolderBlock& b, const std::string& p) {
  // The root's id is read in two ways: as a storage entry, which must be declared as a document
  // collection, or as the id of a files permission.
  if (b.root.kind == FolderRoot::Kind::Entry) {
    require_module_version(cx, "storage", 3, p);
    const StorageEntryDecl* e = cx.storage_entry(b.root.id);
    if (e == nullptr) cx.add(p + ": 선언되지 않은 storage 문서 모음입니다: " + b.root.id);
    else if (!e->collection) cx.add(p, "folder의 storage root는 문서 모음이어야 합니다");
  } else {
    permission_root_rule(cx, b.root.id, p, "folder의 root는 files 권한이어야 합니다",
                         "folder의 파일 root 권한은 folder 범위여야 합니다");
  }
  extensions_rule(cx, b.extensions, p);
  if (b.selected) check_state_key_declared(cx, b.selected->state, p);
}

void markdown_rules(CheckContext& cx, const MarkdownBlock& b, const std::string& p) {
  // Unlike sandbox, a wrong count ends the check here, so the branches below can rely on one
  // source being present.
  int n = (b.file ? 1 : 0) + (b.document ? 1 : 0) + (b.value ? 1 : 0);
  if (n != 1) {
    cx.add(p, "markdown 블록은 file, document, value 가운데 꼭 하나만 가져야 합니다");
    return;
  }
  if (b.file) {
    check_file_ref(cx, *b.file, p);
    // The file must be writable unless the block is read-only, because the block can then save
    // into it.
    if (!b.read_only) writable_file_rule(cx, *b.file, p, "markdown");
  } else if (b.document) {
    check_document_ref(cx, b.document, p);
  } else {
    check_binding(cx, *b.value, member(p, "/value"));
  }
}

void html_view_rules(CheckContext& cx, const HtmlViewBlock& b, const std::string& p) {
  int n = (b.file ? 1 : 0) + (b.document ? 1 : 0) + (b.value ? 1 : 0);
  // True when any of the four document or revision fields is given. They make sense with a
  // document source, so a file or value source refuses them.
  bool selection = b.selected_doc || b.on_select_doc || b.selected_revision || b.on_select_revision;
  constexpr std::string_view kSelection = "file이나 value를 쓰는 html_view에는 문서/리비전 선택 상태를 둘 수 없습니다";
  if (n != 1) {
    cx.add(p, "html_view 블록은 document, file, value 가운데 꼭 하나만 가져야 합니다");
  } else if (b.value) {
    check_binding(cx, *b.value, member(p, "/value"));
    if (selection) cx.add(p, kSelection);
  } else if (b.file) {
    check_file_ref(cx, *b.file, p);
    if (selection) cx.add(p, kSelection);
  } else {
    // The count is one and neither value nor file is given, so the document is present and can be
    // dereferenced.
    const std::string& entry = b.document->entry;
    require_module_version(cx, "storage", 3, p);
    const StorageEntryDecl* e = cx.storage_entry(entry);
    if (e == nullptr) cx.add(p + ": document가 storage 선언에 없습니다: " + entry);
    else if (!(e->collection && e->kind == StorageKind::Md)) cx.add(p + ": html_view는 md 문서 모음이 필요합니다: " + entry);
    if (b.selected_doc) check_state_key_declared(cx, b.selected_doc->state, p);
    if (b.on_select_doc) check_state_key_declared(cx, b.on_select_doc->set_state, p);
    if (b.selected_revision) check_state_key_declared(cx, b.selected_revision->state, p);
    if (b.on_select_revision) check_state_key_declared(cx, b.on_select_revision->set_state, p);
  }
}

void code_rules(CheckContext& cx, const CodeBlock& b, const std::string& p) {
  // Equal flags mean both or neither, and the check ends before either field is used.
  if (b.value.has_value() == b.file.has_value()) {
    cx.add(p, "code는 value와 file 가운데 꼭 하나를 씁니다");
    return;
  }
  if (b.file) {
    check_file_ref(cx, *b.file, p);
    // As in markdown, an editable block needs a file permission that allows writing.
    if (!b.read_only) writable_file_rule(cx, *b.file, p, "code");
  } else {
    check_binding(cx, *b.value, member(p, "/value"));
  }
}

void explorer_rules(CheckContext& cx, const ExplorerBlock& b, const std::string& p) {
  find_permission_of_module(cx, b.root.permission, "files", p);
  // Looked up once and kept. The edition of `folder` stands for the whole group of four fields,
  // which share one line.
  static const std::uint32_t folder_and_view = field_edition<ExplorerBlock>("folder");
  if ((b.folder || b.on_folder || b.view || b.on_view) && cx.blocks() < folder_and_view) {
    cx.add(p, block_set_line("explorer의 folder, on_folder, view, on_view는", folder_and_view));
  }
  // The state keys are checked even when the edition was too low, so both problems can show at
  // once.
  if (b.folder) check_state_key_declared(cx, b.folder->state, p);
  if (b.view) check_state_key_declared(cx, b.view->state, p);
  if (b.on_folder) check_state_key_declared(cx, b.on_folder->set_state, p);
  if (b.on_view) check_state_key_declared(cx, b.on_view->set_state, p);
}

// ---- timelines, clocks, media, metrics, charts -----------------------------------------------------

void timeline_rules(CheckContext& cx, const TimelineBlock& b, const std::string& p) {
  // The number checks of a timeline; date values are left to check_timeline. A literal duration
  // must be finite and may be 0.
  if (b.duration) {
    if (const json::Value* lit = b.duration->literal()) {
      std::optional<double> n = literal_number(*lit);
      if (!n || !finite(*n) || *n < 0) cx.add(p, "duration은 유한한 0 이상의 수여야 합니다");
    }
  }
  // One set serves tracks, items and markers, so an id must be unique across the whole timeline:
  // an item named like its track is reported.
  std::unordered_set<std::string> ids;
  if (const json::Value* lit = b.tracks.literal()) {
    std::vector<TimelineTrack> tracks;
    if (!read_as(*lit, tracks)) {
      cx.add(p, "트랙 형식이 올바르지 않습니다");
    } else {
      for (const TimelineTrack& t : tracks) {
        if (t.waveform) {
          const Waveform& w = *t.waveform;
          bool bad = false;
          // Peaks lie between 0 and 1, both included. The times may be left out, but a given one
          // must be finite and not negative. The flag gathers these faults, so a waveform gives
          // one line at most.
          for (double peak : w.peaks) bad = bad || !finite(peak) || peak < 0 || peak > 1.0;
          if (w.start && (!finite(*w.start) || *w.start < 0)) bad = true;
          if (w.end && (!finite(*w.end) || *w.end < 0)) bad = true;
          if (w.start && w.end && *w.start > *w.end) bad = true;
          if (bad) cx.add(p, "파형의 값 또는 시간이 올바르지 않습니다");
        }
        // insert both tests and records the id. An empty id is caught first and is not recorded.
        if (t.id.empty() || !ids.insert(t.id).second) cx.add(p, "트랙 id가 비었거나 중복됩니다");
        for (const TimelineItem& item : t.items) {
          bool wrong = item.id.empty() || !ids.insert(item.id).second;
          // These are null when the time is missing or is not a number, as with a date text, and
          // the time test below is then skipped.
          const double* s = item.start ? std::get_if<double>(&*item.start) : nullptr;
          const double* e = item.end ? std::get_if<double>(&*item.end) : nullptr;
          // With a start of at least 0 and an end not before it, the end needs no negative test of
          // its own. 2 to 2 passes, 3 to 2 fails.
          if (s && e && (!finite(*s) || *s < 0 || !finite(*e) || *s > *e)) wrong = true;
          if (wrong) cx.add(p, "구간 id 또는 시간이 올바르지 않습니다");
        }
      }
    }
  }
  if (b.markers) {
    if (const json::Value* lit = b.markers->literal()) {
      std::vector<TimelineMarker> markers;
      if (!read_as(*lit, markers)) {
        cx.add(p, "마커 형식이 올바르지 않습니다");
      } else {
        for (const TimelineMarker& m : markers) {
          // Markers are tested against the ids of tracks and items gathered above, so they must be
          // read after them.
          bool wrong = m.id.empty() || !ids.insert(m.id).second;
          // A time that is not a number skips this test, and a marker at 0 passes.
          if (const double* t = std::get_if<double>(&m.time); t && (!finite(*t) || *t < 0)) wrong = true;
          if (wrong) cx.add(p, "마커 id 또는 시간이 올바르지 않습니다");
        }
      }
    }
  }
}

void slider_rules(CheckContext& cx, const SliderBlock& b, const std::string& p) {
  const json::Value* lit = b.value.literal();
  // A slider's value must be bound to an output, except when it is a literal clock object.
  if (!(lit && reads_as_clock(*lit))) require_output_binding(cx, b.value, p);
  // Writing the comparison as a negation also refuses equal ends: min 5 and max 5 leave no range.
  if (!finite(b.min) || !finite(b.max) || !(b.min < b.max)) cx.add(p, "slider의 min과 max가 올바르지 않습니다");
  if (b.step && !positive(*b.step)) cx.add(p, "slider의 step은 0보다 커야 합니다");
}

void progress_rules(CheckContext& cx, const ProgressBlock& b, const std::string& p) {
  if (!positive(b.max)) cx.add(p, "progress max는 양수여야 합니다");
  // Segments may be left out, but a single one is refused.
  if (b.segments && *b.segments < 2) cx.add(p, "progress segments는 2 이상이어야 합니다");
}

void media_src_rules(CheckContext& cx, const Binding& src, const std::string& p) {
  const json::Value* lit = src.literal();
  // A literal null stands for no media and passes. A bound source is not checked in this function.
  if (lit == nullptr || lit->is_null()) return;
  MediaRef ref;
  if (!read_as(*lit, ref)) {
    cx.add(p, "미디어 참조 형식이 올바르지 않습니다");
    return;
  }
  check_media_ref(cx, ref, p);
}

void metrics_rules(CheckContext& cx, const MetricsBlock& b, const std::string& p) {
  if (b.columns && (*b.columns < 1 || *b.columns > 8)) cx.add(p, "metrics columns는 1부터 8까지입니다");
  if (const json::Value* lit = b.items.literal()) {
    std::vector<MetricItem> items;
    // Items that do not decode give one line and end the check, since their images cannot be
    // reached.
    if (!read_as(*lit, items)) {
      cx.add(p, "metrics items 형식이 올바르지 않습니다");
      return;
    }
    for (const MetricItem& item : items) {
      if (item.image) check_media_ref(cx, *item.image, p);
    }
  }
}

void button_grid_rules(CheckContext& cx, const ButtonGridBlock& b, const std::string& p) {
  if (b.columns < 1 || b.columns > 8) {
    cx.add(p, "button_grid columns는 1부터 8까지입니다");
    // Ends here because the buttons are read with the column count, which must be in range first.
    return;
  }
  if (const json::Value* lit = b.buttons.literal()) {
    // The reader supplies the text of the problem, which is added at the block's own place.
    if (auto read = button_grid_buttons(*lit, b.columns); !read) cx.add(p, read.error());
  }
}

void chart_rules(CheckContext& cx, const ChartBlock& b, const std::string& p) {
  if (b.stacked && b.kind != ChartKind::Bar) cx.add(p, "chart의 stacked는 kind가 bar일 때만 씁니다");
  if (b.number_format) {
    const NumberFormat& f = *b.number_format;
    if (f.style == NumberStyle::Currency) {
      // The length is tested before the letters: "USD" passes, while "US" and "usd" fail. A
      // missing currency fails too, but only the currency style asks for one.
      bool ok = f.currency && f.currency->size() == 3;
      if (ok) {
        for (char c : *f.currency) ok = ok && c >= 'A' && c <= 'Z';
      }
      if (!ok) cx.add(p + "/number_format: style이 currency면 currency에 USD 같은 통화 코드 세 글자가 필요합니다");
    }
    // Leaving the digits out is allowed; 6 passes and 7 is reported.
    if (f.maximum_fraction_digits && *f.maximum_fraction_digits > 6) {
      cx.add(p + "/number_format: maximum_fraction_digits는 0부터 6까지입니다");
    }
  }
  if (b.selected) check_binding(cx, *b.selected, p);
  if (const json::Value* lit = b.series.literal()) {
    std::vector<ChartSeries> series;
    if (!read_as(*lit, series)) {
      cx.add(p, "chart series 형식이 올바르지 않습니다");
      return;
    }
    // For other chart kinds it is enough that the series decodes; the point values are tested for
    // candlesticks.
    if (b.kind != ChartKind::Candlestick) return;
    for (const ChartSeries& s : series) {
      for (const ChartPoint& pt : s.points) {
        // The missing values are tested first, so the dereferences after them are reached only
        // when all four are present.
        bool wrong = !pt.open || !pt.high || !pt.low || !pt.close || !finite(*pt.open) || !finite(*pt.high) ||
                     !finite(*pt.low) || !finite(*pt.close);
        if (!wrong) {
          // Low may not be above open or close, and high may not be below them. Open 10, close 12,
          // low 9, high 13 passes; with high 11 it fails, because 11 is below the close.
          wrong = *pt.high < *pt.low || *pt.low > std::min(*pt.open, *pt.close) || *pt.high < std::max(*pt.open, *pt.close);
        }
        if (wrong) {
          cx.add(p, "candlestick chart 점에는 올바른 open, high, low, close 수치가 필요합니다");
          // One line per chart: the check ends at the first wrong point.
          return;
        }
      }
    }
  }
}

void map_rules(CheckContext& cx, const MapBlock& b, const std::string& p) {
  if (b.selected) check_state_key_declared(cx, b.selected->state, p);
  if (const json::Value* lit = b.points.literal()) {
    std::vector<MapPoint> points;
    // One flag covers decoding and coordinates. The loop stops at the first wrong point, so the
    // block gets one line at most.
    bool ok = read_as(*lit, points);
    for (std::size_t i = 0; ok && i < points.size(); ++i) {
      const MapPoint& pt = points[i];
      // The limits themselves are allowed, so latitude 90 and longitude -180 pass. A size may be
      // left out or be 0.
      ok = finite(pt.lat) && std::fabs(pt.lat) <= 90 && finite(pt.lng) && std::fabs(pt.lng) <= 180 &&
           (!pt.size || (finite(*pt.size) && *pt.size >= 0));
    }
    if (!ok) cx.add(p + "/points: 지도 지점 또는 좌표가 올바르지 않습니다");
  }
}

// ---- tables, lists, properties, feeds -------------------------------------------------------------

void column_tests(CheckContext& cx, const std::vector<Column>& columns, const TableBlock& b, const std::string& q) {
  // The rules shared by fixed columns and by the starting value of bound ones; `q` is the place to
  // report at. The set holds views into the columns' own texts, so `columns` must stay unchanged
  // while it is in use.
  std::unordered_set<std::string_view> fields;
  for (const Column& c : columns) {
    if (!fields.insert(c.field).second) cx.add(q + ": table 열의 field가 겹칩니다: " + c.field);
    // 1 to 3 lines are allowed, and only for content columns: 2 on a text column is reported just
    // like 4 on a content column.
    if (c.max_lines && (*c.max_lines == 0 || *c.max_lines > 3 || c.format != CellFormat::Content)) {
      cx.add(q + ": table 열 " + c.field + "의 max_lines는 content에서 1부터 3까지입니다");
    }
    if (c.sort_field && c.sort_field->empty()) cx.add(q + ": table 열 " + c.field + "의 sort_field가 비어 있습니다");
  }
  if (b.row_header) {
    // The empty test guards columns[0]. The header must be the first column, named by its field,
    // and in text format.
    if (columns.empty() || columns[0].field != *b.row_header || columns[0].format != CellFormat::Text) {
      cx.add(q + ": table의 row_header는 첫 text 열이어야 합니다: " + *b.row_header);
    }
    // The header column takes no part as data, so one column alone would leave no cell to select.
    if (b.selection == TableSelection::Cell && columns.size() < 2) cx.add(q, "table 칸 선택에는 데이터 열이 하나 이상 필요합니다");
  }
}

void table_rules(CheckContext& cx, const TableBlock& b, const std::string& p) {
  const AppDefinition& d = cx.definition();
  // Null when the columns are bound instead of written out.
  const auto* fixed = std::get_if<std::vector<Column>>(&b.columns);
  if (cx.blocks() < editions::kTableDynamicColumns) {
    // Gathers the features that need the later block set: bound columns, cell selection, a row
    // header, content columns and max_lines. Several of them still give one line.
    bool later = fixed == nullptr || b.selection == TableSelection::Cell || b.row_header;
    if (fixed) {
      for (const Column& c : *fixed) later = later || c.format == CellFormat::Content || c.max_lines;
    }
    if (later) cx.add(p, "table의 동적 열과 칸 격자는 블록 세트 24판 이상이 필요합니다");
  }
  // Cell selection needs both the state it shows and the action that changes it, and it excludes
  // sorting. A row header is allowed in this mode alone.
  if (b.selection == TableSelection::Cell) {
    if (!b.selected || !b.on_select) cx.add(p, "table 칸 선택에는 selected와 on_select가 필요합니다");
    if (b.sort) cx.add(p, "table 칸 선택에는 sort를 쓸 수 없습니다");
  } else if (b.row_header) {
    cx.add(p, "table의 row_header는 칸 선택에서만 쓸 수 있습니다");
  }
  if (fixed) {
    if (cx.blocks() < editions::kTableDeltaAndSparkline) {
      for (const Column& c : *fixed) {
        if (c.format == CellFormat::Delta || c.format == CellFormat::Sparkline) {
          cx.add(p, "table의 delta, sparkline 열 형식은 블록 세트 9판이라 requires.blocks가 9 이상이어야 합니다");
          // One line is enough, however many columns use these formats.
          break;
        }
      }
    }
    if (fixed->empty()) cx.add(p, "table에는 열이 하나 이상 필요합니다");
    column_tests(cx, *fixed, b, p);
  } else {
    const Binding& binding = std::get<Binding>(b.columns);
    // Looks for the value the columns start with: the declared state, or the default of a client
    // output. Other bindings and undeclared names leave it empty, and nothing more is checked
    // here.
    std::optional<json::Value> declared;
    if (const auto* s = std::get_if<StateRef>(&binding)) {
      auto it = d.state.find(s->state);
      if (it != d.state.end()) declared = it->second;
    } else if (const auto* c = std::get_if<ClientRef>(&binding); c && d.client) {
      auto it = d.client->outputs.find(c->client);
      if (it != d.client->outputs.end()) declared = it->second.default_;
    }
    // Null and an empty list pass as columns not filled yet, although fixed columns may not be
    // empty.
    if (declared && !declared->is_null() && !(declared->is_array() && declared->items().empty())) {
      // A value that is not a list is wrapped into a list of one, so a single column object is
      // read by the same path as several.
      json::Value list = declared->is_array() ? *declared : json::Value::array({*declared});
      std::vector<Column> columns;
      if (!read_as(list, columns)) cx.add(p + "/columns: table 열의 초기값이 열 형식과 다릅니다");
      else column_tests(cx, columns, b, p + "/columns");
    }
  }
  // Bound columns can change later, so the sort is compared with fixed ones only. It must match a
  // column's `field`; `sort_field` is not considered.
  if (b.sort && fixed) {
    bool found = false;
    for (const Column& c : *fixed) found = found || c.field == b.sort->field;
    if (!found) cx.add(p + ": sort의 field가 열에 없습니다: " + b.sort->field);
  }
  if (b.selected) require_output_binding(cx, *b.selected, p);
}

void list_rules(CheckContext& cx, const ListBlock& b, const std::string& p) {
  // The icons layout is a value of an older field, so its edition is compared here by hand.
  if (b.layout == ListLayout::Icons && cx.blocks() < editions::kListIcons) cx.add(p, "list의 icons 배치는 블록 세트 30판 이상이 필요합니다");
  if (b.selected) require_output_binding(cx, *b.selected, p);
  if (b.disabled) check_binding(cx, *b.disabled, member(p, "/disabled"));
  if (b.group_actions) {
    // The set holds views of the keys inside the block. The first use of a key passes and each
    // repeat is reported at its own index.
    std::unordered_set<std::string_view> keys;
    for (std::size_t i = 0; i < b.group_actions->size(); ++i) {
      if (!keys.insert((*b.group_actions)[i].key).second) {
        cx.add(p + "/group_actions/" + std::to_string(i) + "/key: 묶음 동작 키가 중복됩니다");
      }
    }
  }
}

void feed_rules(CheckContext& cx, const FeedBlock& b, const std::string& p) {
  // Looked up once from the descriptions. The edition of `columns` also stands for `copy`, and the
  // two share a line.
  static const std::uint32_t columns_and_copy = field_edition<FeedBlock>("columns");
  static const std::uint32_t collapsible = field_edition<FeedBlock>("collapsible");
  if (cx.blocks() < columns_and_copy && (b.columns || b.copy)) cx.add(p, block_set_line("feed의 columns, copy는", columns_and_copy));
  if (cx.blocks() < collapsible && b.collapsible) cx.add(p, block_set_line("feed의 collapsible은", collapsible));
  if (b.selected) check_state_key_declared(cx, b.selected->state, p);
}

// ---- layout and input blocks ---------------------------------------------------------------------

void reference_binding_rule(CheckContext& cx, const Binding& value, const std::string& p) {
  // An input's value must refer to something: state, a client output, an item or a parent item.
  // These go on to the common binding check, and other kinds are refused.
  switch (value.kind()) {
    case Binding::Kind::State:
    case Binding::Kind::Client:
    case Binding::Kind::Item:
    case Binding::Kind::ParentItem:
      check_binding(cx, value, p);
      return;
    default:
      cx.add(p, "상태나 클라이언트 출력 바인딩이 필요합니다");
  }
}

void layout_rules(CheckContext& cx, const Block& block, const std::string& p) {
  // The block comes in undecided, and at most one branch fits it. A repeat key made of spaces
  // counts as missing.
  if (const auto* b = std::get_if<RepeatBlock>(&block)) {
    if (text::trim_unicode_white_space(b->key).empty()) cx.add(p, "repeat.key가 필요합니다");
    if (b->grid) {
      // Only a fixed column number is tested; other forms of the columns pass here.
      if (const auto* n = std::get_if<std::uint32_t>(&b->grid->columns); n && *n == 0) cx.add(p, "repeat grid.columns는 양수여야 합니다");
    }
  } else if (const auto* b = std::get_if<SplitBlock>(&block)) {
    if (b->children.size() < 2) cx.add(p, "split에는 자식 블록이 둘 이상 필요합니다");
    if (b->sizes) {
      // Sizes pair up with children by position, so the counts must agree: three children need
      // three sizes.
      if (b->sizes->size() != b->children.size()) cx.add(p, "split sizes 개수가 children과 다릅니다");
      for (double s : *b->sizes) {
        // The negated test refuses 0, negatives and NaN. One line covers the list, so the loop
        // ends at the first.
        if (!(s > 0)) {
          cx.add(p, "split sizes는 모두 0보다 커야 합니다");
          break;
        }
      }
    }
  } else if (const auto* b = std::get_if<StackBlock>(&block)) {
    if (b->children.empty()) cx.add(p, "stack에는 자식 블록이 하나 이상 필요합니다");
    if (b->fill) {
      // The number is a position counted from 0: with three children 0 to 2 pass and 3 is
      // reported. The list form of fill is checked by check_stack_fill_lists.
      if (const auto* n = std::get_if<std::uint32_t>(&*b->fill); n && *n >= b->children.size()) {
        cx.add(p, "stack의 fill이 자식 수를 넘습니다");
      }
    }
  } else if (const auto* b = std::get_if<TabsBlock>(&block)) {
    if (b->collapsible && !b->header) cx.add(p, "tabs.collapsible은 header가 있을 때만 쓸 수 있습니다");
    if (b->tabs.empty()) cx.add(p, "tabs에는 탭이 하나 이상 필요합니다");
    for (const Tab& t : b->tabs) {
      const json::Value* lit = t.label.literal();
      // Only literal text can be judged here; a bound label passes, as its text is not known.
      if (lit && lit->is_string() && text::trim_unicode_white_space(lit->as_string()).empty()) cx.add(p, "탭 이름이 비어 있습니다");
    }
    if (b->selected) check_state_key_declared(cx, b->selected->state, p);
    if (b->on_change) check_state_key_declared(cx, b->on_change->set_state, p);
  } else if (const auto* b = std::get_if<ToolbarBlock>(&block)) {
    // Both ends of the toolbar follow the same rule. Each direct child of another kind gets its
    // own line, which names that kind.
    for (const std::vector<Block>* side : {&b->start, &b->end}) {
      for (const Block& child : *side) {
        bool allowed = std::holds_alternative<InputBlock>(child) || std::holds_alternative<SelectBlock>(child) ||
                       std::holds_alternative<SliderBlock>(child) || std::holds_alternative<ColorBlock>(child) ||
                       std::holds_alternative<ToggleBlock>(child) || std::holds_alternative<ButtonBlock>(child) ||
                       std::holds_alternative<TextBlock>(child);
        if (!allowed) {
          cx.add(p + ": toolbar에는 input, select, slider, color, toggle, button, text만 둡니다(" +
                 std::string(block_type_name(child)) + ")");
        }
      }
    }
  }
}

void input_rules(CheckContext& cx, const Block& block, const std::string& p) {
  if (const auto* b = std::get_if<ColorBlock>(&block)) {
    reference_binding_rule(cx, b->value, p);
    // Each of these lookups runs once, when its block kind is first checked, and the edition is
    // then printed in the message.
    static const std::uint32_t disabled = field_edition<ColorBlock>("disabled");
    if (b->disabled && cx.blocks() < disabled) cx.add(p, "color.disabled는 blocks " + std::to_string(disabled) + " 이상이 필요합니다");
  } else if (const auto* b = std::get_if<InputBlock>(&block)) {
    reference_binding_rule(cx, b->value, p);
    if (b->read_only) {
      // A bound read_only must refer to an output, and this is checked whether or not the edition
      // allows the field.
      require_output_binding(cx, *b->read_only, p);
      static const std::uint32_t read_only = field_edition<InputBlock>("read_only");
      if (cx.blocks() < read_only) cx.add(p, "input.read_only는 blocks " + std::to_string(read_only) + " 이상이 필요합니다");
    }
    static const std::uint32_t label = field_edition<InputBlock>("label");
    if (b->label && cx.blocks() < label) cx.add(p, "input.label은 blocks " + std::to_string(label) + " 이상이 필요합니다");
    if (b->rows) {
      // Range and edition are separate tests, so rows 25 under blocks 10 gives both lines. Leaving
      // rows out skips them.
      if (*b->rows < 1 || *b->rows > 20) cx.add(p, "input의 rows는 1부터 20까지입니다");
      if (cx.blocks() < 11) cx.add(p, "input.rows는 blocks 11 이상이 필요합니다");
    }
    if (b->max_rows && (*b->max_rows < 1 || *b->max_rows > 20)) cx.add(p, "input의 max_rows는 1부터 20까지입니다");
    if (b->columns && *b->columns == 0) cx.add(p, "input.columns는 양수여야 합니다");
  } else if (const auto* b = std::get_if<SelectBlock>(&block)) {
    reference_binding_rule(cx, b->value, p);
    if (b->disabled) require_output_binding(cx, *b->disabled, p);
    if (cx.blocks() < editions::kSelectLabelAndGroups) {
      bool group = false;
      if (const json::Value* lit = b->options.literal(); lit && lit->is_array()) {
        // An option that is an object with both `name` and `options` is a group. Bound options
        // cannot be looked into, so there only the label can raise the line.
        for (const json::Value& o : lit->items()) group = group || (o.is_object() && o.contains("name") && o.contains("options"));
      }
      if (b->label || group) cx.add(p, "select.label과 묶음 선택지는 blocks 12 이상이 필요합니다");
    }
  } else if (const auto* b = std::get_if<ToggleBlock>(&block)) {
    reference_binding_rule(cx, b->value, p);
    if (b->disabled) require_output_binding(cx, *b->disabled, p);
  } else if (const auto* b = std::get_if<NoticeBlock>(&block)) {
    check_binding(cx, b->message, p);
    if (b->error_id) check_binding(cx, *b->error_id, p);
    for (std::size_t i = 0; i < b->actions.size(); ++i) {
      // The place needs a string of its own, since it is used by two calls; the index shows which
      // action is meant.
      std::string place = p + "/actions/" + std::to_string(i);
      check_binding(cx, b->actions[i].label, place);
      check_actions(cx, b->actions[i].on_click, place + "/on_click");
    }
  } else if (const auto* b = std::get_if<ButtonBlock>(&block)) {
    check_binding(cx, b->variant, member(p, "/variant"));
    if (const json::Value* lit = b->variant.literal()) {
      // Decoding into the enum is the test of the name; the decoded value itself is not used.
      ButtonVariant variant;
      if (!read_as(*lit, variant)) cx.add(p + "/variant: 단추 강조 이름이 올바르지 않습니다");
    }
    // Before this block set a button's label and icon had to be literal. Either one being bound
    // raises the same single line.
    if (cx.blocks() < editions::kButtonBoundLabelAndIcon && (!b->label.is_literal() || (b->icon && !b->icon->is_literal()))) {
      cx.add(p, "button의 동적 label과 icon은 blocks 12 이상이 필요합니다");
    }
    // A literal label must be text with more than white space: a number or " " is reported. A
    // bound label is not judged.
    if (const json::Value* lit = b->label.literal(); lit && (!lit->is_string() || text::trim_unicode_white_space(lit->as_string()).empty())) {
      cx.add(p, "button의 label이 비어 있습니다");
    }
    if (b->icon) {
      // The type is tested before as_string is called, and the message prints the JSON form, so a
      // value that is not text can be shown too.
      if (const json::Value* lit = b->icon->literal(); lit && (!lit->is_string() || !is_shell_icon_name(lit->as_string()))) {
        cx.add(p + ": 쉘에 없는 아이콘입니다: " + json::to_string(*lit));
      }
    }
    if (b->preview) {
      const Block& preview = **b->preview;
      // A preview may be an image, or a canvas that takes no pointer input; other blocks are
      // refused.
      if (const auto* canvas = std::get_if<CanvasBlock>(&preview)) {
        if (canvas->on_pointer) cx.add(p + "/preview: canvas 미리보기는 on_pointer 없이 읽기 전용이어야 합니다");
      } else if (!std::holds_alternative<ImageBlock>(preview)) {
        cx.add(p + "/preview: button.preview는 canvas 또는 image여야 합니다");
      }
    }
  }
}

}  // namespace

// Judges by the known starting value, so a slider bound to a state that starts as a clock object
// counts too. An unknown start gives false.
bool slider_value_is_clock(const CheckContext& cx, const SliderBlock& slider) {
  std::optional<json::Value> v = known_value(cx, slider.value);
  return v && reads_as_clock(*v);
}

void check_block_kind_rules(CheckContext& cx, const Block& block, const std::string& p) {
  std::visit(
      [&](const auto& b) {
        using K = std::decay_t<decltype(b)>;
        // The type is settled at compile time, so each rule function gets its own block type. A
        // kind not named in this chain has no rules here and passes without a line.
        if constexpr (std::is_same_v<K, ChatBlock>) chat_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, CanvasBlock>) canvas_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, WebViewBlock>) web_view_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, SandboxBlock>) sandbox_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, TreeBlock>) tree_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, FolderBlock>) folder_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, MarkdownBlock>) markdown_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, HtmlViewBlock>) html_view_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, CodeBlock>) code_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ExplorerBlock>) explorer_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, TimelineBlock>) timeline_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, SliderBlock>) slider_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ProgressBlock>) progress_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ImageBlock> || std::is_same_v<K, MediaBlock>) media_src_rules(cx, b.src, p);
        else if constexpr (std::is_same_v<K, MetricsBlock>) metrics_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ButtonGridBlock>) button_grid_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ChartBlock>) chart_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, MapBlock>) map_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, TableBlock>) table_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, ListBlock>) list_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, PropertiesBlock>) {
          if (b.fields.empty()) cx.add(p, "properties에는 줄이 하나 이상 필요합니다");
        } else if constexpr (std::is_same_v<K, FeedBlock>) feed_rules(cx, b, p);
        else if constexpr (std::is_same_v<K, RepeatBlock> || std::is_same_v<K, SplitBlock> || std::is_same_v<K, StackBlock> ||
                           std::is_same_v<K, TabsBlock> || std::is_same_v<K, ToolbarBlock>) {
          // These kinds pass the whole block on, because the shared function picks the kind
          // itself. A kind added here also needs a branch there, or nothing is checked for it.
          layout_rules(cx, block, p);
        } else if constexpr (std::is_same_v<K, ColorBlock> || std::is_same_v<K, InputBlock> || std::is_same_v<K, SelectBlock> ||
                           std::is_same_v<K, ToggleBlock> || std::is_same_v<K, NoticeBlock> ||
                           std::is_same_v<K, ButtonBlock>) {
          input_rules(cx, block, p);
        }
      },
      static_cast<const BlockVariant&>(block));
}

}  // namespace qv::validation
