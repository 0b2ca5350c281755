// bench_publish: one publication of an app definition of about 1 MiB (a stack of 9,000 text blocks)
// that names 20 SVG assets uploaded with it, on a database file in a temporary folder: the upload
// check, the asset checks and registration, the version row and the read-back in one transaction.
// Each round changes the app's name, so every publication adds a version. The peer is a plain parse
// of the same definition text into a JSON value.
//
//   bench_publish [--repeat N]
//
// The last line is "ratio: X" with X = median plain parse / median publication (higher is better).
// A publication that fails ends the run with exit status 1 and no ratio.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/utilities.h"
#include "platform/json/reader.h"
#include "platform/text/base64.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string base64(std::string_view bytes) { return qv::text::base64_encode(bytes); }

std::string definition(int round) {
  std::string s = R"({"id":"bench","name":"Bench )" + std::to_string(round) +
                  R"(","requires":{"blocks":40,"modules":{"assets":1}},"assets":[)";
  for (int i = 0; i < 20; ++i) s += (i ? "," : "") + (R"({"id":"a)" + std::to_string(i) + R"(","version":1})");
  s += R"(],"ui":{"type":"stack","direction":"column","children":[)";
  for (int i = 0; i < 9000; ++i) {
    s += (i ? "," : "") + (R"({"type":"text","value":"line )" + std::to_string(i) + " " + std::string(80, 'x') + "\"}");
  }
  return s + "]}}";
}

std::vector<qv::decl::AssetUpload> uploads() {
  std::vector<qv::decl::AssetUpload> out;
  for (int i = 0; i < 20; ++i) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)";
    for (int r = 0; r < 40; ++r) {
      svg += R"(<rect x=")" + std::to_string(r) + R"(" y=")" + std::to_string(i) + R"(" width="3" height="3" fill="#)" +
             std::to_string(100000 + r * 7 + i) + R"("/>)";
    }
    svg += "</svg>";
    out.push_back({"a" + std::to_string(i), 1, qv::decl::AssetFormat::Svg, qv::orch::sha256_hex(svg), "bench",
                   "CC0", base64(svg)});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
  }
  char folder_template[] = "/tmp/bench_publish_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  auto state = qv::orch::open_orchestrator_state(fs::path(folder) / "local-orchestrator.db", "bench-token");
  if (!state) qv::bench::fail("open: %s", state.error().c_str());
  const std::vector<qv::decl::AssetUpload> assets = uploads();
  std::vector<std::string> texts;
  for (int r = 0; r <= repeat; ++r) texts.push_back(definition(r));
  std::printf("definition: %zu bytes, 20 assets of %zu bytes each (Base64)\n", texts[0].size(),
              assets[0].data_base64.size());

  // Round 0 creates the app and registers the assets; it is not timed.
  std::vector<double> publish_ms;
  for (int r = 0; r <= repeat; ++r) {
    qv::apps::PublishRequest request;
    request.definition_text = texts[r];
    request.created_by = "agent";
    request.asset_uploads = assets;
    const auto t = Clock::now();
    auto published = qv::apps::publish_app(**state, request);
    const double ms = ms_since(t);
    if (!published) qv::bench::fail("publish failed: %s", published.error().message.c_str());
    qv::bench::require(published->app.app.current_version == static_cast<std::uint32_t>(r + 1),
                       "publish %d gave version %u", r, published->app.app.current_version);
    if (r > 0) publish_ms.push_back(ms);
  }
  std::vector<double> parse_ms;
  for (int r = 0; r <= repeat; ++r) {
    const auto t = Clock::now();
    auto parsed = qv::json::parse(texts[r]);
    const double ms = ms_since(t);
    qv::bench::require(parsed.ok(), "the definition text does not parse");
    if (r > 0) parse_ms.push_back(ms);
  }
  fs::remove_all(folder);
  const qv::bench::Timing publish = qv::bench::summarize(publish_ms);
  const qv::bench::Timing parse = qv::bench::summarize(parse_ms);
  std::printf("publish (check, 20 assets, version, read-back): median %.3f ms, best %.3f ms per publication\n",
              publish.median, publish.best);
  std::printf("plain parse of the definition:                  median %.3f ms, best %.3f ms per parse\n",
              parse.median, parse.best);
  qv::bench::print_no_outside_peer("our plain parse's time over our whole publication's");
  qv::bench::print_ratio(qv::bench::speedup(parse.median, publish.median));
  return 0;
}
