// Typed reading from JSON text against a plain parse of the same text, in one run.
// Prints MB/s for each and, last, `ratio: X` = typed read throughput / plain parse throughput
// (at least 1 means a typed read costs no more than parsing the text into a json::Value).

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/example_types.h"
#include "platform/json/reader.h"

namespace bench {

struct Item {
  std::string id;
  std::string title;
  std::uint32_t count = 0;
  double score = 0;
  bool done = false;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};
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

std::string make_doc(std::size_t target) {
  std::string s = "{\"items\":[";
  for (std::size_t i = 0; s.size() < target * 7 / 10; ++i) {
    if (i) s += ',';
    s += "{\"id\":\"item-" + std::to_string(i) + "\",\"title\":\"A title with some words in it, number " +
         std::to_string(i) + "\",\"count\":" + std::to_string(i * 7) + ",\"score\":" + std::to_string(i) +
         ".25,\"done\":" + (i % 2 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"note\":" +
         (i % 3 ? "null" : "\"a note\"") + "}";
  }
  s += "],\"figures\":[";
  for (std::size_t i = 0; s.size() < target * 9 / 10; ++i) {
    if (i) s += ',';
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

template <class F>
double mb_per_s(const std::string& text, F&& f) {
  using clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    auto t0 = clock::now();
    int n = 0;
    do {
      f();
      ++n;
    } while (clock::now() - t0 < std::chrono::milliseconds(150));
    double secs = std::chrono::duration<double>(clock::now() - t0).count() / n;
    if (secs < best) best = secs;
  }
  return static_cast<double>(text.size()) / best / 1e6;
}

}  // namespace bench

int main() {
  std::string text = bench::make_doc(1 << 20);
  double parse = bench::mb_per_s(text, [&] {
    qv::json::Value v = qv::json::parse(text).value();
    if (v.is_null()) std::abort();
  });
  double typed = bench::mb_per_s(text, [&] {
    bench::Doc d;
    if (!qv::codec::from_text(text, d)) std::abort();
  });
  qv::json::Value parsed = qv::json::parse(text).value();
  double from_value = bench::mb_per_s(text, [&] {
    bench::Doc d;
    if (!qv::codec::from_value(parsed, d)) std::abort();
  });
  bench::Doc doc;
  if (!qv::codec::from_text(text, doc)) std::abort();
  double write = bench::mb_per_s(text, [&] {
    std::string out = qv::codec::to_text(doc);
    if (out.empty()) std::abort();
  });
  std::printf("document: %zu bytes\n", text.size());
  std::printf("json::parse (text -> Value):        %8.1f MB/s\n", parse);
  std::printf("codec::from_text (text -> record):  %8.1f MB/s\n", typed);
  std::printf("codec::from_value (Value -> record): %8.1f MB/s\n", from_value);
  std::printf("codec::to_text (record -> text):    %8.1f MB/s\n", write);
  std::printf("ratio: %.2f\n", typed / parse);
  return 0;
}
