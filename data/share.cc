/*
 * Builds the text block that reports shared windows and removes such a block from a message. Each
 * window is compared with its entry in the previous context and becomes one part, and the sorted
 * parts are joined between the tags. The caller has to pass the returned context to the next
 * build, or changes are measured against the wrong state. Removal recognises a block by the exact
 * header that building writes.
 */
#include "data/share.h"

#include <algorithm>

#include "platform/diff/line_diff.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::data {

// Removal compares this text byte for byte, so after a change of wording, blocks written with the
// old one stay in their messages.
const std::string_view kShareExplanation =
    "디렉터가 quorvellanta 쉘에서 「같이 보기」로 켠 창에 지금 보이는 내용입니다. 쉘이 디렉터의 말 뒤에 "
    "붙였고 디렉터가 쓴 글이 아닙니다. 지난번 말 뒤로 달라진 것만 담았습니다. 지금 모습 전체는 MCP "
    "get_shared_view로 읽을 수 있습니다. 이미지나 웹 화면이 보이는 창은 모습이 바뀌었을 때 「같이 보기 - 앱 "
    "이름.png」 첨부로 함께 옵니다.";

namespace {

// The first 8 bytes, or the whole id when it is shorter or the cut would split a character.
std::string_view short_id(std::string_view id) {
  if (id.size() <= 8) return id;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would split that
  // character.
  if ((static_cast<unsigned char>(id[8]) & 0xC0) == 0x80) return id;
  return id.substr(0, 8);
}

// The title and id serve as sort keys; the text already contains its heading.
struct Part {
  std::string title;
  std::string window_id;
  std::string text;
};

std::string heading(std::string_view title, std::string_view id, std::string_view label) {
  std::string out = "## ";
  out += title;
  out += " (창 ";
  out += short_id(id);
  out += "): ";
  out += label;
  return out;
}


}  // namespace

SharedViewChange shared_view_change(std::string_view previous, std::string_view current) {
  if (previous == current) return {};
  std::string diff = qv::diff::unified_diff(previous, current, 1);
  // A diff is used only while it is no longer than the full text: 30 bytes against 30 gives the
  // diff, 40 against 30 the whole text.
  if (diff.size() <= current.size()) return {SharedViewChange::Kind::kDiff, std::move(diff)};
  return {SharedViewChange::Kind::kWhole, std::string(current)};
}

std::optional<SharedViewBlock> build_shared_view_text(const std::vector<SharedViewWindow>& windows,
                                                      const SharedViewContext& previous) {
  // When the last window is unshared, one more block reports the end. Its context is empty, so the
  // next call with no windows returns nothing.
  if (windows.empty() && previous.empty()) return std::nullopt;
  SharedViewBlock block;
  std::vector<Part> parts;
  for (const SharedViewWindow& w : windows) {
    block.context[w.window_id] = SharedViewEntry{w.title, w.view_text};
    Part part{w.title, w.window_id, {}};
    auto before = previous.find(w.window_id);
    if (before == previous.end()) {
      part.text = heading(w.title, w.window_id, "새로 같이 봄") + "\n" + w.view_text;
    } else {
      // Only the view text is compared. A new title alone still counts as unchanged but appears in
      // the heading.
      SharedViewChange change = shared_view_change(before->second.view_text, w.view_text);
      switch (change.kind) {
        case SharedViewChange::Kind::kUnchanged:
          part.text = heading(w.title, w.window_id, "그대로");
          break;
        case SharedViewChange::Kind::kDiff:
          part.text = heading(w.title, w.window_id, "바뀜") + "\n" + change.text;
          break;
        case SharedViewChange::Kind::kWhole:
          part.text = heading(w.title, w.window_id, "바뀜(전체)") + "\n" + change.text;
          break;
      }
    }
    parts.push_back(std::move(part));
  }
  for (const auto& [id, entry] : previous) {
    // Relies on the loop above having entered every current window; what remains was shared before
    // and is no longer.
    if (block.context.contains(id)) continue;
    parts.push_back(Part{entry.title, id, heading(entry.title, id, "같이 보기 끝")});
  }
  // Makes the order independent of how the windows were passed in, with the id deciding between
  // equal titles.
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    if (a.title != b.title) return a.title < b.title;
    return a.window_id < b.window_id;
  });
  std::string& out = block.text;
  out += kShareOpenTag;
  out += "\n";
  out += kShareExplanation;
  out += "\n\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += parts[i].text;
  }
  out += "\n";
  out += kShareCloseTag;
  return block;
}

std::string strip_shared_view_text(std::string_view message) {
  const size_t close = message.rfind(kShareCloseTag);
  if (close == std::string_view::npos) return std::string(message);
  const std::string_view after = message.substr(close + kShareCloseTag.size());
  // Anything but white space after the closing tag means the block is not at the end, and the
  // message stays whole.
  if (text::utf8_fault(after) || !text::trim_unicode_white_space(after).empty()) return std::string(message);
  const size_t open = message.substr(0, close).rfind(kShareOpenTag);
  if (open == std::string_view::npos) return std::string(message);
  // The opening tag must start the message or a line.
  if (open != 0 && message[open - 1] != '\n') return std::string(message);
  // Must repeat the beginning written by the build function exactly, including the blank line.
  std::string header(kShareOpenTag);
  header += "\n";
  header += kShareExplanation;
  header += "\n\n";
  const std::string_view inside = message.substr(open, close - open);
  if (!inside.starts_with(header)) return std::string(message);
  return std::string(text::trim_unicode_white_space_end(message.substr(0, open)));
}

}  // namespace qv::data
