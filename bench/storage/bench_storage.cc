// bench_storage: storage writes through the server's write path (lock, transaction, load of the
// current item, canonical JSON revision, bucket and item statements, commit) against Python's
// sqlite3 module running the same statements with the same pragmas on the same values.
//
// usage: bench_storage [--writes N]
// Prints both timings per workload; the last line is "ratio: X", X = our writes per second /
// Python's, for the server's own settings (write-ahead log, foreign keys, synchronous FULL).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

json::Value make_value(std::mt19937& rng, int i) {
  json::Value v = json::Value::object();
  v.set("title", "note " + std::to_string(i));
  v.set("zeta", static_cast<std::int64_t>(rng() % 100000));
  v.set("done", (rng() & 1) != 0);
  json::Value tags = json::Value::array();
  for (int k = 0; k < 5; ++k) tags.push_back("tag-" + std::to_string(rng() % 50));
  v.set("tags", std::move(tags));
  json::Value nested = json::Value::object();
  nested.set("y", 1.5 + static_cast<double>(rng() % 1000) / 8);
  nested.set("b", std::string(40 + rng() % 200, 'x'));
  nested.set("a", "한글 텍스트 " + std::to_string(i));
  v.set("meta", std::move(nested));
  return v;
}

std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) return {};
  }
  return out;
}

// Seconds for our writes, or a negative number on failure.
double ours(const fs::path& file, const std::vector<json::Value>& values, const std::string& synchronous,
            std::string& account, std::string& bucket) {
  auto state = orch::open_orchestrator_state(file, "bench");
  if (!state) {
    std::fprintf(stderr, "open: %s\n", state.error().c_str());
    return -1;
  }
  {
    auto db = orch::lock_database(**state);
    (void)sql::execute_batch(**db, "PRAGMA synchronous=" + synchronous);
    account = *sql::query_row(**db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
  }
  bucket = storage::storage_bucket_id(account, "notes");
  const std::size_t keys = values.size() / 2;
  std::vector<std::optional<std::string>> revisions(keys);
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t k = i % keys;
    storage::StorageTarget target{account, "notes", bucket, "k/" + std::to_string(k), std::nullopt,
                                  storage::StorageKind::Json};
    auto db = orch::lock_database(**state);
    auto tx = sql::Transaction::begin(**db);
    if (!tx) return -1;
    auto put = storage::put_storage_item(**db, target, values[i], revisions[k]);
    if (!put || !tx->commit()) {
      std::fprintf(stderr, "write %zu failed\n", i);
      return -1;
    }
    revisions[k] = std::move(put).value();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t writes = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--writes") writes = std::stoul(argv[i + 1]);
  }
  writes -= writes % 2;
  std::mt19937 rng(7);
  std::vector<json::Value> values;
  for (std::size_t i = 0; i < writes; ++i) values.push_back(make_value(rng, static_cast<int>(i)));

  const fs::path dir = fs::temp_directory_path() / ("qv-bench-storage-" + std::to_string(getpid()));
  fs::create_directories(dir);
  double last_ratio = 0;
  // Each side runs three times, alternating, on fresh files; the fastest run of each counts, so that a
  // change of the machine's load during the run does not favour one side.
  for (const std::string synchronous : {"OFF", "FULL"}) {
    double best_ours = -1, best_python = -1;
    for (int pass = 0; pass < 3; ++pass) {
      const std::string tag = synchronous + "-" + std::to_string(pass);
      std::string account, bucket;
      const double t_ours = ours(dir / ("ours-" + tag) / "local-orchestrator.db", values, synchronous, account, bucket);
      json::Value work = json::Value::object();
      work.set("account", account);
      work.set("app", "notes");
      work.set("bucket", bucket);
      json::Value list = json::Value::array();
      for (const auto& v : values) list.push_back(v);
      work.set("values", std::move(list));
      const fs::path work_file = dir / "values.json";
      if (FILE* f = std::fopen(work_file.c_str(), "w")) {
        std::string text = json::to_string(work);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
      const std::string out = run_command("python3 '" QV_BENCH_DIR "/bench_storage.py' '" +
                                          (dir / ("python-" + tag + ".db")).string() + "' '" + work_file.string() +
                                          "' " + synchronous);
      const double t_python = out.empty() ? -1 : std::stod(out);
      if (t_ours > 0 && (best_ours < 0 || t_ours < best_ours)) best_ours = t_ours;
      if (t_python > 0 && (best_python < 0 || t_python < best_python)) best_python = t_python;
    }
    const double ours_rate = best_ours > 0 ? writes / best_ours : 0;
    const double python_rate = best_python > 0 ? writes / best_python : 0;
    last_ratio = python_rate > 0 ? ours_rate / python_rate : 0;
    std::printf("synchronous=%-4s writes=%zu  ours: %.3f s (%.0f/s)  python sqlite3: %.3f s (%.0f/s)  ratio %.2f\n",
                synchronous.c_str(), writes, best_ours, ours_rate, best_python, python_rate, last_ratio);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  qv::bench::print_ratio(last_ratio);
  return 0;
}
