// The block-set edition a block needs: its kind, the later fields it gives, and for lists, trees,
// tables and charts their literal item data; and the separate line of the block set 14 fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/items.h"
#include "contract/error/core_error.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/load.h"
#include "contract/validation/supported.h"
#include "contract/definition/app_definition.h"

namespace {

using qv::validation::block_required_edition;

struct EditionCase {
  const char* block;  // one block as JSON
  std::uint32_t edition;
};

// Each row of the kinds' table, and the cases where literal data raises (or does not raise) a block.
const EditionCase kEditions[] = {
    {R"({"type":"split","direction":"row","children":[{"type":"text","value":"a"},{"type":"text","value":"b"}]})", 1},
    {R"({"type":"chat"})", 2},
    {R"({"type":"chat","footer":{"type":"text","value":"f"}})", 2},
    {R"({"type":"chat","client":{"channel":"c","on_send":"send","on_cancel":"cancel","on_attachment":"attach"}})", 18},
    {R"({"type":"chat","loading":true})", 38},
    {R"({"type":"chat","loading":true,"input_header":{"type":"text","value":"h"}})", 68},
    {R"({"type":"web_view","url":"https://a.test/"})", 3},
    {R"({"type":"explorer","root":{"permission":"f"}})", 3},
    {R"({"type":"explorer","root":{"permission":"f"},"folder":{"state":"d"},"on_folder":{"set_state":"d"},"view":{"state":"v"},"on_view":{"set_state":"v"}})", 3},
    {R"({"type":"tabs","tabs":[{"label":"a","child":{"type":"text","value":"a"}}]})", 4},
    {R"({"type":"toolbar","start":[],"end":[]})", 4},
    {R"({"type":"properties","fields":[]})", 4},
    {R"({"type":"feed","entries":[]})", 4},
    {R"({"type":"text","value":"a"})", 4},
    {R"({"type":"text","value":"a","format":"time","on_click":{"set_state":"x"}})", 4},
    {R"({"type":"select","value":{"state":"v"},"options":[],"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"select","value":{"state":"v"},"options":[],"disabled":true,"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"toggle","value":{"state":"v"},"label":"t","on_change":{"set_state":"x"}})", 4},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"}})", 4},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"chip","pressed":true})", 4},
    {R"({"type":"code","value":"x"})", 4},
    {R"({"type":"image","src":"a.png"})", 4},
    {R"({"type":"media","src":"a.mp3"})", 4},
    {R"({"type":"markdown","file":{"permission":"f","path":"a.md"}})", 1},
    {R"({"type":"markdown","value":"# a"})", 4},
    {R"({"type":"markdown","document":{"entry":"doc"}})", 6},
    {R"({"type":"html_view","value":"<p>a</p>"})", 6},
    {R"({"type":"metrics","items":[]})", 9},
    {R"({"type":"button_grid","columns":2,"buttons":[],"on_press":{"set_state":"x"}})", 9},
    {R"({"type":"map","points":[]})", 10},
    {R"({"type":"sandbox","asset":"a"})", 11},
    {R"({"type":"slider","value":{"state":"v"},"min":0,"max":1,"on_change":{"set_state":"x"}})", 11},
    {R"({"type":"color","value":{"state":"v"},"on_change":{"set_state":"x"}})", 11},
    {R"({"type":"canvas","surface":"main"})", 12},
    {R"({"type":"canvas","surface":"main","loading":true})", 12},
    {R"({"type":"timeline","tracks":[]})", 12},
    {R"({"type":"folder","root":{"permission":"f"}})", 13},
    {R"({"type":"repeat","items":[],"key":"k","template":{"type":"text","value":"a"}})", 14},
    {R"({"type":"tour","open":{"state":"o"},"step":{"state":"s"},"steps":[],"on_step":{"set_state":"s"},"on_close":{"set_state":"x"}})", 14},
    {R"({"type":"anchor","id":"a","child":{"type":"text","value":"a"}})", 14},
    {R"({"type":"when","value":true,"child":{"type":"text","value":"a"}})", 14},
    {R"({"type":"when","width_scope":"container","child":{"type":"text","value":"a"}})", 68},
    {R"({"type":"dialog","open":{"state":"o"},"title":"t","child":{"type":"text","value":"a"},"on_close":{"set_state":"x"}})", 14},
    {R"({"type":"dialog","open":{"state":"o"},"title":"t","child":{"type":"text","value":"a"},"on_close":{"set_state":"x"},"confirm_disabled":true})", 67},
    {R"({"type":"progress","value":1,"max":2})", 14},
    {R"({"type":"progress","value":1,"max":2,"segments":4})", 64},
    {R"({"type":"progress","value":1,"max":2,"marker":1})", 64},
    {R"({"type":"progress","value":1,"max":2,"danger_at":1,"marker":1})", 65},
    {R"({"type":"progress","value":1,"max":2,"warning_at":1,"label_position":"inline"})", 68},
    {R"({"type":"notice","message":"m"})", 18},
    {R"({"type":"stack","direction":"row","children":[]})", 4},
    {R"({"type":"stack","direction":"row","children":[],"wrap":true})", 4},
    {R"({"type":"stack","direction":"row","children":[],"scroll_reset":{"state":"s"}})", 50},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"}})", 4},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"on_edit":{"set_state":"x"}})", 4},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"on_move":{"set_state":"x"}})", 66},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"options":["a"],"min":1})", 4},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"disabled":true})", 48},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"disabled":true,"max_rows":4})", 51},
    {R"({"type":"table","rows":[],"columns":[{"field":"a","label":"A"}]})", 4},
    {R"({"type":"table","rows":[],"columns":[{"field":"a","label":"A"},{"field":"b","label":"B","sort_field":"b2"}]})", 62},
    {R"({"type":"table","rows":[],"columns":{"expr":"$cols"}})", 4},
    {R"({"type":"chart","kind":"line","series":[]})", 9},
    {R"({"type":"chart","kind":"bar","series":[],"stacked":true})", 62},
    {R"({"type":"chart","kind":"bar","series":[],"stacked":false})", 9},
    {R"({"type":"chart","kind":"line","series":[],"selected":3})", 62},
    {R"({"type":"chart","kind":"line","series":[{"key":"a","name":"A","points":[],"color":"red"}]})", 62},
    {R"({"type":"chart","kind":"line","series":{"key":"a","name":"A","points":[],"color":"red"}})", 9},
    {R"({"type":"chart","kind":"line","series":{"state":"s"}})", 9},
    {R"({"type":"tree","root":{"permission":"f"}})", 1},
    {R"({"type":"tree","root":{"permission":"f"},"image_shape":"circle"})", 67},
    {R"({"type":"tree","items":[{"key":"a","title":"A"}]})", 4},
    {R"({"type":"tree","items":[{"key":"a","title":"A","children":[{"key":"b","title":"B","children":[{"key":"c","title":"C","subtitle":"s"}]}]}]})", 67},
    {R"({"type":"tree","items":{"expr":"[{'key':'a','title':'A','subtitle':'s'}]"}})", 4},
    {R"({"type":"tree","items":[{"key":"a","title":"A","image":{"asset":"pic"}}]})", 67},
    {R"({"type":"list","items":[]})", 4},
    {R"({"type":"list","items":[],"disabled":true})", 40},
    {R"({"type":"list","items":[],"group_actions":[]})", 43},
    {R"({"type":"list","items":[],"select_on_focus":true})", 44},
    {R"({"type":"list","items":[],"select_on_focus":false})", 4},
    {R"({"type":"list","items":[],"selection":"multiple"})", 49},
    {R"({"type":"list","items":[],"selection":"single"})", 4},
    {R"({"type":"list","items":[],"on_activate":{"set_state":"x"}})", 49},
    {R"({"type":"list","items":[],"current":{"state":"c"}})", 50},
    {R"({"type":"list","items":[],"image_shape":"circle"})", 67},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":"warning"}],"layout":"grid"})", 70},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":true}]})", 70},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":true}],"layout":"grid","disabled":true})", 40},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":false}]})", 4},
    {R"({"type":"list","items":[{"title":"G","items":[{"key":"a","title":"A","dot":"muted"}]}]})", 70},
    {R"({"type":"list","items":[{"key":"g","items":[{"key":"a","title":"A","dot":"muted"}]}]})", 4},
    {R"({"type":"list","items":{"state":"items"}})", 4},
};

TEST(BlockEdition, KindsFieldsAndLiteralData) {
  for (const EditionCase& c : kEditions) {
    qv::def::Block block;
    auto read = qv::codec::from_text(c.block, block);
    if (!read) {
      ADD_FAILURE() << c.block << ": " << read.error().text();
      continue;
    }
    EXPECT_EQ(block_required_edition(block), c.edition) << c.block;
  }
}

// The block set 14 fields give their own line below 14 and leave the kind's line to the kind.
struct NewFieldCase {
  const char* block;
  bool line;
};

const NewFieldCase kNewFields[] = {
    {R"({"type":"canvas","surface":"main"})", false},
    {R"({"type":"canvas","surface":{"state":"s"}})", true},
    {R"({"type":"canvas","surface":3})", true},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0})", false},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0,"controls":false})", true},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0,"viewport":{"state":"s"}})", true},
    {R"({"type":"stack","direction":"row","children":[],"wrap":false})", true},
    {R"({"type":"stack","direction":"row","children":[]})", false},
    {R"({"type":"text","value":"a","format":"markdown"})", false},
    {R"({"type":"text","value":"a","format":"time"})", true},
    {R"({"type":"text","value":"a","on_double_click":{"set_state":"x"}})", true},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"}})", false},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"},"step":2})", true},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"},"on_cancel":{"set_state":"x"}})", true},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"primary"})", false},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"chip"})", true},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"pressed":false})", true},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"actions":[]})", true},
};

TEST(BlockEdition, BlockSet14FieldsLine) {
  const std::string line = "\"/ui/children/0: 새 필드는 블록 세트 14판이 필요합니다\"";
  for (const NewFieldCase& c : kNewFields) {
    std::string text = std::string(R"({"id":"app","name":"A","requires":{"blocks":13,"modules":{}},)") +
                       R"("state":{"s":"main","x":0},"ui":{"type":"stack","direction":"row","children":[)" + c.block + "]}}";
    auto r = qv::validation::load_app_definition(text);
    std::string got = r ? std::string("ok") : qv::core_error_to_json(r.error());
    EXPECT_EQ(got.find(line) != std::string::npos, c.line) << c.block << "\n" << got;
  }
}

// The edition a description text opens with, "(N판" or "(블록 세트 N판" (0: none).
std::uint32_t noted_edition(std::string_view doc) {
  for (std::string_view open : {"(블록 세트 ", "("}) {
    if (doc.substr(0, open.size()) != open) continue;
    std::string_view rest = doc.substr(open.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits > 0 && rest.substr(digits, 3) == "판") return static_cast<std::uint32_t>(std::atoi(std::string(rest.substr(0, digits)).c_str()));
  }
  return 0;
}

template <class T>
void add_description(std::vector<const qv::codec::TypeDesc*>& out) {
  out.push_back(&qv_describe(static_cast<const T*>(nullptr)));
}

template <std::size_t... I>
std::vector<const qv::codec::TypeDesc*> checked_descriptions(std::index_sequence<I...>) {
  std::vector<const qv::codec::TypeDesc*> out;
  (add_description<std::variant_alternative_t<I, qv::def::BlockVariant>>(out), ...);
  add_description<qv::def::ListItem>(out);
  add_description<qv::def::TreeItem>(out);
  add_description<qv::def::ChartSeries>(out);
  add_description<qv::def::Column>(out);
  return out;
}

// Where a kind or a checked field also notes its edition in its description text, the two agree (the
// text may note an edition that nothing checks; the reverse must not differ).
TEST(BlockEdition, CheckedEditionsAgreeWithTheirDescriptions) {
  auto descriptions = checked_descriptions(std::make_index_sequence<std::variant_size_v<qv::def::BlockVariant>>());
  std::size_t kinds = 0;
  for (const qv::codec::TypeDesc* d : descriptions) {
    if (d->name.rfind("RawBlock::", 0) == 0) {
      ++kinds;
      EXPECT_NE(d->edition, 0u) << d->name << " has no edition";
    }
    if (std::uint32_t noted = noted_edition(d->doc); noted != 0 && d->edition != 0) {
      EXPECT_EQ(noted, d->edition) << d->name;
    }
    for (const qv::codec::FieldDesc& f : d->fields) {
      if (std::uint32_t noted = noted_edition(f.doc); noted != 0 && f.edition != 0) {
        EXPECT_EQ(noted, f.edition) << d->name << "." << f.key;
      }
    }
  }
  EXPECT_EQ(kinds, std::variant_size_v<qv::def::BlockVariant>);
}

// A gate of a field checked apart turns at the edition its field carries, and its line names it.
TEST(BlockEdition, FieldGatesTurnAtTheirFieldsEdition) {
  struct GateCase {
    const char* block;
    std::uint32_t edition;
    const char* line;
  };
  const GateCase cases[] = {
      {R"({"type":"explorer","root":{"permission":"f"},"folder":{"state":"s"}})", 5,
       "explorer의 folder, on_folder, view, on_view는 블록 세트 5판이라 requires.blocks가 5 이상이어야 합니다"},
      {R"({"type":"feed","entries":[],"copy":true})", 7, "feed의 columns, copy는 블록 세트 7판이라 requires.blocks가 7 이상이어야 합니다"},
      {R"({"type":"feed","entries":[],"collapsible":true})", 10,
       "feed의 collapsible은 블록 세트 10판이라 requires.blocks가 10 이상이어야 합니다"},
      {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"s"},"read_only":{"state":"s"}})", 25,
       "input.read_only는 blocks 25 이상이 필요합니다"},
      {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"s"},"label":"이름"})", 12, "input.label은 blocks 12 이상이 필요합니다"},
      {R"({"type":"color","value":{"state":"s"},"on_change":{"set_state":"s"},"disabled":true})", 12, "color.disabled는 blocks 12 이상이 필요합니다"},
  };
  for (const GateCase& c : cases) {
    for (std::uint32_t blocks : {c.edition - 1, c.edition}) {
      std::string text = R"({"id":"app","name":"A","requires":{"blocks":)" + std::to_string(blocks) +
                         R"(,"modules":{"files":1}},"permissions":[{"module":"files","id":"f","label":"F","scope":"pc","access":"read"}],)" +
                         R"("state":{"s":""},"ui":{"type":"stack","direction":"row","children":[)" + c.block + "]}}";
      auto r = qv::validation::load_app_definition(text);
      std::string got = r ? std::string("ok") : qv::core_error_to_json(r.error());
      EXPECT_EQ(got.find(c.line) != std::string::npos, blocks < c.edition) << blocks << " " << c.block << "\n" << got;
    }
  }
}

void reach(const qv::codec::TypeDesc* d, std::set<const qv::codec::TypeDesc*>& seen);

void reach_shape(const qv::codec::Shape* s, std::set<const qv::codec::TypeDesc*>& seen) {
  for (; s != nullptr; s = s->inner ? s->inner() : nullptr) {
    if (s->desc) reach(s->desc(), seen);
  }
}

// Every description reachable from one: its records' fields, the values they hold and the variants of
// its unions.
void reach(const qv::codec::TypeDesc* d, std::set<const qv::codec::TypeDesc*>& seen) {
  if (d == nullptr || !seen.insert(d).second) return;
  for (const qv::codec::FieldDesc& f : d->fields) {
    if (f.type) reach(f.type(), seen);
    if (f.shape) reach_shape(f.shape(), seen);
  }
  for (const qv::codec::VariantDesc& v : d->variants) {
    if (v.body) reach(v.body(), seen);
    if (v.shape) reach_shape(v.shape(), seen);
  }
}

// The edition of a note that opens a description and names that edition alone: "(N판) ", "(블록 세트
// N판) " or "(계약 N판) " (0: none, or a note that names module editions too).
std::uint32_t edition_alone(std::string_view doc) {
  for (std::string_view open : {"(블록 세트 ", "(계약 ", "("}) {
    if (doc.substr(0, open.size()) != open) continue;
    std::string_view rest = doc.substr(open.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits > 0 && rest.substr(digits, 5) == "판) ") return static_cast<std::uint32_t>(std::atoi(std::string(rest.substr(0, digits)).c_str()));
  }
  return 0;
}

// A field's edition stands in one place: the note that opens its description is written from it, so
// no field notes an edition it does not carry; and no record or field names an edition past the one
// this shell takes.
TEST(BlockEdition, EveryFieldCarriesTheEditionItNotesAndThisShellTakesIt) {
  std::set<const qv::codec::TypeDesc*> seen;
  reach(&qv_describe(static_cast<const qv::def::AppDefinition*>(nullptr)), seen);
  reach(&qv_describe(static_cast<const qv::def::RawBlock*>(nullptr)), seen);
  ASSERT_GT(seen.size(), 100u);
  std::uint32_t newest = 0;
  std::string newest_at;
  for (const qv::codec::TypeDesc* d : seen) {
    EXPECT_LE(d->edition, qv::validation::kSupportedBlockSet) << d->name;
    for (const qv::codec::FieldDesc& f : d->fields) {
      EXPECT_EQ(edition_alone(f.doc), f.doc.empty() ? 0u : f.edition) << d->name << "." << f.key << ": " << f.doc;
      if (f.edition > newest) {
        newest = f.edition;
        newest_at = d->name + "." + f.key;
      }
    }
  }
  EXPECT_LE(newest, qv::validation::kSupportedBlockSet) << newest_at;
  EXPECT_EQ(qv::validation::current_supported().blocks, qv::validation::kSupportedBlockSet);
}

}  // namespace
