// qv-url INPUT [BASE]: parses INPUT (relative to BASE when given) as a browser's URL API does and prints
// one compact JSON object with the keys href, origin, protocol, username, password, host, hostname, port,
// pathname, search and hash (exit 0), or the line "failure" (exit 1). Wrong arguments exit 2.
#include <cstdio>
#include <string>

#include "platform/json/writer.h"
#include "platform/url/url.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qv-url INPUT [BASE]\n");
    return 2;
  }
  auto url = argc == 3 ? qv::url::parse(argv[1], std::string_view(argv[2])) : qv::url::parse(argv[1]);
  if (!url) {
    std::printf("failure\n");
    return 1;
  }
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},         {"origin", url->origin()},     {"protocol", url->protocol()},
      {"username", url->username},   {"password", url->password},   {"host", url->host_text()},
      {"hostname", url->hostname()}, {"port", url->port_text()},    {"pathname", url->pathname()},
      {"search", url->search()},     {"hash", url->hash()},
  };
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (out.size() > 1) out.push_back(',');
    qv::json::write_escaped_string(out, key);
    out.push_back(':');
    qv::json::write_escaped_string(out, value);
  }
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
