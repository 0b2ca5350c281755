// Typed reading from JSON text against a plain parse of the same text, in one run.
// Prints MB/s for each and, last, `ratio: X` = typed read throughput / plain parse throughput
// (at least 1 means a typed read costs no more than parsing the text into a json::Value).

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "contract/codec/codec.h"
#include "contract/codec/tests/example_types.h"
#include "platform/json/reader.h"

namespace bench {

// Builds a JSON document of about 1 MiB and times four operations on it: a plain parse, typed
// reads from the text and from the parsed value, and a write. The describe overloads tell the
// codec which members map to which JSON names, and make_doc writes text to match them. Before any
// timing, main checks that both reads agree and that written text reads back the same, so the
// figures compare equivalent work.
struct Item {
  std::string id;
  std::string title;
  std::uint32_t count = 0;
  double score = 0;
  bool done = false;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};
// The pointer is unnamed and never read; its type alone picks the overload. The descriptor is a
// function-local static, built on the first call, so the returned reference stays valid.
const qv::codec::TypeDesc& qv_describe(const Item*) {
  using namespace qv::codec;
  static const TypeDesc d = Record<Item>("Item")
                                .field<&Item::id>("id")
                                .field<&Item::title>("title")
                                .field<&Item::count>("count")
                                .field<&Item::score>("score")
                                .field<&Item::done>("done", {.presence = Presence::Defaulted})
                                .field<&Item::tags>("tags", {.presence = Presence::Defaulted})
                                .field<&Item::note>("note")
                                .build();
  return d;
}

struct Doc {
  std::vector<Item> items;
  std::vector<qv::codec::example::Figure> figures;
  // The map sorts its keys, "key10" before "key2", so the order of the state in the text is not
  // kept.
  std::map<std::string, qv::json::Value> state;
};
const qv::codec::TypeDesc& qv_describe(const Doc*) {
  using namespace qv::codec;
  static const TypeDesc d = Record<Doc>("Doc")
                                .field<&Doc::items>("items")
                                .field<&Doc::figures>("figures")
                                .field<&Doc::state>("state")
                                .build();
  return d;
}

// Each loop tests the length of the whole string so far, so the shares are cumulative: for
// 1048576, items run to 734003 bytes, figures to 943718 and state to the target. The last entry
// and the closing braces push the result slightly past it.
std::string make_doc(std::size_t target) {
  std::string s = "{\"items\":[";
  for (std::size_t i = 0; s.size() < target * 7 / 10; ++i) {
    if (i) s += ',';
    // Item 3, for example, gets count 21, score 3.25, done true and a note; items 4 and 5 get a
    // null note.
    s += "{\"id\":\"item-" + std::to_string(i) + "\",\"title\":\"A title with some words in it, number " +
         std::to_string(i) + "\",\"count\":" + std::to_string(i * 7) + ",\"score\":" + std::to_string(i) +
         ".25,\"done\":" + (i % 2 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"note\":" +
         (i % 3 ? "null" : "\"a note\"") + "}";
  }
  s += "],\"figures\":[";
  for (std::size_t i = 0; s.size() < target * 9 / 10; ++i) {
    if (i) s += ',';
    // Squares put "side" ahead of "kind" while circles start with "kind", so the reader meets both
    // member orders.
    if (i % 2) s += "{\"kind\":\"circle\",\"radius\":" + std::to_string(i) + "}";
    else s += "{\"side\":" + std::to_string(i) + ",\"kind\":\"square\",\"size\":{\"width\":3,\"height\":4}}";
  }
  s += "],\"state\":{";
  for (std::size_t i = 0; s.size() < target; ++i) {
    if (i) s += ',';
    s += "\"key" + std::to_string(i) + "\":{\"a\":[1,2,3],\"b\":\"text\",\"c\":true}";
  }
  s += "}}";
  return s;
}

// The two reads agree when their records write the same text.
bool codec_same(const Doc& a, const Doc& b) { return qv::codec::to_text(a) == qv::codec::to_text(b); }

}  // namespace bench

using bench::codec_same;

int main() {
  std::string text = bench::make_doc(1 << 20);
  // Parsed once, outside the timed runs, so from_value is not charged for the parse.
  const qv::json::Value parsed = qv::json::parse(text).value();
  bench::Doc doc;
  qv::bench::require(qv::codec::from_text(text, doc).ok(), "the document does not read");
  bench::Doc from_value;
  qv::bench::require(qv::codec::from_value(parsed, from_value).ok(), "the parsed document does not read");
  qv::bench::require(codec_same(doc, from_value), "reading the text and reading the parsed value differ");
  bench::Doc again;
  // The comparison runs only if the read back succeeded.
  qv::bench::require(qv::codec::from_text(qv::codec::to_text(doc), again).ok() && codec_same(again, doc),
                     "the written document does not read back the same");
  // The order of the entries matters: the results are picked by index below, t[0] being the parse.
  const std::vector<qv::bench::Timing> t = qv::bench::measure(
      {{"parse", [&] { return qv::json::parse(text).value().size(); }},
       {"from_text",
        [&] {
          // A fresh record per run keeps capacity left by an earlier read from flattering the
          // time.
          bench::Doc d;
          if (!qv::codec::from_text(text, d)) std::abort();
          return d.items.size();
        }},
       {"from_value",
        [&] {
          bench::Doc d;
          if (!qv::codec::from_value(parsed, d)) std::abort();
          return d.items.size();
        }},
       {"to_text", [&] { return qv::codec::to_text(doc).size(); }}});
  // With a median of 0.005 s, 1048576 bytes give 209.7 MB/s.
  auto mb_s = [&](const qv::bench::Timing& x) { return text.size() / x.median / 1e6; };
  std::printf("document: %zu bytes (MB/s of medians)\n", text.size());
  std::printf("json::parse (text -> Value):        %8.1f MB/s\n", mb_s(t[0]));
  std::printf("codec::from_text (text -> record):  %8.1f MB/s\n", mb_s(t[1]));
  std::printf("codec::from_value (Value -> record): %8.1f MB/s\n", mb_s(t[2]));
  // This rate too is based on the size of the input text, not of the text written.
  std::printf("codec::to_text (record -> text):    %8.1f MB/s\n", mb_s(t[3]));
  qv::bench::print_no_outside_peer("our typed read's throughput over our own plain parse's");
  // Both medians cover the same bytes, so parse time over read time equals the throughput ratio: 4
  // ms against 5 ms gives 0.8.
  qv::bench::print_ratio(qv::bench::speedup(t[0].median, t[1].median));
  return 0;
}
