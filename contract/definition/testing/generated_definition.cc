/*
 * Builds a synthetic app definition as one JSON string whose size grows with the number of panels.
 * The fixed sections are appended in document order, and between them the same templates are
 * repeated once per panel with the panel number filled in. That number ties the sections together:
 * the state key sel2, the source list2 and the message p2.title all serve panel 2. Callers choose
 * either a panel count or a byte size, and the byte size is met by building whole definitions and
 * comparing their lengths. Brackets and commas are balanced by hand across separate appends, so
 * the order of the appends matters.
 */
#include "contract/definition/testing/generated_definition.h"

#include <string_view>

namespace qv::def::testing {
namespace {

// Appends `tmpl` with every '@' replaced by the panel number.
void put(std::string& out, std::string_view tmpl, std::size_t panel) {
  // The number is written without padding, so "list@" becomes list9 and then list10. Panels
  // therefore get slightly longer as the count gains digits, which is one reason why
  // make_definition can only estimate.
  const std::string n = std::to_string(panel);
  // Going byte by byte does not harm the Korean text: in UTF-8 the bytes of a multi-byte character
  // are all 0x80 or above, so none of them can equal '@'.
  for (char c : tmpl) {
    // There is no escape for '@', so a template cannot hold a literal one. Quotes around it decide
    // the JSON type: "a@" becomes the string "a4", while "panel":@ becomes the number 4.
    if (c == '@') out += n;
    else out += c;
  }
}

// One entry of the root's tab strip: a split with a navigation column (toolbar, list, tree) and a
// tab set of forms, tables, repeats, charts, documents and the rarer blocks. Every panel has its own
// state keys, sources, storage entries and messages; `i % 3` varies some shapes.
void panel(std::string& out, std::size_t i) {
  // Opens the panel tab, its split and the children array, which the last append of this function
  // closes. The two sizes belong to the two children, the navigation column and the tab set. The J
  // in the raw string delimiters is needed because the templates contain )" themselves, as in
  // "$count($data.list@.items)", which would end a plain raw string early.
  put(out, R"J({"label":{"message":"p@.title"},"child":{"type":"split","direction":"row","column_below":720,"sizes":[1,2.5],"children":[)J", i);

  // Navigation column.
  put(out, R"J({"type":"stack","direction":"column","gap":"small","fill":[1,2],"wrap":false,"align":"start","scroll_reset":{"state":"sel@"},"children":[)J"
           R"J({"type":"toolbar","start":[{"type":"input","value":{"state":"q@"},"on_change":{"set_state":"q@"},"kind":"search","placeholder":"검색","commit":"debounce"},)J"
           R"J({"type":"button","label":"새로 고침","icon":"refresh-cw","icon_only":true,"on_click":[{"refresh":["list@","idx@"],"wait":false}]}],)J"
           R"J("end":[{"type":"toggle","value":{"state":"wide@"},"on_change":{"set_state":"wide@"},"label":"넓게"},)J"
           R"J({"type":"button","label":"새 항목","variant":"primary","on_click":{"client":"new_item","args":{"panel":@,"kind":"draft"}}}]},)J",
      i);
  // Mixes the object form of an action with its short array form, as in group_actions, so that
  // both spellings occur in one list. The rows come from the source list@, filtered by the state
  // key mode@ that the form's select changes.
  put(out, R"J({"type":"list","items":{"expr":"$data.list@.items[category = $state.mode@]"},"layout":"grid","item_width":"large","image_shape":"circle",)J"
           R"J("grouped":true,"selection":"multiple","current":{"state":"sel@"},"selected":{"state":"picked@"},)J"
           R"J("on_select":{"set_state":"picked@"},"on_activate":[{"client":"open_item","args":{"from":"list","panel":@}}],"on_remove":{"client":"remove_item"},)J"
           R"J("group_actions":[{"key":"retry","label":"다시 받기","on_click":[{"refresh":["list@","det@"]}]},["open","열기",{"client":"open"}]],)J"
           R"J("item_menu":[{"label":"자세히","on_select":{"set_state":"sel@"}},["삭제",{"client":"delete_item"},true,["정말 지울까요?"]]]},)J",
      i);
  // Unlike the list before it, this one has literal items. They differ on purpose in shape: dot is
  // once true and once a word, and image, badges and extra are each present on some items only.
  put(out, R"J({"type":"list","items":[{"key":"a@","title":"첫 항목 @","badges":["고정"],"dot":true,"image":{"asset":"app-icon","version":2}},)J"
           R"J({"key":"b@","title":"둘째 항목 @","dot":"warning","extra":@},{"key":"c@","title":"셋째","badges":["새 글","중요"]}],)J"
           R"J("on_select":[{"set_state":"sel@","value":{"expr":"$event.key"}},{"refresh":[]}]},)J",
      i);
  // After the tree, "]}" ends the children and the stack of the navigation column. The trailing
  // comma makes the tab set the second child of the split.
  put(out, R"J({"type":"tree","root":{"permission":"docs"},"extensions":["md","txt"],"selected":{"state":"file@"},"on_select":{"set_state":"file@"},"image_shape":"circle"}]},)J", i);

  // Tab set of the working area.
  put(out, R"J({"type":"tabs","selected":{"state":"tab@"},"on_change":{"set_state":"tab@"},"keep_mounted":true,"tabs":[)J", i);

  // A form.
  put(out, R"J({"label":"양식","child":{"type":"section","title":{"message":"p@.form"},"meta":{"expr":"$count($data.list@.items)"},"collapsible":true,)J"
           R"J("actions":[{"type":"button","label":"지우기","variant":"ghost","on_click":[{"set_storage":{"entry":"notes@","doc":{"state":"sel@"},"value":null}}]}],)J"
           R"J("menu":[{"label":"비우기","on_select":[{"client":"clear"}],"danger":true,"confirm":{"title":"모두 지울까요?","body":"되돌릴 수 없습니다.","ok":"지우기"}}],)J"
           R"J("child":{"type":"stack","direction":"column","children":[)J"
           R"J({"type":"input","value":{"state":"name@"},"on_change":{"set_state":"name@"},"label":"이름","label_position":"top","placeholder":"이름을 쓰세요",)J"
           R"J("options":["a","b"],"options_only":false,"disabled":null,"columns":40,"on_submit":{"client":"rename"}},)J"
           R"J({"type":"input","kind":"number","value":{"state":"count@"},"on_change":{"set_state":"count@"},"spin":true,"min":0,"max":99,"step":1,)J"
           R"J("format":{"kind":"decimal","digits":2},"commit":"blur"},)J"
           R"J({"type":"input","kind":"date","value":{"state":"due@"},"on_change":{"set_state":"due@"},"min":"2024-01-01","max":{"state":"max_due"}},)J"
           R"J({"type":"input","kind":"time","value":{"state":"when@"},"on_change":{"set_state":"when@"},"step":15},)J"
           R"J({"type":"input","value":{"state":"notes@"},"on_change":{"set_state":"notes@"},"multiline":true,"rows":1,"max_rows":12},)J"
           R"J({"type":"textarea","value":{"state":"notes@"},"on_change":{"set_state":"notes@"},"label":"메모","kind":"text","rows":4,)J"
           R"J("placeholder":"메모를 쓰세요","on_submit":{"client":"save_notes"}},)J"
           R"J({"type":"select","value":{"state":"mode@"},"on_change":{"set_state":"mode@"},"options":["simple",{"label":"고급","value":"advanced"}],)J"
           R"J("label":"모드","label_position":"inline","style":"segmented","placeholder":"고르세요"},)J"
           R"J({"type":"stack","direction":"row","wrap":true,"children":[)J"
           R"J({"type":"slider","value":{"state":"vol@"},"on_change":{"set_state":"vol@"},"label":"음량","min":0,"max":1,"step":0.05},)J"
           R"J({"type":"color","value":{"state":"tint@"},"on_change":{"set_state":"tint@"},"label_position":"hidden","disabled":{"state":"dark"}},)J"
           R"J({"type":"toggle","value":{"state":"wide@"},"on_change":{"set_state":"wide@"},"label":"어둡게","disabled":null}]},)J"
           R"J({"type":"toolbar","start":[)J"
           R"J({"type":"button","label":"저장","variant":"primary","disabled":{"expr":"$state.name@ = ''"},"on_click":[)J"
           R"J({"call":{"permission":"ops","method":"POST","path":"/items/@","query":{"mode":{"state":"mode@"}},"body":{"name":{"state":"name@"},"count":{"state":"count@"}}}},)J"
           R"J({"set_storage":{"entry":"prefs@","value":{"expr":"{'mode': $state.mode@, 'count': $state.count@}"}}},)J"
           R"J({"refresh":["list@"]},{"set_state":"dialog@","value":false}]},)J"
           R"J({"type":"button","label":"요약","description":"워커가 요약합니다","on_click":[{"worker":{"action":"digest@","args":{"state":"mode@"}}}]},)J"
           R"J({"type":"button","label":"복사","icon":"copy","on_click":{"copy_text":{"expr":"$data.list@.items[0].id"}}},)J"
           R"J({"type":"button","label":"도움말","on_click":{"open_url":"https://example.com/help/@"}},)J"
           R"J({"type":"button","pressed":{"state":"wide@"},"label":"내보내기","description":"파일로 내보냅니다","icon":"download",)J"
           R"J("variant":"primary","on_click":{"save_file":{"suggested_name":{"expr":"$state.name@ & '.md'"},"mime":"text/markdown","client":"export"}},)J"
           R"J("confirm":{"title":"내보낼까요?"},"preview":{"type":"canvas","surface":"thumb@"},"prefix":"⌘E"}]}]}}},)J",
      i);

  // Tables and repeats.
  put(out, R"J({"label":"표","child":{"type":"stack","direction":"column","gap":"small","children":[)J"
           R"J({"type":"table","rows":{"expr":"$data.list@.items"},)J"
           R"J("columns":[{"field":"name","label":"이름","width":"wide"},{"field":"score","label":"점수","format":"number","sort_field":"score_sort"},)J"
           R"J({"field":"owner","label":"담당"},{"field":"updated","label":"바뀐 때"}],)J"
           R"J("selection":"cell","row_header":"name",)J"
           R"J("selected":{"state":"row@"},"on_select":{"set_state":"row@"},"item_menu":[["삭제",{"client":"delete_row"},true,["정말 지울까요?"]]]},)J"
           R"J({"type":"table","rows":{"client":"rows@"},"columns":{"client":"columns@"}},)J"
           R"J({"type":"repeat","items":{"expr":"$storage.prefs@.tags"},"key":"id","template":{"type":"when","value":{"item":"visible"},)J"
           R"J("child":{"type":"stack","direction":"row","children":[)J"
           R"J({"type":"button","label":{"item":"title"},"on_click":[{"set_state":"sel@","value":{"expr":"$event.id"}},{"refresh":[]}]},)J"
           R"J({"type":"text","value":{"item":"group.name"},"style":"meta"},)J"
           R"J({"type":"text","value":{"message":{"item":"status_key"}}}]}}},)J"
           R"J({"type":"repeat","items":{"expr":"$data.idx@.featured"},"key":"id","gap":"large","layout":"grid",)J"
           R"J("grid":{"columns":"auto","item_width":"small"},"virtual":true,"follow_key":{"state":"sel@"},"follow_pause_ms":1500,)J"
           R"J("template":{"type":"anchor","id":"card@","child":{"type":"image","src":{"item":"icon"},"fit":"cover","zoom":true}}},)J"
           R"J({"type":"repeat","items":[1,2,3],"key":"n","grid":{"columns":3},"template":["text",null,null,{"item":"n"}]}]}},)J",
      i);

  // Charts, maps, metrics and properties.
  put(out, R"J({"label":"현황","child":{"type":"stack","direction":"column","children":[)J"
           R"J({"type":"metrics","items":[{"label":"글자","value":1200,"unit":"자","tone":"positive"},)J"
           R"J({"key":"w@","label":"단어","value":"약 300","badge":{"text":"new","color":"blue"}}]},)J"
           R"J({"type":"metrics","items":{"expr":"$data.idx@.stats"},"columns":3},)J"
           R"J({"type":"chart","kind":"candlestick","series":{"expr":"$data.idx@.sales"},"y_unit":"원","height":"tall","stacked":false,)J"
           R"J("number_format":{"notation":"compact","style":"currency","currency":"KRW","maximum_fraction_digits":0},)J"
           R"J("selected":"2024-01","on_select":{"set_state":"sel@"}},)J"
           R"J({"type":"map","markers":{"expr":"$data.list@.places"},"selected":{"state":"sel@"},"height":"compact"},)J"
           R"J({"type":"map","points":[],"on_select":[{"set_state":"sel@","value":{"expr":"$event.key"}}]},)J"
           R"J({"type":"progress","value":{"expr":"$data.det@.cpu"},"max":100,"label":"CPU","label_position":"inline",)J"
           R"J("segments":10,"marker":80,"warning_at":70,"danger_at":90.5},)J"
           R"J({"type":"properties","layout":"rows","fields":[{"label":"파일","value":{"state":"file@"},"format":"code"},)J"
           R"J({"label":"글 수","value":{"expr":"$count($data.list@.items)"}},["상태","ok","badge"]]}]}},)J",
      i);

  // Documents.
  put(out, R"J({"label":"문서","child":{"type":"when","min_width":480,"width_scope":"container","child":{"type":"stack","direction":"column","children":[)J"
           R"J({"type":"markdown","file":{"permission":"docs","path":{"state":"file@"}}},)J"
           R"J({"type":"markdown_view","file":{"permission":"docs","path":"README.md"}},)J"
           R"J({"type":"code","file":{"permission":"docs","path":{"state":"file@"}},"language":"markdown","read_only":true,"wrap":false},)J"
           R"J({"type":"feed","entries":{"expr":"$data.list@.items"},"format":"markdown","follow":true,"copy":true,)J"
           R"J("selected":{"state":"sel@"},"on_select":{"set_state":"sel@"},"item_menu":[{"label":"복사","on_select":{"copy_text":{"item":"body"}}}]},)J"
           R"J({"type":"text","value":{"state":"playhead@"},"format":"time","style":"meta","on_double_click":{"client":"reset"}},)J"
           R"J({"type":"text","value":"패널 @의 설명입니다. 이 글은 길이를 채우려고 들어 있는 평범한 문장입니다.","format":"markdown"}]}}},)J",
      i);

  // The rarer blocks; one of three groups per panel.
  put(out, R"J({"label":"기타","child":{"type":"stack","direction":"column","gap":"none","fill":3,"children":[)J", i);
  // Panels 0, 1 and 2 take the three groups in turn and panel 3 starts again with the first, so it
  // takes at least three panels to have every group. The chosen group is the whole content of the
  // children array just opened, so it must neither start nor end with a comma.
  switch (i % 3) {
    case 0:
      // The tour steps point at mixer@ and timeline@, the ids of the two anchors at the end of
      // this group, so rename them together. step@ starts as "intro", the key of the first step.
      // The second step uses the array form in the order key, target, title, body.
      put(out, R"J({"type":"tour","open":{"state":"tour@"},"step":{"state":"step@"},)J"
               R"J("steps":[{"key":"intro","target":"mixer@","title":"믹서","body":"소리를 조절합니다."},["timeline","timeline@","타임라인",{"message":"tour.timeline"}]],)J"
               R"J("labels":{"previous":"이전","next":"다음","done":"끝","skip":null},)J"
               R"J("on_step":{"set_state":"step@"},"on_close":[{"set_state":"tour@","value":false}]},)J"
               R"J({"type":"dialog","open":{"state":"dialog@"},"title":"이름 바꾸기","close_label":"바꾸기","cancel_label":"취소",)J"
               R"J("on_confirm":{"client":"rename"},"confirm_disabled":{"expr":"$state.name@ = ''"},)J"
               R"J("danger":true,"child":{"type":"input","value":{"state":"name@"},"on_change":{"set_state":"name@"},"label":"이름"},)J"
               R"J("on_close":{"set_state":"dialog@"}},)J"
               R"J({"type":"anchor","id":"mixer@","child":{"type":"canvas","surface":"waveform@","loading":{"expr":"$not($data.det@)"},)J"
               R"J("aspect_ratio":4,"fit":"cover","description":"파형","on_pointer":{"client":"scrub"}}},)J"
               R"J({"type":"anchor","id":"timeline@","child":{"type":"timeline","scale":"seconds","lanes":"single","controls":true,"duration":180,)J"
               R"J("position":{"state":"playhead@"},"viewport":{"state":"viewport@"},"on_viewport":{"set_state":"viewport@"},)J"
               R"J("tracks":{"client":"tracks"},"markers":{"client":"markers"},"ticks":[30,60,90],"selection":{"state":"sel@"},)J"
               R"J("snap":{"step":1},"read_only":false,"on_seek":{"set_state":"playhead@"},"on_select":{"set_state":"sel@"},"on_edit":{"client":"move_clip"}}})J",
          i);
      break;
    case 1:
      // The names used here are declared elsewhere in the text: pages@ and prefs@ in storage, vol@
      // and tint@ in state, mixer-page among the assets. Renaming one of them means changing both
      // places.
      put(out, R"J({"type":"notice","message":"인코더를 찾지 못했습니다.","error_id":"PROCESS_NOT_FOUND","kind":"error",)J"
               R"J("actions":[{"label":"다시","on_click":[{"refresh":[]}]},["설정",{"client":"open_settings"}]]},)J"
               R"J({"type":"notice","message":{"expr":"$data.det@.status"},"kind":{"loading":null}},)J"
               R"J({"type":"sandbox","document":{"entry":"pages@","doc":{"state":"step@"}},"height":200},)J"
               R"J({"type":"sandbox","file":{"permission":"docs","path":"page@.html"}},)J"
               R"J({"type":"interactive_html","asset":"mixer-page","title":"Mixer","min_height":320,"state_keys":["vol@","tint@"],"storage_entries":["prefs@"]},)J"
               R"J({"type":"button","label":"설치","on_click":[{"store.install":{"permission":"store","server":{"state":"server"},"id":"app@","release":{"state":"release"},"replace":true}}]},)J"
               R"J({"type":"button","label":"제거","on_click":[{"store.remove":{"permission":"store","id":"app@","allow_custom":true}}]},)J"
               R"J({"type":"button","label":"열기","on_click":[{"shell.open":{"app_id":"app@"}},{"shell.add_shortcut":{"app_id":"app@"}}]},)J"
               R"J({"type":"button","label":"서버 허용","on_click":[{"store.allow_server":{"permission":"store","server":{"state":"server"}}}]},)J"
               R"J({"type":"button","label":"가져오기","on_click":[{"shell.import_app":{}}]})J",
          i);
      break;
    default:
      // Reached when i % 3 is 2. The web view is tied to i == 2 and not to the remainder, so panel
      // 5 repeats this group without it, and a definition of one or two panels has none. Its text
      // starts with a comma because it continues the array after the timeline.
      put(out, R"J({"type":"button_grid","columns":3,"buttons":{"state":"servers"},"on_press":{"set_state":"server"}},)J"
               R"J({"type":"keypad","columns":4,"buttons":[{"key":"1","label":"1"},{"key":"2","label":"2"}],"on_press":{"client":"digit"}},)J"
               R"J({"type":"folder","root":{"entry":"attachments@"},"header":false,"extensions":["pdf","png"],"selected":{"state":"folder@"},)J"
               R"J("on_select":{"set_state":"folder@"},"read_only":true},)J"
               R"J({"type":"explorer","root":{"permission":"docs"},"folder":{"state":"folder@"},"on_folder":{"set_state":"folder@"},)J"
               R"J("view":{"state":"view@"},"on_view":{"set_state":"view@"}},)J"
               R"J({"type":"thread","entries":{"state":"picked@"},"grouped":true,"columns":true,"collapsible":true},)J"
               R"J({"type":"media","src":{"state":"url@"},"kind":"video","autoplay":true},)J"
               R"J({"type":"timeline","scale":"dates","off_days":["2024-05-05"],"tracks":[]})J",
          i);
      // A definition may hold one web view.
      if (i == 2) put(out, R"J(,{"type":"web_view","url":{"state":"url@"},"on_navigate":{"set_state":"url@"},"address_bar":true})J", i);
      break;
  }
  // "기타" is the last tab, so no comma follows, unlike the tabs before it. These closers hold no
  // '@' and are appended directly.
  out += "]}}";  // children, stack, tab
  out += "]}";   // tabs of the working area
  // Closes what the first append of this function opened. The comma between two panels is left to
  // the caller.
  out += "]}}";  // split children, split, panel tab
}

// Writes only the entries and the commas between them; the caller supplies the brackets around
// them. With three panels, the template for "digest@" gives "digest0","digest1","digest2".
void list_of(std::string& out, std::size_t panels, std::string_view tmpl) {
  for (std::size_t i = 0; i < panels; ++i) {
    // The comma goes before each entry but the first, so nothing trails after the last one, which
    // JSON would reject.
    if (i) out += ',';
    put(out, tmpl, i);
  }
}

// Needs at least one panel. Several sections name panel 0 directly, such as notes0, prefs0, list0
// and p0.title, and some fixed text ends in a comma that the first list entry must follow. The
// result depends on the count alone, so equal counts give equal text.
std::string definition_with(std::size_t panels) {
  std::string out;
  // The ids declared here are used further down: app-icon by the list items, app-js by the client
  // entry, mixer-page by a panel, and ops, docs and store as permissions of sources and actions.
  // The asset versions must agree with those at the places of use, as with version 5 of app-js.
  out += R"J({"id":"workbench","name":"작업대","description":"A large generated app definition: panels of forms, tables and lists.",)J"
         R"J("icon":{"asset":"app-icon","version":2},"badge":{"expr":"$count($apps)"},"window_size":{"width":1280,"height":800},)J"
         R"J("single_window":true,"requires":{"blocks":71,"modules":{"agent":5,"assets":1,"client":7,"connection":4,"files":4,"http":3,"process":2,"profiler":1,"shell":2,"storage":3,"store":4,"web":1,"worker":1}},)J"
         R"J("assets":[{"id":"app-icon","version":2},{"id":"app-js","version":5},{"id":"mixer-page","version":1}],)J"
         R"J("permissions":[{"module":"connection","id":"ops","connection":"ops-api","access":"readwrite","label":"운영 API"},)J"
         R"J({"module":"http","id":"status","label":"상태 페이지","base_url":"https://status.example.com","paths":["/api/"],"access":"read"},)J"
         R"J({"module":"store","id":"store","label":"스토어"},)J"
         R"J({"module":"files","id":"docs","access":"readwrite","label":"문서 폴더","scope":"folder","default_folder":"documents"}],)J";
  // These keys have no number and serve the whole definition: lang selects the locale, tab the
  // open panel, and max_due limits the date input of every panel. The object stays open, with a
  // trailing comma, for the keys of the panels.
  out += R"J("state":{"server":"https://store.example.com","servers":["https://store.example.com"],"release":null,"dark":false,"max_due":"2030-12-31","lang":"ko","tab":0,"opened_file":"",)J";
  // Start values for the keys the panels bind to. For panel 7, "count@":@ becomes "count7":7. A
  // numbered tab0 does not clash with the shared key tab.
  list_of(out, panels,
          R"J("q@":"","sel@":null,"picked@":[],"tab@":0,"wide@":true,"name@":"","count@":@,"due@":null,"when@":"09:00","notes@":"",)J"
          R"J("mode@":"simple","vol@":0.5,"tint@":"#3366ff","row@":null,"file@":"notes/@.md","playhead@":0,"viewport@":null,"dialog@":false,)J"
          R"J("tour@":false,"step@":"intro","folder@":"","view@":"icons","url@":"https://example.org/@","filters@":{"tags":["a","b"],"limit":50,"since":1.5e9})J");
  // The leading brace closes the state object that was left open for list_of. The sections below
  // follow the same pattern: open, repeat per panel, close at the start of the next append.
  out += R"J(},"state_migrate":{"tab":"0"},)J";
  out += R"J("opens":{"extensions":["md","markdown"],"permission":"docs","state":"opened_file","set_state":{"tab":1}},)J"
         R"J("file_drop":{"accept":[{"mime":"text/markdown","extensions":["md"]}],"multiple":true,"client":"import_files"},)J";
  out += R"J("sources":{)J";
  // Each panel gets five sources, and its blocks read them as $data.list@, $data.idx@ and
  // $data.det@. list@ also watches the stream ev@, which the next section declares under the same
  // number. A source and a state key may share a name, as file@ does, since one is reached through
  // $data and the other through $state.
  list_of(out, panels,
          R"J("list@":{"kind":"request","permission":"ops","path":"/items/@","query":{"category":{"state":"mode@"},"limit":50},)J"
          R"J("refresh_secs":30,"page":{"param":"cursor","next":"next_cursor","items":"items"},)J"
          R"J("watch":{"stream":"ev@","on":[{"event":"item.changed","where":{"category":{"state":"mode@"}}},{"event":"message"}],"coalesce_secs":5},"optional":true},)J"
          R"J("file@":{"permission":"docs","kind":"file","path":{"state":"file@"},"format":"text"},)J"
          R"J("dir@":{"kind":"folder","permission":"docs","dir":"drafts/@","recursive":true,"extensions":["md","txt"],"refresh_secs":30},)J"
          R"J("idx@":{"kind":"store","store":"index","permission":"store","server":{"state":"server"},"refresh_secs":300},)J"
          R"J("det@":{"kind":"store","store":"app","permission":"store","server":{"state":"server"},"id":{"expr":"$state.sel@"}})J");
  out += R"J(},"streams":{)J";
  list_of(out, panels, R"J("ev@":{"permission":"ops","path":"/events/@","query":{"since":"0"}})J");
  out += R"J(},"storage":{"entries":[)J";
  // The default of prefs@ fits its own schema: "simple" is in the enum and 0 is an integer. The
  // schema forbids additional properties, so the save button of the form may write mode and count,
  // but a further key would need an entry here first.
  list_of(out, panels,
          R"J({"id":"notes@","key":"notes/@","collection":true,"kind":"md","default":"","label":"메모 @","presentation":"hidden"},)J"
          R"J({"id":"prefs@","key":"settings/prefs@","kind":"json","default":{"mode":"simple","count":0},"label":"설정 @","presentation":"hidden",)J"
          R"J("schema":{"type":"object","properties":{"mode":{"type":"string","enum":["simple","advanced"]},"count":{"type":"integer"},)J"
          R"J("tags":{"type":"array","items":{"type":"string"},"uniqueItems":true}},"required":["mode"],"additionalProperties":false},)J"
          R"J("agent_context":true},)J"
          R"J({"id":"pages@","key":"pages/@","collection":true,"kind":"md","default":"","label":"페이지","presentation":"hidden"},)J"
          R"J({"id":"attachments@","key":"files/@","collection":true,"kind":"md","default":"","label":"첨부","presentation":"hidden"})J");
  // Starts with a comma because list_of leaves none after its last entry. threads is named by the
  // agent section and worker_on by the worker's schedule and webhook. The braces in {workspace_id}
  // stay as they are, since only '@' is replaced.
  out += R"J(,{"id":"threads","key":"threads/{workspace_id}","kind":"json","schema":{"type":"array","items":{"type":"object"}},"default":[],"label":"대화","presentation":"hidden"},)J"
         R"J({"id":"worker_on","key":"worker/on","kind":"json","schema":{"type":"boolean"},"default":false,"label":"워커 켜기","presentation":"settings"}]},)J";
  // There is one agent per definition, so it is bound to panel 0 through prefs0 and list0, which
  // exist for every permitted count.
  out += R"J("agent":{"protocol":"conversation-v1","permission":"ops","base_path":"/agent","namespace":"ops","profile":{"expr":"$storage.prefs0"},)J"
         R"J("collection":"list0","model_order":["fast","deep"],"selected_model":"fast","title_template":"{workspace.name} 대화",)J"
         R"J("initial_instruction_template":"요약해 주세요","instructions_template":null,"attached_instructions_template":"작업공간 {workspace.id}","thread_entry":"threads"},)J";
  // In a raw string \n stays a backslash and an n, which is the JSON escape for a line break; a
  // real line break inside a JSON string would be invalid. The actions array is left open for the
  // entries of the panels.
  out += R"J("worker":{"runtime":"python3","code":"def run(ctx):\n    return {'ok': True}\n","timeout_secs":60,)J"
         R"J("schedule":{"interval_secs":3600,"jitter_secs":60,"enabled_entry":"worker_on"},"webhook":{"enabled_entry":"worker_on","token_secret":"hook_token"},)J"
         R"J("calls":["notes0"],"watch_entries":["notes0"],"actions":[)J";
  // One action name per panel, matching the worker call behind the "요약" button of its form.
  list_of(out, panels, R"J("digest@")J");
  out += R"J(],"secrets":[{"id":"hook_token","description":"웹훅 토큰"},{"id":"api_key"}]},)J";
  // The id and version of the entry repeat those of app-js in the assets list and have to change
  // with it.
  out += R"J("client":{"runtime":"javascript","entry":{"id":"app-js","version":5},"inputs":{)J";
  list_of(out, panels, R"J("note@":{"state":"sel@"},"size@":{"expr":"$storage.prefs@.count"})J");
  out += R"J(},"outputs":{"word_count":{"default":0},"tracks":{"default":[]},"markers":{"default":[]})J";
  // Three fixed outputs come before these, so every entry brings its own leading comma and put is
  // called directly instead of list_of. The names feed the second table of each panel, which takes
  // both its rows and its columns from the client.
  for (std::size_t i = 0; i < panels; ++i) put(out, R"J(,"rows@":{"default":[]},"columns@":{"default":[]})J", i);
  // Lists the client actions that the panels, the file drop and the shortcuts refer to. Other
  // client names, such as tracks or word_count, are values to read and stand under outputs
  // instead.
  out += R"J(},"actions":["import_files","export","new_item","open_item","remove_item","delete_item","delete_row","rename","save_notes","clear","reset","scrub","move_clip","digit","open","open_settings"],)J"
         R"J("commands":{)J";
  list_of(out, panels, R"J("open@":[{"set_state":"sel@","value":{"expr":"$event.id"}},{"set_state":"tab@","value":0}])J");
  out += R"J(},"state_keys":["lang","dark"],"storage_entries":["notes0"],"device_storage":{"prefixes":["drafts/"],"scope":"window"},"capabilities":["share","keep_awake"]},)J";
  out += R"J("shortcuts":[{"code":"KeyN","modifiers":["primary"],"action":{"client":"new_item"}},)J"
         R"J({"code":"KeyE","modifiers":["primary","shift"],"action":{"save_file":{"suggested_name":{"expr":"$state.name0 & '.md'"},"mime":"text/markdown","client":"export"}}}],)J";
  // Both languages carry the same keys, so a key added to one belongs in the other too.
  // tour.timeline has no number because the tours of all panels share it.
  out += R"J("messages":{"ko":{"tour.timeline":"타임라인",)J";
  list_of(out, panels, R"J("p@.title":"패널 @","p@.form":"양식 @","p@.empty":"항목이 없습니다")J");
  out += R"J(},"en":{"tour.timeline":"Timeline",)J";
  list_of(out, panels, R"J("p@.title":"Panel @","p@.form":"Form @","p@.empty":"No items yet")J");
  out += R"J(}},"locale":{"state":"lang"},)J";
  // The select writes the state key lang, the same key the locale reads, so a choice made here
  // changes the language of the messages.
  out += R"J("settings":{"ui":{"type":"stack","direction":"column","children":[{"type":"text","value":{"message":"p0.title"},"style":"title"},)J"
         R"J({"type":"select","value":{"state":"lang"},"on_change":{"set_state":"lang"},"options":[{"value":"ko","label":"한국어"},{"value":"en","label":"English"}]}]},)J"
         R"J("available":true},)J";
  out += R"J("window_title":{"title":{"message":"p0.title"},"meta":{"client":"word_count"}},)J";
  // The outer tab strip follows the shared key tab, while the tab set inside each panel follows
  // its own tab@, so switching panels leaves the inner choice alone.
  out += R"J("ui":{"type":"tabs","selected":{"state":"tab"},"on_change":{"set_state":"tab"},"tabs":[)J";
  for (std::size_t i = 0; i < panels; ++i) {
    // The comma rule of list_of, repeated here because a panel is put together from many templates
    // and depends on i, so a single template cannot describe it.
    if (i) out += ',';
    panel(out, i);
  }
  // Closes the tabs array, the ui object and the definition itself.
  out += "]}}";
  return out;
}

}  // namespace

// Zero is raised to one, because the text for no panels would have a comma with nothing after it
// and would refer to names of panel 0 that were never declared.
std::string definition_with_panels(std::size_t panels) { return definition_with(panels == 0 ? 1 : panels); }

// Returns the definition with the fewest panels whose text has at least target_bytes bytes. The
// size moves in steps of a whole panel, so the result is usually somewhat larger than asked. Every
// attempt builds the complete text again, which is why the search starts from an estimate.
std::string make_definition(std::size_t target_bytes) {
  std::size_t panels = 1;
  std::string text = definition_with(panels);
  // One panel is the minimum, so a small target, zero included, gets that text whatever its size.
  // The return also keeps the unsigned subtraction below from wrapping around.
  if (text.size() >= target_bytes) return text;
  // Estimate from the size of one panel, then step to the first count that reaches the target.
  const std::size_t one = definition_with(2).size() - text.size();
  // The division rounds down. If one panel gave 20000 bytes, each further one 19000, and the
  // target were 100000, then 80000 / 19000 is 4 and the search starts at 5 panels with about 96000
  // bytes, from where the next loop steps up to 6. The divisor is the growth from the second panel
  // alone, and the three groups of rarer blocks differ in length, so the estimate can miss either
  // way.
  panels = 1 + (target_bytes - text.size()) / one;
  text = definition_with(panels);
  while (text.size() < target_bytes) text = definition_with(++panels);
  // Corrects an estimate that came out too high. On entry and after each round, text is the
  // definition for panels and reaches the target. Since each added panel only adds text, the first
  // smaller count that falls short proves the current one minimal. After an upward step this takes
  // a single round.
  while (panels > 1) {
    std::string smaller = definition_with(panels - 1);
    // Leaves text untouched, so the last definition that reached the target is the one returned.
    if (smaller.size() < target_bytes) break;
    // The text and the count change together, so that the next round compares against the right
    // neighbour. Moving avoids copying a possibly large string that is about to be destroyed.
    text = std::move(smaller);
    --panels;
  }
  return text;
}

}  // namespace qv::def::testing
