// Blocked extensions of attached files, safe attachment names and the server named for a media address.

#include <gtest/gtest.h>

#include "core/data_runtime/attachment_names.h"

namespace qv::runtime {
namespace {

TEST(AttachmentNames, BlockedExtensionsSafeNamesAndServerLabels) {
  // Only what follows the last dot counts, in any case: setup.EXE and a.b.Js are blocked, while
  // exe without a dot is not.
  struct Blocked {
    const char* name;
    bool blocked;
  } blocked[] = {
      {"report.PDF", false}, {"exe", false},         {"name.", false},         {"setup.EXE", true},
      {"a.b.Js", true},      {"archive.tar.sh", true}, {"x.applescript", true}, {"x.sh1", false},
      {"x.abcdefghijklmnop", false},  // 16 bytes
  };
  for (const auto& c : blocked) EXPECT_EQ(has_blocked_extension(c.name), c.blocked) << c.name;

  // Each forbidden or control character becomes one underscore, also U+0085 with its two bytes.
  // Trailing dots and spaces are cut, leading ones stay, and a name with nothing left gets the
  // fixed Korean one.
  struct Name {
    std::string in, out;
  } names[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"notes. . ", "notes"},
      {"...", "첨부"},
      {"", "첨부"},
      {" .hidden", " .hidden"},
      {"a<b>c\"d/e\\f|g*h", "a_b_c_d_e_f_g_h"},
      {std::string("tab\there\x7f") + "\xc2\x85" + "end", "tab_here__end"},
      {"한글 이름.md", "한글 이름.md"},
  };
  for (const auto& c : names) EXPECT_EQ(attachment_file_name(c.in), c.out) << c.in;

  // The label is the host in lower case without its port; an address without a host gets a fixed
  // text.
  EXPECT_EQ(media_server_label("https://Media.Example.com:8443/a.png"), "media.example.com");
  EXPECT_EQ(media_server_label("data:image/png;base64,AAAA"), "알 수 없는 서버");
  EXPECT_EQ(media_server_label("not a url"), "알 수 없는 서버");
}

}  // namespace
}  // namespace qv::runtime
