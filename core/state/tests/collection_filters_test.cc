// List builders over the core's collections.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/state/collection_filters.h"

namespace qv::core {
namespace {

using Ids = std::vector<std::string>;

// Checks the list builders on small literal collections, comparing whole results so that order and
// repeats count as much as membership. Lookups, owner filters, ring reads and permission filters
// are each called directly, with no core or store behind them.
TEST(CollectionFilters, MapsAndTables) {
  const std::map<std::string, int> sorted = {{"a", 1}, {"c", 2}};
  // The result follows the ids asked for, not the map: "b" is absent and falls out, while the
  // repeated "c" appears twice.
  EXPECT_EQ(ids_present_in_map({"c", "b", "a", "c"}, sorted), (Ids{"c", "a", "c"}));

  struct Source {
    std::string source;
  };
  EXPECT_EQ(source_ids_of_items(std::vector<Source>{{"s1"}, {"s2"}}), (Ids{"s1", "s2"}));

  struct Handle {
    std::string owner;
  };
  const std::map<std::string, Handle> handles = {{"h1", {"w1"}}, {"h2", {"w2"}}, {"h3", {"w1"}}};
  EXPECT_EQ(owned_handle_keys(handles, "w1"), (Ids{"h1", "h3"}));
  EXPECT_EQ(all_handle_keys(handles), (Ids{"h1", "h2", "h3"}));
  EXPECT_EQ(map_keys(std::unordered_map<std::string, int>{}), Ids{});
}

TEST(CollectionFilters, RingBytesFollowTheBufferAcrossItsEnd) {
  // Storage "defgh..abc" holding "abcdefgh" from index 7 (wrapping after index 9).
  ByteRing ring{{'d', 'e', 'f', 'g', 'h', '-', '-', 'a', 'b', 'c'}, 7, 8};
  auto text = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  struct Case {
    std::size_t offset, max;
    const char* bytes;
  } cases[] = {{0, 100, "abcdefgh"}, {2, 3, "cde"}, {5, 100, "fgh"}, {7, 1, "h"}, {8, 10, ""}, {20, 10, ""}, {0, 0, ""}};
  // Offsets count from the oldest byte, not from the start of storage. Offset 2 with max 3 begins
  // at index 9 and wraps to 0 and 1, giving "cde"; an offset of 8 or more finds nothing left.
  for (const auto& c : cases) EXPECT_EQ(text(ring_bytes(ring, c.offset, c.max)), c.bytes) << c.offset;
  EXPECT_EQ(ring.start, 7u);
  EXPECT_TRUE(ring_bytes(ByteRing{}, 0, 5).empty());
}

TEST(CollectionFilters, ReadwriteConnections) {
  def::ConnectionPermission rw{"db", "main", def::FileAccess::Readwrite, "l"};
  def::ConnectionPermission ro{"ro", "main", def::FileAccess::Read, "l"};
  def::FilesPermission files;
  files.id = "f";
  files.access = def::FileAccess::Readwrite;
  def::ConnectionPermission rw2{"db2", "other", def::FileAccess::Readwrite, "l"};
  // The files permission is skipped although it is readwrite, since it names no connection.
  auto pairs = readwrite_connection_permissions({rw, ro, files, rw2});
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"db", "main"}, {"db2", "other"}}));
}

}  // namespace
}  // namespace qv::core
