// Value storage: a document read in one go is given back whole when its root goes untouched; any change
// through the root makes its blocks go one by one again. What the count holds is checked against a walk of
// the tree, and the chunks are checked to come back.
#include "platform/json/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/internal.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::json {
namespace {

// The storage blocks of a tree as the allocator sees them: chunk blocks per chunk, and larger blocks.
struct Blocks {
  std::map<uintptr_t, int64_t> per_chunk;
  size_t large = 0;
  int64_t small() const {
    int64_t n = 0;
    for (const auto& [chunk, count] : per_chunk) n += count;
    return n;
  }
  void add(const void* p, size_t bytes) {
    if (bytes - 1 < blocks::kSmallLimit) {
      ++per_chunk[reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{blocks::kChunkBytes} - 1)];
    } else {
      ++large;
    }
  }
};

void walk(const Value& v, Blocks& out) {
  switch (v.kind()) {
    case Kind::String:
      if (!ValueInternals::is_short_string(v)) out.add(v.as_string().data(), v.as_string().size());
      return;
    case Kind::Array:
      if (ArrayRep* rep = ValueInternals::array(v)) {
        out.add(rep, array_bytes(rep->cap));
        for (const Value& item : v.items()) walk(item, out);
      }
      return;
    case Kind::Object:
      if (ObjectRep* rep = ValueInternals::object(v)) {
        out.add(rep, object_bytes(rep->cap));
        if (rep->index) out.add(rep->index, (size_t{rep->index_mask()} + 2) * sizeof(uint32_t));
        for (const Member& m : v.members()) {
          walk(m.name, out);
          walk(m.value, out);
        }
      }
      return;
    default: return;
  }
}

std::string long_text(size_t n, char c) { return std::string(n, c); }

// About `bytes` of nested blocks: objects of a few members, short and long strings, numbers, arrays.
std::string nested_document(size_t bytes) {
  std::string s = "{\"name\":\"문서\",\"blocks\":[";
  for (int i = 0; s.size() < bytes; ++i) {
    if (i) s += ',';
    s += "{\"type\":\"text\",\"id\":\"blk_" + std::to_string(i) + "\",\"label\":\"" + long_text(20 + i % 40, 'a') +
         "\",\"value\":{\"expr\":\"$sum(items[active = true].price)\"},\"size\":[1,2.5,-3],\"on\":" +
         (i % 2 ? "true" : "null") + ",\"none\":{},\"empty\":[]}";
  }
  return s + "]}";
}

std::string wide_object(int members, size_t value_bytes) {
  std::string s = "{";
  for (int i = 0; i < members; ++i) {
    if (i) s += ',';
    s += "\"member_" + std::to_string(i) + "\":\"" + long_text(value_bytes, 'v') + "\"";
  }
  return s + "}";
}

std::string wide_array(int elements) {
  std::string s = "[";
  for (int i = 0; i < elements; ++i) {
    if (i) s += ',';
    s += "\"element number " + std::to_string(i) + "\"";
  }
  return s + "]";
}

struct Case {
  const char* name;
  std::string text;
  bool counted;  // whether the document comes back as one count
};

std::vector<Case> cases() {
  return {
      {"nested blocks over many chunks", nested_document(300 << 10), true},
      {"strings longer than a chunk block", "[\"" + long_text(3000, 'x') + "\",\"" + long_text(1024, 'y') + "\",\"" +
                                                 long_text(1025, 'z') + "\",\"short\"]",
       true},
      {"array with more elements than a chunk block holds", wide_array(400), true},
      {"object with a hash index in a chunk block", wide_object(20, 100), true},
      {"object with a hash index and more members than a chunk block holds", wide_object(60, 20), true},
      {"repeated key: the first value is given back while reading", "{\"a\":\"" + long_text(3000, 'r') + "\",\"a\":[1]}",
       false},
      {"repeated key in a nested object", "[{\"k\":[1,2],\"k\":{\"x\":\"" + long_text(100, 'q') + "\"}},\"" +
                                               long_text(3000, 'p') + "\"]",
       false},
      {"small document", "{\"a\":[1,2,3],\"b\":\"" + long_text(40, 's') + "\"}", false},
      {"root is a string", "\"" + long_text(5000, 'l') + "\"", false},
      {"root is an empty array after blanks", std::string(3000, ' ') + "[]", false},
  };
}

void check_count(const Case& c) {
  SCOPED_TRACE(c.name);
  auto parsed = parse(c.text);
  ASSERT_TRUE(parsed) << parsed.error().text();
  const Value& v = *parsed;
  const blocks::Tally* tally = ValueInternals::tally_of(v);
  ASSERT_EQ(tally != nullptr, c.counted);
  if (tally) {
    Blocks seen;
    walk(v, seen);
    EXPECT_EQ(blocks::tally_small_blocks(tally), seen.small());
    for (const auto& [chunk, count] : seen.per_chunk) {
      EXPECT_EQ(blocks::tally_blocks_in_chunk(tally, reinterpret_cast<const void*>(chunk)), count);
    }
    EXPECT_EQ(blocks::tally_large_blocks(tally), seen.large);
  }
}

TEST(WholeDocument, CountHoldsExactlyTheBlocksOfTheTree) {
  std::vector<Value> others;  // values read before share the current chunk with the document
  for (const Case& c : cases()) {
    others.push_back(*parse("[\"" + long_text(30, 'o') + "\"]"));
    check_count(c);
  }
  // A thread's first document starts without a chunk.
  for (const Case& c : cases()) std::thread([&] { check_count(c); }).join();
}

TEST(WholeDocument, ChunksComeBackWhenDocumentsGo) {
  std::string text = nested_document(200 << 10);
  std::string failing = nested_document(100 << 10) + " x";  // read whole, then refused
  auto before = blocks::stats().chunks_in_use;
  for (int i = 0; i < 20; ++i) {
    Value doc = *parse(text);
    ASSERT_NE(ValueInternals::tally_of(doc), nullptr);
    EXPECT_GT(blocks::stats().chunks_in_use, before + 8);
    EXPECT_FALSE(parse(failing));
  }
  EXPECT_LE(blocks::stats().chunks_in_use, before + 2);  // the chunk being carved, one unsettled batch
  // Read in one thread, dropped in another: the chunks emptied there are freed when that thread ends.
  auto allocated = blocks::stats().chunks_allocated;
  for (int i = 0; i < 10; ++i) {
    Value doc = *parse(text);
    std::thread([d = std::move(doc)]() mutable { Value gone = std::move(d); }).join();
  }
  EXPECT_LE(blocks::stats().chunks_in_use, before + 2);
  EXPECT_LE(blocks::stats().chunks_allocated, allocated + 2);
}

// Each change reaches into the root and keeps something from the tree past the root's end.
struct Change {
  const char* name;
  std::function<Value(Value&)> apply;
};

TEST(WholeDocument, ChangingTheRootGivesTheBlocksBackOneByOne) {
  std::string object_text = nested_document(40 << 10);
  std::string array_text = wide_array(300);
  const Value object_copy = *parse(object_text);
  const Value array_copy = *parse(array_text);
  const std::vector<Change> changes = {
      {"find", [](Value& d) { return std::move(*d.find("blocks")); }},
      {"members", [](Value& d) { return std::move(d.members()[1].value); }},
      {"index by key", [](Value& d) { return std::move(d["blocks"]); }},
      {"set", [](Value& d) {
         d.set("name", "다른 이름");
         return std::move(d["blocks"][3]);
       }},
      {"erase", [](Value& d) {
         Value kept = std::move(d["blocks"][2]);
         d.erase("name");
         return kept;
       }},
      {"append", [](Value& d) {
         d.append_member("extra", Value::array({1, 2}));
         return std::move(d["blocks"][0]);
       }},
      {"reserve", [](Value& d) {
         d.reserve(100);
         return std::move(d["blocks"]);
       }},
      {"clear", [](Value& d) {
         Value kept = d.at("blocks");
         d.clear();
         return kept;
       }},
  };
  const std::vector<Change> array_changes = {
      {"items", [](Value& d) { return std::move(d.items()[7]); }},
      {"index", [](Value& d) { return std::move(d[size_t{9}]); }},
      {"push_back", [](Value& d) {
         d.push_back("one more");
         return std::move(d[size_t{11}]);
       }},
      {"pop_back", [](Value& d) {
         d.pop_back();
         return std::move(d[size_t{12}]);
       }},
  };
  auto run = [](const std::string& text, const Value& whole, const Change& change) {
    SCOPED_TRACE(change.name);
    Value kept;
    Value expected;
    {
      Value doc = *parse(text);
      ASSERT_NE(ValueInternals::tally_of(doc), nullptr);
      Value reference = doc;  // a deep copy, made through const access: the count stays
      EXPECT_NE(ValueInternals::tally_of(doc), nullptr);
      Value reference_kept = change.apply(reference);
      kept = change.apply(doc);
      EXPECT_EQ(ValueInternals::tally_of(doc), nullptr);
      expected = reference_kept;
      EXPECT_EQ(kept, expected);
    }
    for (int i = 0; i < 3; ++i) Value churn = *parse(text);  // reuses whatever came back
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(*parse(text), whole);
  };
  // Allowed over the count before: the chunk being carved and one batch of given-back blocks not yet
  // subtracted from its chunk. A block given back twice or never would show within a few rounds.
  auto before = blocks::stats().chunks_in_use;
  for (int round = 0; round < 4; ++round) {
    for (const Change& c : changes) run(object_text, object_copy, c);
    for (const Change& c : array_changes) run(array_text, array_copy, c);
  }
  EXPECT_LE(blocks::stats().chunks_in_use, before + 2);
}

// One thread builds documents and another drops them, for a long while: the chunks emptied in the
// dropping thread come back to the building one, so what is taken from the system stays bounded.
TEST(WholeDocument, ChunksDroppedInAnotherThreadComeBackToTheOneThatBuilds) {
  std::string text = nested_document(200 << 10);
  const auto allocated = blocks::stats().chunks_allocated;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Value> handed;
  bool done = false;
  std::thread dropper([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return done || !handed.empty(); });
      if (handed.empty()) return;
      Value gone = std::move(handed.front());
      handed.pop_front();
      lock.unlock();
      { Value dropped = std::move(gone); }
      lock.lock();
      cv.notify_all();
    }
  });
  int64_t most = 0;
  for (int i = 0; i < 200; ++i) {
    Value doc = *parse(text);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return handed.empty(); });  // one document at a time in the other thread's hands
    handed.push_back(std::move(doc));
    cv.notify_all();
    most = std::max(most, blocks::stats().chunks_allocated - allocated);
  }
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  dropper.join();
  // A document takes some twenty chunks; the dropping thread keeps 64 empty ones and shares the rest (up to
  // 256) with the building one, which takes them before it asks the system.
  EXPECT_LT(most, 400) << most << " chunks taken from the system";
}

}  // namespace
}  // namespace qv::json
