// The JSON text reader: any bytes either fail cleanly or read into a value whose compact text reads
// back into the same text (parse -> write -> parse -> write).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = qv::json::parse(text);
  if (!first) return 0;
  std::string once = qv::json::to_string(*first);
  auto second = qv::json::parse(once);
  if (!second) {
    std::fprintf(stderr, "written text does not read back: %s\n", once.c_str());
    std::abort();
  }
  std::string twice = qv::json::to_string(*second);
  if (once != twice) {
    std::fprintf(stderr, "round trip differs:\n%s\n%s\n", once.c_str(), twice.c_str());
    std::abort();
  }
  (void)qv::json::to_pretty_string(*first);

  // The same text behind enough blanks to be read as one counted document: read alike, and a value taken
  // out of it lives on after the rest goes.
  std::string padded(2048, ' ');
  padded += text;
  auto counted = qv::json::parse(padded);
  if (!counted || qv::json::to_string(*counted) != once) {
    std::fprintf(stderr, "text read differently behind blanks: %s\n", once.c_str());
    std::abort();
  }
  qv::json::Value doc = std::move(*counted);
  qv::json::Value kept;
  std::string expected;
  if (doc.is_array() && !doc.empty()) {
    expected = qv::json::to_string(first->items().back());
    kept = std::move(doc.items().back());
  } else if (doc.is_object() && !doc.empty()) {
    expected = qv::json::to_string(first->members().back().value);
    kept = std::move(doc.members().back().value);
  }
  doc = qv::json::Value();
  auto churn = qv::json::parse(padded);  // takes back what the document gave
  if (!expected.empty() && qv::json::to_string(kept) != expected) {
    std::fprintf(stderr, "value taken out of a document changed after it went: %s\n", expected.c_str());
    std::abort();
  }
  return 0;
}
