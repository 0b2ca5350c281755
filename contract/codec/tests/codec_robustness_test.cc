// Hostile input never crashes or hangs a reader: mutated documents through every source.

#include <gtest/gtest.h>

#include <random>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/codec/tests/example_types.h"
#include "platform/json/reader.h"

namespace qv::codec::example {
namespace {

// Feeds damaged JSON to a record that gathers lists, a map and an optional error, then checks
// paths and the depth limit on fixed inputs. Each damaged text is read directly; if it also parses
// as JSON, it is read again from the parsed value, from borrowed content and from moved content.
// Those later reads only have to return, as their results are dropped.
struct Everything {
  std::vector<Label> labels;
  std::vector<Figure> figures;
  std::vector<Slot> slots;
  std::map<std::string, Shape> shapes;
  std::optional<CoreError> error;
};
const TypeDesc& qv_describe(const Everything*) {
  // With all fields Defaulted, an edit that loses one key does not by itself end the read. The
  // order here is the order of the second seed's elements.
  static const TypeDesc d = Record<Everything>("Everything")
                                .field<&Everything::labels>("labels", {.presence = Presence::Defaulted})
                                .field<&Everything::figures>("figures", {.presence = Presence::Defaulted})
                                .field<&Everything::slots>("slots", {.presence = Presence::Defaulted})
                                .field<&Everything::shapes>("shapes", {.presence = Presence::Defaulted})
                                .field<&Everything::error>("error", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// The first seed is written mostly with keys, the second gives the record and its parts by
// position, so edits reach both forms.
const char* kSeeds[] = {
    R"({"labels":[{"text":"a","color":"red","bold":true,"tags":["x","y"],"shape":{"circle":null}},["b",null]],
        "figures":[{"kind":"circle","radius":3},["square",2,{"width":1,"height":2}],{"kind":"nothing","z":[1]}],
        "slots":[{"state":"s"},5,"t",[1,{"a":null}]],"shapes":{"a":"square","b":{"rounded":null}},
        "error":{"id":"X","code":"io","message":"m","details":["d"]}})",
    R"([[["a"]],[[1,2,3]],[],{},[null,"io","m"]])",
};

TEST(Robustness, MutatedDocumentsThroughEverySource) {
  // A fixed seed with plain modulo, and no library distribution, gives the same edits on each run,
  // so a failure can be repeated.
  std::mt19937 rng(12345);
  // Mostly characters that mean something in JSON, plus two bytes that break UTF-8: \xff is not
  // valid anywhere and \xc3 needs a continuation byte after it.
  const std::string alphabet = "{}[]\":,0123456789-.eE+ntrufalsx\\ \n\t\xff\xc3";
  int read_ok = 0;
  for (const char* seed : kSeeds) {
    std::string base(seed);
    for (int round = 0; round < 3000; ++round) {
      std::string s = base;
      int edits = 1 + static_cast<int>(rng() % 4);
      // One to four edits. The test for empty must come before the modulo below, since erasing can
      // use up the text and a size of 0 would divide by zero.
      for (int k = 0; k < edits && !s.empty(); ++k) {
        std::size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0:
            s[at] = alphabet[rng() % alphabet.size()];
            break;
          case 1:
            // May ask for more than is left; erase stops at the end of the string.
            s.erase(at, 1 + rng() % 3);
            break;
          default:
            s.insert(at, 1, alphabet[rng() % alphabet.size()]);
        }
      }
      Everything e;
      auto text_read = from_text(s, e);
      const bool text_ok = text_read.ok();
      if (!text_ok) {
        EXPECT_FALSE(text_read.error().message.empty()) << s;
      }
      auto parsed = json::parse(s);
      if (!parsed) {
        // Holds in one direction only: text that is not JSON must not read as a record, but valid
        // JSON may still be refused by the record.
        EXPECT_FALSE(text_ok) << s;
        continue;
      }
      (void)from_value(*parsed, e);
      // Parsed anew with repeated keys kept, which the content readers can see. The borrowed read
      // has to come before the move, which gives `c` away.
      Content c = json::parse(s, json::Duplicates::KeepAll).value();
      (void)from_content(static_cast<const Content&>(c), e);
      (void)from_content(std::move(c), e);
      read_ok += text_ok;
    }
  }
  // Guards against a run in which all edits ruin the text and nothing is read to the end.
  EXPECT_GT(read_ok, 0);
}

TEST(Paths, ThroughUnionsAndMaps) {
  auto error_of = [](std::string_view text) {
    auto r = from_text<Everything>(text);
    EXPECT_FALSE(r) << text;
    // On an unexpected success there is no error to take, so an empty one is returned and the
    // comparison fails as well.
    return r ? ReadError{} : r.error();
  };
  // A figure is held whole before its variant is read: the failure takes the figure's place and its last byte.
  EXPECT_EQ(error_of(R"({"figures":[{"kind":"nothing"},{"kind":"square","side":1,"size":{"width":"w"}}]})").rendered(),
            R"(figures[1]: invalid type: string "w", expected i32 at line 1 column 78)");
  // A variant name given as a key becomes a path segment of its own. In the next check the unknown
  // name `oval` is a plain string, so the path ends at its map key.
  EXPECT_EQ(error_of(R"({"shapes":{"a":{"square":1}}})").path_text(), "shapes.a.square");
  EXPECT_EQ(error_of(R"({"shapes":{"a":"square","b":"oval"}})").path_text(), "shapes.b");
  EXPECT_EQ(error_of(R"({"labels":[{"text":"a"}],"error":{"code":"io"}})").rendered(),
            "error: missing field `message` at line 1 column 46");
}

TEST(Robustness, DeepNestingIsRefusedNotRecursedInto) {
  // Balanced brackets, so depth is the only fault. The limit has to stop the reader long before
  // 100000 levels, as recursing that far could exhaust the stack.
  std::string deep = "{\"slots\":[" + std::string(100000, '[') + std::string(100000, ']') + "]}";
  auto r = from_text<Everything>(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace qv::codec::example
