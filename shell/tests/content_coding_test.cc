#include "shell/content_coding.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(ContentCoding, BrotliTakenOnlyWhenTheHeaderAcceptsIt) {
  struct Case {
    const char* header;
    bool br;
  };
  const Case cases[] = {
      {"br", true},
      {"gzip, deflate, br, zstd", true},  // what browsers send
      {"BR", true},
      {" gzip ;q=1.0 , br ; q=0.5", true},
      {"br;Q=0.001", true},
      {"*", true},
      {"gzip, *;q=0.1", true},
      {"", false},
      {"identity", false},
      {"gzip, deflate", false},
      {"br;q=0", false},
      {"br;q=0.000", false},
      {"br;q=0, *", false},  // refused by name wins over the wildcard
      {"*, br;q=0", false},
      {"*;q=0", false},
      {"brotli", false},
      {"xbr, br2", false},
      {"br;q=2", false},      // a weight that does not read refuses
      {"br;q=0.5x", false},
      {"br;level=5", false},
      {"br;q=", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_brotli(std::string_view(c.header)), c.br) << '"' << c.header << '"';
  EXPECT_FALSE(accepts_brotli(std::nullopt));
}

}  // namespace
}  // namespace qv::shell
