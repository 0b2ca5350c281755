// Every member of every block kind written in its place: a block given with all its members set to
// values other than their defaults, in reverse order, is written with "type" first and the members
// in the kind's written order, as text, streamed text and a JSON value alike. Blocks given with
// their required members only show which members are always written and which are left out. The
// parts of blocks follow the same rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/actions.h"
#include "contract/definition/block.h"
#include "contract/definition/chat_client.h"
#include "contract/definition/confirm.h"
#include "contract/definition/declarations.h"
#include "contract/definition/input_format.h"
#include "contract/definition/item_menu_entry.h"
#include "contract/definition/items.h"
#include "contract/definition/notice_action.h"
#include "contract/definition/number_format.h"
#include "contract/definition/property_field.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/sort_order.h"
#include "contract/definition/tab.h"
#include "contract/definition/tour_step.h"
#include "contract/definition/tests/block_test_helpers.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

using Members = std::vector<std::pair<const char*, std::string>>;

// These fragments are spliced into both the text that is read and the text that is expected, and
// the comparison is exact. So each one has to be spelled just as the writer prints it: no spaces,
// inner members in written order, and no member that the writer would drop or add. The same state
// object fits a member that takes a binding and one that takes a state reference, so one constant
// serves both.
const std::string B = R"({"state":"b"})";       // a binding, a state reference
const std::string A = R"({"set_state":"a"})";   // actions, a state write
// A chat block with nothing set is written as its tag alone, which makes it the shortest child
// whose text survives a round trip unchanged.
const std::string C = R"({"type":"chat"})";     // a child block
// The entry sets neither "danger" nor "confirm". Both are left out when unset, so the text comes
// back as given.
const std::string M = R"([{"label":"l","on_select":{"set_state":"m"}}])";  // an item menu
const std::string F = R"({"permission":"p","path":"x"})";                  // a file reference
const std::string D = R"({"entry":"e"})";                                  // a document reference

// Builds both sides of a comparison: the reversed form is what gets read and the forward form is
// what must come out. For "anchor" with id and child, the reversed form is
// {"type":"anchor","child":{"type":"chat"},"id":"a"} and the forward form swaps the last two. The
// tag stays first in both. Values are pasted as raw JSON, so a string value must bring its own
// quotes.
std::string object(const char* kind, const Members& members, bool reversed) {
  std::string s = std::string(R"({"type":")") + kind + "\"";
  // The comma can be unconditional because the "type" member is already in the string before the
  // first call.
  auto add = [&](const std::pair<const char*, std::string>& m) { s += std::string(",\"") + m.first + "\":" + m.second; };
  if (reversed) {
    // Only the outermost members change places. The inside of a nested value keeps its order, so
    // nested parts must already be in written order; check_part covers reversing those.
    for (auto it = members.rbegin(); it != members.rend(); ++it) add(*it);
  } else {
    for (const auto& m : members) add(m);
  }
  return s + "}";
}

// Reads `json` as a definition does and returns the written text; the JSON value writer must agree.
std::string written(const std::string& json) {
  // Returns one text that stands for three writers, since the value writer and the stream writer
  // are checked against it here. Callers then need only one comparison for a case.
  Block b;
  auto err = read_from(From::Value, json, b);
  // The failure travels back as the result. No block is written as text starting with "read: ", so
  // the caller's comparison fails and prints the reason for the refusal next to the expected JSON.
  if (err) return "read: " + *err;
  std::string text = codec::to_text(b);
  json::Value v;
  codec::to_value(b, v);
  // These checks must be EXPECT, not ASSERT: a fatal check returns without a value, which does not
  // compile in a function that returns a string. The equality also requires the JSON value to keep
  // its members in the order in which they were put in, since the expected order is not
  // alphabetical.
  EXPECT_EQ(json::to_string(v), text) << json;
  // Streamed in chunks, the same text.
  std::string streamed;
  // The chunk is only a view, so its bytes are copied out during the call. Where the chunks are
  // cut does not matter; only their concatenation is compared.
  auto sink = [&](std::string_view chunk, std::string&) {
    streamed.append(chunk);
    return true;
  };
  EXPECT_TRUE(codec::to_stream(b, sink));
  EXPECT_EQ(streamed, text) << json;
  return text;
}

struct Kind {
  // Used as the tag on both sides, so it has to be the name the writer emits. An alias such as
  // "thread" would read, but the block equals a "feed" and could not come back under the alias.
  const char* name;
  // A value equal to the default can vanish on writing and break the comparison. A toolbar's "end"
  // set to [], for example, is read and then left out, so the table gives it a child.
  Members members;  // in written order, each set to a value other than its default
};

// The reversed input proves that the written order comes from the kind and not from the order of
// reading. Numbers are spelled the way they are printed back: f64 members such as a progress
// block's "max" have a fraction (1.5), while u32 members such as "segments" are whole (4).
TEST(BlockMemberOrder, EveryMemberInItsPlace) {
  // The order here is the written order, which for some kinds differs from the order in which
  // fields are read by position and listed in error texts. An input reads "spin" first but writes
  // it after "disabled"; a list reads "disabled" before "on_select" but writes it last. Do not
  // line the two up. Nested parts must spell out the members they always write, which is why the
  // table column carries "width" and "format" and the sort carries "desc".
  const Kind kinds[] = {
      {"repeat", {{"items", B}, {"key", R"("id")"}, {"gap", R"("small")"}, {"layout", R"("grid")"},
                  {"grid", R"({"columns":3})"}, {"virtual", "true"}, {"follow_key", B}, {"follow_pause_ms", "300"},
                  {"template", C}}},
      {"when", {{"value", B}, {"min_width", "1"}, {"max_width", "2"}, {"width_scope", R"("container")"}, {"child", C}}},
      {"dialog", {{"open", B}, {"title", B}, {"close_label", B}, {"cancel_label", B}, {"on_confirm", A},
                  {"confirm_disabled", B}, {"danger", "true"}, {"child", C}, {"on_close", A}}},
      {"tour", {{"open", B}, {"step", B}, {"steps", R"([{"key":"k","target":"t","title":"T","body":"B"}])"},
                {"labels", R"({"next":"n"})"}, {"on_step", A}, {"on_close", A}}},
      {"anchor", {{"id", R"("a")"}, {"child", C}}},
      {"progress", {{"value", B}, {"max", "1.5"}, {"label", B}, {"label_position", R"("top")"}, {"segments", "4"},
                    {"marker", B}, {"warning_at", "0.5"}, {"danger_at", "0.75"}}},
      {"canvas", {{"surface", B}, {"loading", B}, {"aspect_ratio", B}, {"fit", R"("cover")"}, {"description", B},
                  {"on_pointer", A}}},
      {"timeline", {{"scale", R"("dates")"}, {"lanes", R"("pack")"}, {"today", "true"}, {"off_days", B},
                    {"viewport", B}, {"on_viewport", A}, {"controls", "true"}, {"duration", B}, {"position", B},
                    {"tracks", B}, {"markers", B}, {"ticks", B}, {"selection", B}, {"snap", B}, {"read_only", "true"},
                    {"on_seek", A}, {"on_select", A}, {"on_edit", A}}},
      {"sandbox", {{"asset", R"("a")"}, {"file", F}, {"document", D}, {"value", B}, {"title", R"("t")"},
                   {"height", "300"}, {"state_keys", R"(["k"])"}, {"storage_entries", R"(["e"])"}}},
      {"slider", {{"value", B}, {"on_change", A}, {"label", B}, {"label_position", R"("top")"}, {"show_value", "false"},
                  {"min", "0.5"}, {"max", "1.5"}, {"step", "0.25"}}},
      {"color", {{"value", B}, {"on_change", A}, {"label", B}, {"label_position", R"("hidden")"}, {"disabled", B}}},
      {"split", {{"direction", R"("column")"}, {"column_below", "600"}, {"sizes", "[1.5,2.5]"}, {"children", "[" + C + "]"}}},
      {"tree", {{"items", B}, {"root", R"({"permission":"p"})"}, {"extensions", R"(["md"])"}, {"by", R"("path")"},
                {"image_shape", R"("circle")"}, {"selected", B}, {"on_select", A}, {"on_check", A},
                {"default_expanded", "true"}, {"item_menu", M}, {"on_edit", A}, {"on_edit_cancel", A}, {"on_move", A},
                {"empty_text", B}}},
      {"folder", {{"root", D}, {"header", "false"}, {"extensions", R"(["md"])"}, {"selected", B}, {"on_select", A},
                  {"read_only", "true"}}},
      {"markdown", {{"file", F}, {"document", D}, {"value", B}, {"read_only", "true"}}},
      {"html_view", {{"document", D}, {"file", F}, {"value", B}, {"selected_doc", B}, {"on_select_doc", A},
                     {"selected_revision", B}, {"on_select_revision", A}}},
      {"chat", {{"loading", B}, {"client", R"({"channel":"c","on_send":"s","on_cancel":"x","on_attachment":"y"})"},
                {"footer", C}, {"input_header", C}}},
      {"web_view", {{"url", R"("https://example.org")"}, {"on_navigate", A}, {"address_bar", "true"}}},
      {"explorer", {{"root", R"({"permission":"p"})"}, {"folder", B}, {"on_folder", A}, {"view", B}, {"on_view", A}}},
      {"stack", {{"direction", R"("column")"}, {"scroll_reset", B}, {"gap", R"("large")"}, {"fill", "[0,1]"},
                 {"wrap", "true"}, {"place", R"("center")"}, {"align", R"("end")"}, {"children", "[" + C + "]"}}},
      {"tabs", {{"tabs", R"([{"label":"a","child":{"type":"chat"}}])"}, {"header", "false"}, {"keep_mounted", "true"},
                {"collapsible", "true"}, {"selected", B}, {"on_change", A}}},
      {"toolbar", {{"start", "[" + C + "]"}, {"end", "[" + C + "]"}}},
      {"section", {{"title", B}, {"meta", B}, {"collapsible", "true"}, {"collapsed", "true"}, {"actions", "[" + C + "]"},
                   {"menu", M}, {"editing", B}, {"on_edit", A}, {"on_edit_cancel", A}, {"on_move", A}, {"child", C}}},
      {"list", {{"items", B}, {"layout", R"("grid")"}, {"item_width", R"("small")"}, {"image_shape", R"("circle")"},
                {"grouped", "true"}, {"select_on_focus", "true"}, {"selection", R"("multiple")"}, {"current", B},
                {"selected", B}, {"on_select", A}, {"on_activate", A}, {"on_remove", A},
                {"group_actions", R"([{"key":"k","label":"l","on_click":{"set_state":"g"}}])"}, {"item_menu", M},
                {"disabled", B}}},
      {"table", {{"rows", B}, {"columns", R"([{"field":"f","label":"F","width":"wide","format":"text"}])"},
                 {"selection", R"("cell")"}, {"row_header", R"("f")"}, {"sort", R"({"field":"f","desc":true})"},
                 {"selected", B}, {"on_select", A}, {"item_menu", M}}},
      {"properties", {{"fields", R"([{"label":"a","value":1,"format":"text"}])"}, {"layout", R"("rows")"}}},
      {"feed", {{"entries", B}, {"grouped", "true"}, {"format", R"("markdown")"}, {"follow", "true"}, {"columns", "true"},
                {"copy", "true"}, {"collapsible", "true"}, {"selected", B}, {"on_select", A}, {"item_menu", M}}},
      {"text", {{"on_click", A}, {"on_double_click", A}, {"value", B}, {"format", R"("time")"}, {"style", R"("meta")"}}},
      {"input", {{"options", B}, {"options_only", "true"}, {"read_only", B}, {"disabled", B}, {"spin", "true"}, {"min", B},
                 {"max", B}, {"step", B}, {"format", R"({"kind":"decimal","digits":2})"}, {"commit", R"("blur")"},
                 {"focus", B}, {"on_cancel", A}, {"value", B}, {"on_change", A}, {"label", B},
                 {"label_position", R"("top")"}, {"kind", R"("number")"}, {"multiline", "true"}, {"rows", "3"},
                 {"max_rows", "5"}, {"columns", "40"}, {"placeholder", B}, {"on_submit", A}}},
      {"select", {{"value", B}, {"on_change", A}, {"options", B}, {"label", B}, {"label_position", R"("top")"},
                  {"style", R"("segmented")"}, {"placeholder", B}, {"disabled", B}}},
      {"toggle", {{"value", B}, {"on_change", A}, {"label", B}, {"disabled", B}}},
      {"notice", {{"message", B}, {"error_id", B}, {"kind", R"("error")"},
                  {"actions", R"([{"label":"l","on_click":{"set_state":"n"}}])"}}},
      {"button", {{"pressed", B}, {"label", B}, {"description", B}, {"icon", B}, {"icon_only", "true"},
                  {"variant", R"("primary")"}, {"on_click", A}, {"confirm", R"({"title":"t"})"}, {"disabled", B},
                  {"preview", C}, {"prefix", B}}},
      {"code", {{"value", B}, {"file", F}, {"language", R"("sql")"}, {"read_only", "true"}, {"follow", "true"},
                {"wrap", "true"}}},
      {"image", {{"src", B}, {"fit", R"("cover")"}, {"zoom", "true"}}},
      {"media", {{"src", B}, {"kind", R"("video")"}, {"autoplay", "true"}}},
      {"metrics", {{"items", B}, {"columns", "3"}}},
      {"button_grid", {{"columns", "3"}, {"buttons", B}, {"on_press", A}}},
      {"chart", {{"kind", R"("bar")"}, {"series", B}, {"y_unit", R"("ms")"}, {"height", R"("tall")"}, {"stacked", "true"},
                 {"number_format", R"({"notation":"compact","style":"percent"})"}, {"selected", B}, {"on_select", A}}},
      {"map", {{"points", B}, {"selected", B}, {"on_select", A}, {"height", R"("tall")"}}},
  };
  for (const auto& k : kinds) {
    // A failing kind does not stop the loop, and its name is added to the message. A misspelt
    // member cannot slip through because both sides share it: the read refuses an unknown field
    // and returns the "read: " text instead.
    EXPECT_EQ(written(object(k.name, k.members, true)), object(k.name, k.members, false)) << k.name;
  }
}

// Pins the difference between a member with a default and an optional one. A default is filled in
// and written, as with "layout":"column" and "virtual":false of a repeat; an unset optional such
// as its "gap" leaves no trace. Changing either behaviour changes the stored text of existing
// definitions.
TEST(BlockMemberOrder, RequiredMembersAloneShowWhatIsAlwaysWritten) {
  struct Case {
    std::string read;
    // Shares its name with the function above. The call in the loop still finds the function,
    // because the member is reached only through a case.
    std::string written;
  };
  // Empty lists are the subtle part. A split's "sizes" and a list's "group_actions" stay apart
  // from absent: given as [] they are written as [], and not given they are omitted. A sandbox's
  // "state_keys" and a toolbar's "end" drop an empty list, while a notice writes "actions":[] even
  // when none was given. Required members are written even when empty, as "start":[] and the empty
  // key and label of a group action show.
  const Case cases[] = {
      {R"({"type":"repeat","template":)" + C + R"(,"key":"id","items":)" + B + "}",
       R"({"type":"repeat","items":)" + B + R"(,"key":"id","layout":"column","virtual":false,"template":)" + C + "}"},
      {R"({"type":"when","child":)" + C + "}", R"({"type":"when","child":)" + C + "}"},
      {R"({"type":"anchor","child":)" + C + R"(,"id":"a"})", R"({"type":"anchor","id":"a","child":)" + C + "}"},
      {R"({"type":"toolbar","start":[],"end":[]})", R"({"type":"toolbar","start":[]})"},
      {R"({"type":"section","child":)" + C + R"(,"title":"t"})",
       R"({"type":"section","title":"t","collapsible":false,"collapsed":false,"child":)" + C + "}"},
      {R"({"type":"split","direction":"row","sizes":[],"children":[]})",
       R"({"type":"split","direction":"row","sizes":[],"children":[]})"},
      {R"({"type":"split","direction":"row","children":[]})", R"({"type":"split","direction":"row","children":[]})"},
      {R"({"type":"stack","direction":"row","children":[]})",
       R"({"type":"stack","direction":"row","gap":"medium","children":[]})"},
      {R"({"type":"list","items":[]})", R"({"type":"list","items":[],"layout":"rows","grouped":false})"},
      {R"({"type":"list","items":[],"group_actions":[{"key":"","label":"","on_click":[]}]})",
       R"({"type":"list","items":[],"layout":"rows","grouped":false,"group_actions":[{"key":"","label":"","on_click":[]}]})"},
      {R"({"type":"list","items":[],"group_actions":[]})",
       R"({"type":"list","items":[],"layout":"rows","grouped":false,"group_actions":[]})"},
      {R"({"type":"timeline","tracks":)" + B + "}", R"({"type":"timeline","tracks":)" + B + R"(,"read_only":false})"},
      {R"({"type":"properties","fields":[]})", R"({"type":"properties","fields":[]})"},
      {R"({"type":"sandbox","asset":"page","state_keys":[],"storage_entries":[]})",
       R"({"type":"sandbox","asset":"page"})"},
      {R"({"type":"web_view","url":"u"})", R"({"type":"web_view","url":"u","address_bar":false})"},
      {R"({"type":"toggle","label":"l","on_change":)" + A + R"(,"value":)" + B + "}",
       R"({"type":"toggle","value":)" + B + R"(,"on_change":)" + A + R"(,"label":"l"})"},
      {R"({"type":"input","on_change":)" + A + R"(,"value":)" + B + "}",
       R"({"type":"input","value":)" + B + R"(,"on_change":)" + A + R"(,"kind":"text","multiline":false})"},
      {R"({"type":"button","on_click":)" + A + R"(,"label":"b"})",
       R"({"type":"button","label":"b","icon_only":false,"variant":"default","on_click":)" + A + "}"},
      {R"({"type":"button","on_click":)" + A + R"(,"icon":"i","label":"b"})",
       R"({"type":"button","label":"b","icon":"i","icon_only":false,"variant":"default","on_click":)" + A + "}"},
      {R"({"type":"notice","message":"m"})", R"({"type":"notice","message":"m","kind":"info","actions":[]})"},
      {R"({"type":"image","src":)" + B + "}", R"({"type":"image","src":)" + B + R"(,"fit":"contain","zoom":false})"},
      {R"({"type":"media","src":)" + B + "}", R"({"type":"media","src":)" + B + R"(,"autoplay":false})"},
      {R"({"type":"canvas","surface":)" + B + "}", R"({"type":"canvas","surface":)" + B + R"(,"fit":"contain"})"},
      {R"({"type":"text","value":"v"})", R"({"type":"text","value":"v","format":"plain","style":"body"})"},
      {R"({"type":"map","points":[]})", R"({"type":"map","points":[],"height":"medium"})"},
      {R"({"type":"code"})", R"({"type":"code"})"},
      {R"({"type":"html_view"})", R"({"type":"html_view"})"},
      {R"({"type":"explorer","root":{"permission":"p"}})", R"({"type":"explorer","root":{"permission":"p"}})"},
      // A section three levels deep is written depth first, "type" first at every level.
      {R"({"child":{"children":[{"value":"x","type":"text"}],"direction":"row","type":"stack"},"title":"t","type":"section"})",
       R"({"type":"section","title":"t","collapsible":false,"collapsed":false,"child":{"type":"stack","direction":"row",)"
       R"("gap":"medium","children":[{"type":"text","value":"x","format":"plain","style":"body"}]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.read), c.written) << c.read;
}


// Counterpart of object() for parts, which have no "type" tag. No members at all gives "{}".
std::string members_object(const Members& members, bool reversed) {
  std::string s = "{";
  auto add = [&](const std::pair<const char*, std::string>& m) {
    // A length of 1 means that only the opening brace is there, so the first member gets no comma.
    s += (s.size() > 1 ? ",\"" : "\"") + std::string(m.first) + "\":" + m.second;
  };
  if (reversed) {
    for (auto it = members.rbegin(); it != members.rend(); ++it) add(*it);
  } else {
    for (const auto& m : members) add(m);
  }
  return s + "}";
}

// A part given with every member set, in reverse order, is written in its written order; given with
// its required members only, `minimal` is what is written.
template <class T>
void check_part(const char* name, const Members& members, const std::string& required, const std::string& minimal) {
  // A part is met in two ways: straight from a parsed value, and from buffered content when it
  // sits inside a child block. Both paths must accept the same text and lead to the same written
  // order.
  for (From from : {From::Value, From::Content}) {
    T all;
    auto err = read_from(from, members_object(members, true), all);
    // A fatal check leaves only this call of check_part, so the parts after it in the test still
    // run. It keeps a part that failed to read from being compared as if it were whole.
    ASSERT_EQ(err, std::nullopt) << name;
    EXPECT_EQ(codec::to_text(all), members_object(members, false)) << name;
    // A second, fresh object, so that nothing set by the full form can show up in the minimal one.
    T few;
    err = read_from(from, required, few);
    ASSERT_EQ(err, std::nullopt) << name;
    EXPECT_EQ(codec::to_text(few), minimal) << name;
  }
}

// Most calls give the required members out of order, so the minimal text checks the order as well
// as which members appear. The nested values inside the tables are not reversed.
TEST(BlockPartMemberOrder, EveryMemberInItsPlace) {
  check_part<RepeatGrid>("grid", {{"columns", "3"}, {"item_width", R"("large")"}}, R"({"columns":"auto"})",
                         R"({"columns":"auto"})");
  // The null title and body are values here, not absences: both are required, so both are written
  // back as null.
  check_part<TourStep>("step", {{"key", R"("k")"}, {"target", R"("t")"}, {"title", B}, {"body", B}},
                       R"({"body":null,"title":null,"target":"t","key":"k"})",
                       R"({"key":"k","target":"t","title":null,"body":null})");
  // The four labels are optional, so an empty object is valid and stays empty.
  check_part<TourLabels>("labels", {{"previous", B}, {"next", B}, {"done", B}, {"skip", B}}, "{}", "{}");
  check_part<InputFormat>("input format", {{"kind", R"("decimal")"}, {"digits", "2"}}, R"({"digits":0,"kind":"decimal"})",
                          R"({"kind":"decimal","digits":0})");
  check_part<NoticeAction>("notice action", {{"label", B}, {"on_click", A}}, R"({"on_click":[],"label":"l"})",
                           R"({"label":"l","on_click":[]})");
  check_part<Tab>("tab", {{"label", B}, {"child", C}}, R"({"child":{"type":"chat"},"label":"l"})",
                  R"({"label":"l","child":{"type":"chat"}})");
  // Two members appear that the minimal input does not hold, "width":"fill" and "format":"text",
  // while "max_lines" and "sort_field" stay out. Each column inside a table's expected text needs
  // the first two for this reason.
  check_part<Column>("column",
                     {{"field", R"("f")"}, {"label", R"("F")"}, {"width", R"("narrow")"}, {"format", R"("date")"},
                      {"max_lines", "2"}, {"sort_field", R"("s")"}},
                     R"({"label":"F","field":"f"})", R"({"field":"f","label":"F","width":"fill","format":"text"})");
  // An empty object is written with its notation and style filled in, so reading and writing once
  // lengthens the text; "currency" and "maximum_fraction_digits" are not added.
  check_part<NumberFormat>("number format",
                           {{"notation", R"("compact")"}, {"style", R"("currency")"}, {"currency", R"("KRW")"},
                            {"maximum_fraction_digits", "2"}},
                           "{}", R"({"notation":"standard","style":"decimal"})");
  check_part<SortSpec>("sort", {{"field", R"("f")"}, {"desc", "true"}}, R"({"field":"f"})", R"({"field":"f","desc":false})");
  // An unset "danger" is omitted, unlike the "desc" of a sort above, which is written as false.
  check_part<ItemMenuEntry>("menu entry",
                            {{"label", R"("l")"}, {"on_select", A}, {"danger", "true"}, {"confirm", R"({"title":"t"})"}},
                            R"({"on_select":[],"label":"l"})", R"({"label":"l","on_select":[]})");
  check_part<Confirm>("confirm", {{"title", R"("t")"}, {"body", B}, {"ok", R"("o")"}}, R"({"title":"t"})",
                      R"({"title":"t"})");
  check_part<PropertyField>("property", {{"label", B}, {"value", B}, {"format", R"("swatches")"}},
                            R"({"value":1,"label":"l"})", R"({"label":"l","value":1,"format":"text"})");
  check_part<GroupAction>("group action", {{"key", R"("k")"}, {"label", R"("l")"}, {"on_click", A}},
                          R"({"on_click":[],"label":"","key":""})", R"({"key":"","label":"","on_click":[]})");
  // The keys inside "where" belong to the definition and not to a fixed list. One value is a state
  // reference and the other a plain number, and both come back as given.
  check_part<WatchRule>("watch rule", {{"event", R"("e")"}, {"where", R"({"a":{"state":"s"},"b":1})"}},
                        R"({"event":"e"})", R"({"event":"e"})");
  check_part<WatchDecl>("watch", {{"stream", R"("s")"}, {"on", R"([{"event":"e"}])"}, {"coalesce_secs", "2"}},
                        R"({"on":[],"stream":"s"})", R"({"stream":"s","on":[]})");
  // "items" may be left out on reading but is still written, as an empty string.
  check_part<PageDecl>("page", {{"param", R"("p")"}, {"next", R"("n")"}, {"items", R"("i")"}},
                       R"({"next":"n","param":"p"})", R"({"param":"p","next":"n","items":""})");
  // This part has no shorter form, because its four members are required. The second text
  // therefore checks only the order.
  check_part<ChatClient>("chat client",
                         {{"channel", R"("c")"}, {"on_send", R"("s")"}, {"on_cancel", R"("x")"}, {"on_attachment", R"("a")"}},
                         R"({"on_attachment":"a","on_cancel":"x","on_send":"s","channel":"c"})",
                         R"({"channel":"c","on_send":"s","on_cancel":"x","on_attachment":"a"})");
}

}  // namespace
}  // namespace qv::def
