// Reading a hosted page for window control through the page helper's scripts: each line of the input
// is the JSON text one evaluation in the page answers, in turn (a page whose answers run out fails
// its later calls). Whatever the answers, a read and a click on its first element answer without a
// crash; a read's text stays within its limit and names every element it hands out by its number.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/web_control/script_channel.h"
#include "core/web_control/web_control.h"

namespace {

void check_read(const qv::web_control::WebControlState& state, const std::string& text) {
  if (text.size() > 16383) {
    std::fprintf(stderr, "a read's text grew past its limit: %zu bytes\n", text.size());
    std::abort();
  }
  for (const auto& [number, ref] : state.refs) {
    if (ref.number != number || text.find("[" + std::to_string(number) + "] ") == std::string::npos) {
      std::fprintf(stderr, "element %u is not in the read's text\n", number);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> answers;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    answers.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::size_t next = 0;
  qv::web_control::ScriptNodeIds ids;
  qv::web_control::ScriptDevTools page(
      [&](const std::string&) -> qv::Result<std::string, std::string> {
        if (next >= answers.size()) return qv::Err(std::string("the page is gone"));
        return answers[next++];
      },
      &ids);
  qv::web_control::WebControlState state;
  const qv::web_control::WebView view{page, "w1", [] { return false; }, nullptr};
  auto read = qv::web_control::web_control_run(view, state, qv::decl::WindowControlOperation{qv::decl::ReadWindowOperation{}});
  if (const auto* ok = std::get_if<qv::decl::WindowControlOk>(&read)) {
    check_read(state, ok->value.after.text);
    if (!state.refs.empty()) {
      qv::decl::ActWindowOperation act;
      act.view_id = state.view_id;
      act.action = qv::decl::WindowAction(qv::decl::ClickWindowAction{state.refs.begin()->first, std::nullopt});
      auto acted = qv::web_control::web_control_run(view, state, qv::decl::WindowControlOperation{act});
      if (const auto* done = std::get_if<qv::decl::WindowControlOk>(&acted)) check_read(state, done->value.after.text);
    }
  }
  return 0;
}
