// bench_conversations: 10,000 events of a thread's event stream from the fake conversation provider,
// through qv-core (the stream reader, the event filter, the page event written as a line) to its event
// output, against curl reading the same kind of stream from the same provider. Each run asks the
// provider for one burst of 10,000 events on an open stream and waits until all of them came out.
// Last line: ratio = our events per second over curl's.
//   bench_conversations [QV_CORE FAKE_PROVIDER]   (both default to the ones of this build)
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/harness/harness.h"
#include "core/conversations/testing/conversation_rig.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;
using namespace qv::conv::testing;

constexpr std::size_t kEvents = 10000;
constexpr const char* kToken = "bench-token";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: bench_conversations [QV_CORE FAKE_PROVIDER]\n");
    return 2;
  }
  const std::string qv_core = argc == 3 ? argv[1] : QV_CORE_DEFAULT;
  const std::string script = argc == 3 ? argv[2] : QV_FAKE_PROVIDER_DEFAULT;
  qv::test_support::TempDir tmp("qv-bench-conv");
  const fs::path data = tmp.path / "data";
  FakeProvider provider(tmp.path, script, kToken);
  qv::bench::require(provider.port() > 0, "the fake provider did not start");
  write_login(data, kToken);
  Child core({qv_core, "--data-dir", data.string()});
  std::string failure;
  auto window = set_up_window(core, data, provider.url(), failure);
  qv::bench::require(window.has_value(), "set-up: %s", failure.c_str());

  // Two threads the provider streams in bursts: one for the core's window, one for curl.
  const Value ours = provider.control("thread", Value::object({{"namespace", Value("x")}, {"key", Value("k1")}}));
  const Value theirs = provider.control("thread", Value::object({{"namespace", Value("x")}, {"key", Value("k2")}}));
  const std::string our_thread(ours.at("id").as_string()), their_thread(theirs.at("id").as_string());
  auto attached = ask(core, R"({"op":"conversation.attach","window_id":")" + *window + R"(","thread_id":")" +
                                our_thread + R"("})",
                      "conversation.attach");
  qv::bench::require(attached && attached->contains("reply"), "attach: %s", text_of(attached).c_str());
  qv::bench::require(core.count_raw("conversation.update", 1, std::chrono::seconds(10)) == 1,
                     "the core's stream did not open");

  Child curl({"curl", "-sN", "-H", std::string("Authorization: Bearer ") + kToken,
              provider.url() + "/agent/threads/" + their_thread + "/events"},
             without_input());
  qv::bench::require(curl.count_raw("data:", 1, std::chrono::seconds(10)) == 1, "curl's stream did not open");

  const Value burst_ours = Value::object({{"thread", Value(our_thread)}, {"count", Value(kEvents)}});
  const Value burst_theirs = Value::object({{"thread", Value(their_thread)}, {"count", Value(kEvents)}});
  bool complete = true;
  auto timings = qv::bench::measure(
      {{"qv-core",
        [&] {
          provider.control("burst", burst_ours);
          const std::size_t n = core.count_raw("conversation.update", kEvents, std::chrono::seconds(60));
          complete = complete && n == kEvents;
          return n;
        }},
       {"curl",
        [&] {
          provider.control("burst", burst_theirs);
          const std::size_t n = curl.count_raw("data:", kEvents, std::chrono::seconds(60));
          complete = complete && n == kEvents;
          return n;
        }}},
      qv::bench::Rounds{7, 0.0});
  qv::bench::require(complete, "a burst did not arrive whole");
  const double our_rate = kEvents / timings[0].median, their_rate = kEvents / timings[1].median;
  std::printf("qv-core: %.0f events/s (median %.1f ms)\n", our_rate, timings[0].median * 1000);
  std::printf("curl:    %.0f events/s (median %.1f ms)\n", their_rate, timings[1].median * 1000);
  qv::bench::print_ratio(our_rate / their_rate);
  return 0;
}
