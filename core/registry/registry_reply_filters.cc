/*
 * Drops outdated revision details in place and turns raw JSON values into app records one at a
 * time, so that one unreadable entry costs a line on the stream and not the whole list.
 */
#include "core/registry/registry_reply_filters.h"

#include <ostream>

#include "contract/codec/codec.h"

namespace qv::core {

void remove_current_revision_details(std::vector<std::string>& details) {
  // Only the beginning counts; the same text further inside a detail stays.
  std::erase_if(details, [](const std::string& d) { return d.starts_with("current_revision="); });
}

std::vector<registry::RegistryApp> keep_readable_registry_apps(const std::vector<json::Value>& values,
                                                               std::ostream& err) {
  std::vector<registry::RegistryApp> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    auto app = codec::from_value<registry::RegistryApp>(v);
    if (!app) {
      err << "레지스트리 앱을 읽지 못해 건너뜁니다: " << app.error().text() << "\n";
      continue;
    }
    out.push_back(std::move(app).value());
  }
  return out;
}

}  // namespace qv::core
