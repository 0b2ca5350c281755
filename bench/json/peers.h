#pragma once
// The peers of bench_json behind plain functions, each library in a source of its own
// (peer_rapidjson.cc, peer_simdjson.cc, peer_nlohmann.cc), so that no one file compiles all three.

#include <cstddef>
#include <memory>
#include <string>

namespace qv::bench::peers {

// RapidJSON: one parse of `text` (aborts on an error; the top object's member count), and a document
// kept for checks and for timing its writer.
std::size_t rapidjson_parse(const std::string& text);
class RapidjsonDocument {
 public:
  explicit RapidjsonDocument(const std::string& text);
  ~RapidjsonDocument();
  bool is_object() const;
  std::size_t members() const;
  std::size_t write() const;  // the written text's size

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// simdjson: its DOM parser over one padded copy of `text`, kept across runs as its users do.
class SimdjsonParser {
 public:
  explicit SimdjsonParser(const std::string& text);
  ~SimdjsonParser();
  std::size_t parse();  // aborts on an error; 1 for an object

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// nlohmann: one parse of `text` (the top value's size), and a document kept for timing its writer.
std::size_t nlohmann_parse(const std::string& text);
class NlohmannDocument {
 public:
  explicit NlohmannDocument(const std::string& text);
  ~NlohmannDocument();
  std::size_t size() const;
  std::size_t dump() const;  // the written text's size

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::bench::peers
