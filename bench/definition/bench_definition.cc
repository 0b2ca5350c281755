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
// line is "ratio: X", X = best upload time / best parse time on the 1 MiB definition.
//
// `bench_definition count SIZE OP N` (SIZE 100k|1m, OP parse|upload|value|text|write|check) runs one
// operation N times untimed inside `counted_runs`, for instruction counts independent of load:
//   valgrind --tool=callgrind --toggle-collect='*counted_runs*' bench_definition count 1m upload 3

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/testing/generated_definition.h"
#include "contract/error/core_error.h"
#include "contract/validation/load.h"
#include "platform/json/reader.h"

namespace {

std::size_t g_sink = 0;

struct Op {
  const char* name;
  const char* what;
  std::function<std::size_t()> run;
};

// Checks that the text loads on every path and that the written text reads back the same.
bool verify(const std::string& text, qv::def::AppDefinition& out) {
  qv::def::DefinitionResult result = qv::def::parse_app_definition(text);
  if (!result) {
    std::fprintf(stderr, "the generated definition does not load: %s\n", result.error().message.c_str());
    return false;
  }
  qv::def::AppDefinition from_text;
  if (auto r = qv::codec::from_text(text, from_text); !r) {
    std::fprintf(stderr, "typed read from text failed: %s\n", r.error().rendered().c_str());
    return false;
  }
  if (!(from_text == *result)) {
    std::fprintf(stderr, "typed read from text and from the value differ\n");
    return false;
  }
  std::string written = qv::codec::to_text(*result);
  qv::def::DefinitionResult again = qv::def::parse_app_definition(written);
  if (!again || !(*again == *result)) {
    std::fprintf(stderr, "the written definition does not read back the same\n");
    return false;
  }
  if (auto checked = qv::validation::load_app_definition(text); !checked) {
    std::fprintf(stderr, "the generated definition does not pass the whole check: %s\n",
                 qv::core_error_to_json(checked.error()).c_str());
    return false;
  }
  out = std::move(*result);
  return true;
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

// One contender's operation, run `n` times; kept out of line so that a profiler can count only this.
__attribute__((noinline)) std::size_t counted_runs(const std::function<std::size_t()>& fn, int n) {
  std::size_t sink = 0;
  for (int i = 0; i < n; ++i) sink += fn();
  return sink;
}

struct Timing {
  double best = 0;    // seconds per run
  double median = 0;  // seconds per run
};

// Interleaved rounds: each round runs every operation for one batch; the first round warms up and
// sizes the batches (about 20 ms each).
std::vector<Timing> measure(const std::vector<Op>& ops, int rounds) {
  using clock = std::chrono::steady_clock;
  std::vector<int> batch(ops.size(), 1);
  std::vector<std::vector<double>> samples(ops.size());
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < ops.size(); ++k) {
      auto t0 = clock::now();
      g_sink += counted_runs(ops[k].run, batch[k]);
      double secs = std::chrono::duration<double>(clock::now() - t0).count() / batch[k];
      if (round == 0) {
        batch[k] = std::max(1, static_cast<int>(0.02 / secs));
        continue;
      }
      samples[k].push_back(secs);
    }
  }
  std::vector<Timing> out;
  for (std::vector<double>& s : samples) {
    std::sort(s.begin(), s.end());
    out.push_back({s.front(), s[s.size() / 2]});
  }
  return out;
}

const std::size_t kSizes[] = {100 * 1000, 1 << 20};

int count_mode(const std::string& size, const std::string& op, int n) {
  std::string text = qv::def::testing::make_definition(size == "100k" ? kSizes[0] : kSizes[1]);
  qv::def::AppDefinition def;
  if ((size != "100k" && size != "1m") || !verify(text, def)) return 2;
  qv::json::Value parsed = qv::json::parse(text).value();
  for (const Op& o : make_ops(text, parsed, def)) {
    if (op == o.name) {
      g_sink = counted_runs(o.run, n);
      std::printf("%s %s x%d done (%zu)\n", size.c_str(), o.name, n, g_sink);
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
    qv::def::AppDefinition def;
    if (!verify(text, def)) return 1;
    qv::json::Value parsed = qv::json::parse(text).value();
    std::vector<Op> ops = make_ops(text, parsed, def);
    std::vector<Timing> t = measure(ops, 15);
    std::printf("definition of %zu bytes (%zu panels of blocks, %zu sources)\n", text.size(), def.streams.size(),
                def.sources.size());
    for (std::size_t k = 0; k < ops.size(); ++k) {
      std::printf("  %-34s best %9.3f ms  median %9.3f ms  %7.1f MB/s  (x%.2f of parse)\n", ops[k].what,
                  t[k].best * 1e3, t[k].median * 1e3, text.size() / t[k].best / 1e6, t[k].best / t[0].best);
    }
    ratio = t[1].best / t[0].best;
  }
  std::printf("ratio: %.2f\n", ratio);
  return g_sink == 0 ? 1 : 0;
}
