// qv-json [FILE]: reads one JSON text from FILE (or standard input without an argument), and prints its
// compact form followed by a line feed (exit 0), or the reader's failure text with its position on one line
// (exit 1). A file that cannot be read, or wrong arguments, exit 2 with a message on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

bool read_all(std::FILE* f, std::string& out) {
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return !std::ferror(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: qv-json [FILE]\n");
    return 2;
  }
  std::string input;
  if (argc == 2) {
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
      std::fprintf(stderr, "qv-json: cannot open %s: %s\n", argv[1], std::strerror(errno));
      return 2;
    }
    bool ok = read_all(f, input);
    std::fclose(f);
    if (!ok) {
      std::fprintf(stderr, "qv-json: cannot read %s\n", argv[1]);
      return 2;
    }
  } else if (!read_all(stdin, input)) {
    std::fprintf(stderr, "qv-json: cannot read standard input\n");
    return 2;
  }
  try {
    auto v = qv::json::parse(input);
    if (!v) {
      std::printf("%s\n", v.error().text().c_str());
      return 1;
    }
    std::string out = qv::json::to_string(*v);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
