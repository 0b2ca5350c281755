#include "orchestrator/apps/app_window.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/declarations/store.h"

namespace qv::apps {
Result<AppWindow, std::string> read_app_window(std::string_view text) {
  auto read = codec::from_text<AppWindow>(text);
  if (!read) return Err(read.error().text());
  return std::move(read).value();
}

std::string write_app_window(const AppWindow& window) { return codec::to_text(window); }

}  // namespace qv::apps

namespace qv::orch {

const codec::TypeDesc& qv_describe(const App*) {
  static const codec::TypeDesc d = codec::Record<App>("App")
                                       .field<&App::id>("id")
                                       .field<&App::name>("name")
                                       .field<&App::current_version>("current_version")
                                       .field<&App::created_at>("created_at")
                                       .field<&App::updated_at>("updated_at")
                                       .field<&App::origin>("origin")
                                       .field<&App::installed_version>("installed_version")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppVersion*) {
  static const codec::TypeDesc d = codec::Record<AppVersion>("AppVersion")
                                       .field<&AppVersion::app_id>("app_id")
                                       .field<&AppVersion::version>("version")
                                       .field<&AppVersion::definition>("definition")
                                       .field<&AppVersion::created_at>("created_at")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RegistryApp*) {
  static const codec::TypeDesc d = codec::Record<RegistryApp>("RegistryApp")
                                       .field<&RegistryApp::app>("app")
                                       .field<&RegistryApp::version>("version")
                                       .build();
  return d;
}

}  // namespace qv::orch
