// bench_json: parse (text -> value) and write (value -> compact text) throughput of qv::json side by side
// with RapidJSON (DOM parse, Writer), simdjson (DOM parse) and nlohmann-json, on three generated documents.
// The last line is "ratio: X", X = our parse throughput / RapidJSON's on the ~1 MiB app-definition document.
//
// `bench_json count DOC OP WHO N` (DOC small|app|numbers, OP parse|write, WHO ours|rapidjson) runs one
// operation N times untimed inside `counted_runs`, for instruction counts that do not depend on machine load:
//   valgrind --tool=callgrind --toggle-collect='*counted_runs*' bench_json count numbers parse ours 5
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "bench/json/peers.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using qv::json::Value;

// ---- documents ----

const char* const kWords[] = {"설정",  "저장",    "열기",   "title", "status", "알림",   "label", "value",
                              "목록",  "items",   "button", "검색",  "필터",   "date",   "name",  "사용자",
                              "width", "height",  "color",  "표시",  "hidden", "공유",   "편집",  "삭제"};

// Draws n words, repeats allowed, joined by single spaces; 0 gives an empty string. The table
// mixes Korean and ASCII, so the documents hold multi-byte UTF-8. Each word costs one draw from
// rng, so a different n changes everything generated after it.
std::string words(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  return s;
}

// Builds a random tree of nodes by recursion. Every draw comes from the shared rng in a fixed
// order, so adding, removing or moving one changes all later content for the same seed, and
// figures taken before and after are no longer for the same document.
Value block(std::mt19937& rng, int depth) {
  static const char* const kTypes[] = {"text", "button", "input", "image", "list", "table", "badge", "toggle"};
  static const char* const kContainers[] = {"column", "row", "section", "tabs", "card"};
  Value b = Value::object();
  // Two in three nodes are containers down to depth 5. At depth 6 the test fails without a draw
  // and the node is a leaf, which ends the recursion.
  bool container = depth < 6 && rng() % 3 != 0;
  b.set("type", container ? kContainers[rng() % 5] : kTypes[rng() % 8]);
  b.set("id", "blk_" + std::to_string(rng() % 100000));
  if (container) {
    if (rng() % 2) b.set("title", Value::object({{"state", "page." + words(rng, 1)}}));
    b.set("gap", static_cast<int>(rng() % 24));
    Value children = Value::array();
    // 2 to 5 children, so a container is never empty.
    int n = 2 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) children.push_back(block(rng, depth + 1));
    b.set("children", std::move(children));
  } else {
    b.set("label", words(rng, 1 + static_cast<int>(rng() % 5)));
    b.set("value", Value::object({{"expr", "$sum(items[active = true].price) * 1.1"}}));
    b.set("visible", rng() % 2 == 0);
    if (rng() % 2) {
      b.set("on_click", Value::array({Value::object({{"set_state", "selected"}, {"value", Value::object({{"state", "row.id"}})}}),
                                      Value::object({{"shell.open", Value::object({{"url", "https://example.invalid/a?b=c"}})}})}));
    }
    // Eighths are exact in binary and need at most three decimals: 999 / 8.0 is 124.875.
    if (rng() % 3 == 0) b.set("width", static_cast<double>(rng() % 1000) / 8.0);
    if (rng() % 4 == 0) b.set("style", Value::object({{"color", "#a0b0c0"}, {"weight", 600}, {"italic", false}}));
  }
  return b;
}

// Adds windows until the compact text has at least target bytes, so the result can pass the target
// by part of the last window. The fixed seed yields the same document in every run, which keeps
// figures comparable.
std::string app_definition(size_t target) {
  std::mt19937 rng(1);
  Value app = Value::object({{"name", "벤치마크 앱"}, {"version", 3}, {"single_window", false}});
  Value state = Value::object();
  for (int i = 0; i < 50; ++i) state.set("s" + std::to_string(i), Value::object({{"default", words(rng, 2)}, {"n", i}}));
  app.set("state", std::move(state));
  Value windows = Value::array();
  app.set("windows", Value::array());
  std::string text;
  for (;;) {
    windows.push_back(Value::object({{"title", words(rng, 3)}, {"body", block(rng, 0)}}));
    // Passed without std::move because later passes go on adding to windows. The whole document is
    // written again each time, so the size test sees the exact text that is returned.
    app.set("windows", windows);
    text = qv::json::to_string(app);
    if (text.size() >= target) return text;
  }
}

// Builds a short document of 40 flat items from its own seed, so changes to the other generators
// leave it alone.
std::string small_document() {
  std::mt19937 rng(2);
  Value v = Value::object({{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"revision", 42}, {"open", true}});
  Value items = Value::array();
  for (int i = 0; i < 40; ++i) {
    items.push_back(Value::object({{"key", "item-" + std::to_string(i)},
                                   {"label", words(rng, 3)},
                                   {"price", static_cast<double>(rng() % 100000) / 100.0},
                                   {"count", static_cast<int>(rng() % 50)},
                                   {"tags", Value::array({words(rng, 1), words(rng, 1)})}}));
  }
  v.set("items", std::move(items));
  return qv::json::to_string(v);
}

// Joins separately written rows by hand, so the length is known after each row without writing the
// whole document again. The text ends at or a little past target, by part of a row and the closing
// brackets; a target of 0 gives an empty series.
std::string number_document(size_t target) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> coord(-180.0, 180.0);
  std::string text = "{\"series\":[";
  bool first = true;
  while (text.size() < target) {
    if (!first) text += ',';
    first = false;
    // Each row mixes number shapes: two full-precision doubles, a signed integer from -1000000 to
    // 999999, an unsigned one of up to 44 bits, which exceeds 32-bit range, and a double no larger
    // than about 1.8e-7 in size.
    Value p = Value::array({coord(rng), coord(rng), static_cast<int64_t>(rng() % 2000000) - 1000000,
                            static_cast<uint64_t>(rng() >> 20), coord(rng) * 1e-9});
    text += qv::json::to_string(p);
  }
  text += "]}";
  return text;
}

// ---- timing ----

volatile size_t g_sink;

// Each contender's median throughput in MB/s over interleaved rounds (the shared harness).
std::vector<double> measure(size_t bytes, const std::vector<std::function<size_t()>>& fns) {
  std::vector<qv::bench::Run> runs;
  // Names stay empty because the caller matches results to contenders by position.
  for (const auto& fn : fns) runs.push_back({"", fn});
  std::vector<double> mb_s;
  // Megabytes are 10^6 bytes: 1048576 bytes at a median of 0.002 s give about 524 MB/s.
  for (const qv::bench::Timing& t : qv::bench::measure(runs, {12, 0.02})) mb_s.push_back(bytes / t.median / 1e6);
  return mb_s;
}

// Our parse throughput and RapidJSON's.
std::pair<double, double> run(const std::string& name, const std::string& text) {
  std::printf("%s document: %zu bytes\n", name.c_str(), text.size());

  qv::bench::peers::SimdjsonParser sp(text);
  // The order fixes what the indices below mean: 0 ours, 1 RapidJSON, 2 simdjson, 3 nlohmann. Each
  // lambda returns a number taken from its work, which the harness adds to its sink.
  std::vector<double> parse = measure(text.size(), {[&] { return qv::json::parse(text).value().size(); },
                                                    [&] { return qv::bench::peers::rapidjson_parse(text); },
                                                    [&] { return sp.parse(); },
                                                    [&] { return qv::bench::peers::nlohmann_parse(text); }});

  // The trees are built once, outside the timing, so the write runs measure output alone.
  Value ours = qv::json::parse(text).value();
  qv::bench::peers::RapidjsonDocument rd(text);
  qv::bench::peers::NlohmannDocument nj(text);
  // Compares the number of top-level members, and exits before any ratio is printed if they
  // differ.
  qv::bench::require(ours.is_object() && rd.is_object() && ours.size() == rd.members() && ours.size() == nj.size(),
                     "%s: the parsers disagree on the document's members", name.c_str());
  // Compares values rather than text, so another spelling of the same number would still pass.
  qv::bench::require(qv::json::parse(qv::json::to_string(ours)).value() == ours, "%s: our written text reads back different",
                     name.c_str());
  std::string out;
  // Throughput is taken over the input's size for all three writers, so a longer output earns no
  // credit. Index 2 is nlohmann here, as simdjson has no entry.
  std::vector<double> write = measure(text.size(), {[&] {
                                                      // The string is reused between runs, so once it has
                                                      // grown, later runs normally write into memory it
                                                      // already holds.
                                                      out.clear();
                                                      qv::json::write(out, ours);
                                                      return out.size();
                                                    },
                                                    [&] { return rd.write(); },
                                                    [&] { return nj.dump(); }});

  std::printf("  parse MB/s: ours %7.1f | rapidjson %7.1f (ours/peer %.2f) | simdjson %7.1f (%.2f) | nlohmann %7.1f (%.2f)\n",
              parse[0], parse[1], parse[0] / parse[1], parse[2], parse[0] / parse[2], parse[3], parse[0] / parse[3]);
  std::printf("  write MB/s: ours %7.1f | rapidjson %7.1f (ours/peer %.2f) | nlohmann %7.1f (%.2f)\n", write[0],
              write[1], write[0] / write[1], write[2], write[0] / write[2]);
  return {parse[0], parse[1]};
}

// Prepares the text, the parsed trees and the buffer before counted_runs(), so a profiler that
// collects only inside that function sees the chosen operation alone. The lambdas refer to these
// locals and are valid only during this call. An operation and library pair without a branch
// prints the usage and returns 2.
int count_mode(const std::string& doc, const std::string& op, const std::string& who, int n) {
  std::string text = doc == "small" ? small_document() : doc == "app" ? app_definition(1 << 20) : number_document(1 << 20);
  Value ours = qv::json::parse(text).value();
  qv::bench::peers::RapidjsonDocument rd(text);
  std::string out;
  std::function<size_t()> fn;
  if (op == "parse" && who == "ours") {
    fn = [&] { return qv::json::parse(text).value().size(); };
  } else if (op == "parse" && who == "rapidjson") {
    fn = [&] { return qv::bench::peers::rapidjson_parse(text); };
  } else if (op == "write" && who == "ours") {
    fn = [&] {
      out.clear();
      qv::json::write(out, ours);
      return out.size();
    };
  } else if (op == "write" && who == "rapidjson") {
    fn = [&] { return rd.write(); };
  } else {
    std::fprintf(stderr, "usage: bench_json count small|app|numbers parse|write ours|rapidjson N\n");
    return 2;
  }
  fn();  // warm: caches and free lists filled as in the timed runs
  // Storing the sum in a volatile keeps the counted work from being dropped as unused.
  g_sink = qv::bench::counted_runs(fn, n);
  std::printf("%s %s %s: %d runs over %zu bytes\n", doc.c_str(), op.c_str(), who.c_str(), n, text.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Count mode needs exactly five arguments; any other number of them runs the full comparison.
  if (argc == 6 && std::string(argv[1]) == "count") return count_mode(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  std::string small = small_document();
  std::string app = app_definition(1 << 20);
  std::string numbers = number_document(1 << 20);
  run("small", small);
  auto [ours, rapid] = run("app-definition", app);
  run("number-heavy", numbers);
  qv::bench::print_ratio(ours / rapid);
  return 0;
}
