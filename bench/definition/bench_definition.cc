// App definition reading and writing, side by side in one run, on generated definitions of about
// 100 KB and 1 MiB:
//   parse    json::parse of the text (text -> Value)
//   upload   parse_app_definition (text -> Value -> removed-feature scans -> typed read -> input rules)
//   value    the typed read alone, from an already parsed Value
//   text     codec::from_text (typed read straight from the text, no Value built)
//   write    codec::to_text of the read definition (compact text)
//   check    load_app_definition (the whole upload check: reading, first-problem checks, the semantic
//            check and the edition gates)
// Rounds are interleaved (every operation once per round, after a warm-up round); each operation
// runs in batches of about 20 ms and the best and the median batch are printed per size. The last
// line is "ratio: X", X = median parse time / median time of the whole upload check on the 1 MiB
// definition (higher is better: 0.5 means the upload takes twice a plain parse). A definition that
// does not load, or whose written form does not read back the same, ends the run with exit status 1
// and no ratio.
//
// `bench_definition count SIZE OP N` (SIZE 100k|1m, OP parse|upload|value|text|write|check) runs one
// operation N times untimed inside `counted_runs`, for instruction counts independent of load:
//   valgrind --tool=callgrind --toggle-collect='*counted_runs*' bench_definition count 1m upload 3

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/testing/generated_definition.h"
#include "contract/error/core_error.h"
#include "contract/validation/load.h"
#include "platform/json/reader.h"

namespace {

using qv::bench::fail;
using qv::bench::Run;

struct Op {
  const char* name;
  const char* what;
  std::function<std::size_t()> run;
};

// Checks that the text loads on every path and that the written text reads back the same.
// Fails the run otherwise.
qv::def::AppDefinition verify(const std::string& text) {
  qv::def::DefinitionResult result = qv::def::parse_app_definition(text);
  if (!result) fail("the generated definition does not load: %s", result.error().message.c_str());
  qv::def::AppDefinition from_text;
  if (auto r = qv::codec::from_text(text, from_text); !r)
    fail("typed read from text failed: %s", r.error().rendered().c_str());
  if (!(from_text == *result)) fail("typed read from text and from the value differ");
  std::string written = qv::codec::to_text(*result);
  qv::def::DefinitionResult again = qv::def::parse_app_definition(written);
  if (!again || !(*again == *result)) fail("the written definition does not read back the same");
  auto checked = qv::validation::load_app_definition(text);
  if (!checked) fail("the generated definition does not pass the whole check: %s", qv::core_error_to_json(checked.error()).c_str());
  if (!(*checked == *result)) fail("the whole check and the upload read give different records");
  return std::move(*result);
}

std::vector<Op> make_ops(const std::string& text, const qv::json::Value& parsed, const qv::def::AppDefinition& def) {
  return {
      {"parse", "json::parse (text -> Value)", [&] { return qv::json::parse(text).value().size(); }},
      {"upload", "parse_app_definition (upload)",
       [&] {
         qv::def::DefinitionResult r = qv::def::parse_app_definition(text);
         if (!r) std::abort();
         return r->sources.size();
       }},
      {"value", "  typed read from a parsed Value",
       [&] {
         auto d = qv::def::deserialize_app_definition(parsed);
         if (!d) std::abort();
         return d->sources.size();
       }},
      {"text", "codec::from_text (text -> record)",
       [&] {
         qv::def::AppDefinition d;
         if (!qv::codec::from_text(text, d)) std::abort();
         return d.sources.size();
       }},
      {"write", "codec::to_text (record -> text)", [&] { return qv::codec::to_text(def).size(); }},
      {"check", "load_app_definition (whole check)",
       [&] {
         auto r = qv::validation::load_app_definition(text);
         if (!r) std::abort();
         return r->sources.size();
       }},
  };
}

const std::size_t kSizes[] = {100 * 1000, 1 << 20};

int count_mode(const std::string& size, const std::string& op, int n) {
  if (size != "100k" && size != "1m") return 2;
  std::string text = qv::def::testing::make_definition(size == "100k" ? kSizes[0] : kSizes[1]);
  const qv::def::AppDefinition def = verify(text);
  qv::json::Value parsed = qv::json::parse(text).value();
  for (const Op& o : make_ops(text, parsed, def)) {
    if (op == o.name) {
      const std::size_t sink = qv::bench::counted_runs(o.run, n);
      std::printf("%s %s x%d done (%zu)\n", size.c_str(), o.name, n, sink);
      return 0;
    }
  }
  std::fprintf(stderr, "usage: bench_definition count 100k|1m parse|upload|value|text|write|check N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "count") return count_mode(argv[2], argv[3], std::atoi(argv[4]));
  if (argc != 1) {
    std::fprintf(stderr, "usage: bench_definition [count 100k|1m parse|upload|value|text|write|check N]\n");
    return 2;
  }
  double ratio = 0;
  for (std::size_t size : kSizes) {
    std::string text = qv::def::testing::make_definition(size);
    const qv::def::AppDefinition def = verify(text);
    qv::json::Value parsed = qv::json::parse(text).value();
    std::vector<Op> ops = make_ops(text, parsed, def);
    std::vector<Run> runs;
    for (const Op& o : ops) runs.push_back({o.name, o.run});
    std::vector<qv::bench::Timing> t = qv::bench::measure(runs);
    std::printf("definition of %zu bytes (%zu panels of blocks, %zu sources)\n", text.size(), def.streams.size(),
                def.sources.size());
    for (std::size_t k = 0; k < ops.size(); ++k) {
      std::printf("  %-34s best %9.3f ms  median %9.3f ms  %7.1f MB/s  (x%.2f of parse)\n", ops[k].what,
                  t[k].best * 1e3, t[k].median * 1e3, text.size() / t[k].median / 1e6, t[k].median / t[0].median);
    }
    ratio = qv::bench::speedup(t[0].median, t[5].median);
  }
  qv::bench::print_no_outside_peer("our plain parse's time over our whole upload check's");
  qv::bench::print_ratio(ratio);
  return 0;
}
