#include "orchestrator/apps/app_window.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/declarations/store.h"

namespace qv::apps {
namespace {
constexpr codec::FieldOpts kDefaulted{.presence = codec::Presence::Defaulted};
}  // namespace

const codec::TypeDesc& qv_describe(const Rect*) {
  static const codec::TypeDesc d = codec::Record<Rect>("Rect")
                                       .field<&Rect::x>("x")
                                       .field<&Rect::y>("y")
                                       .field<&Rect::width>("width")
                                       .field<&Rect::height>("height")
                                       .lenient()
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppWindow*) {
  static const codec::TypeDesc d = codec::Record<AppWindow>("AppWindow")
                                       .field<&AppWindow::id>("id")
                                       .field<&AppWindow::desktop_id>("desktop_id")
                                       .field<&AppWindow::app_id>("app_id")
                                       .field<&AppWindow::app_version>("app_version")
                                       .field<&AppWindow::rect>("rect")
                                       .field<&AppWindow::z>("z")
                                       .field<&AppWindow::minimized>("minimized", kDefaulted)
                                       .field<&AppWindow::maximized>("maximized", kDefaulted)
                                       .field<&AppWindow::state>("state")
                                       .field<&AppWindow::created_at>("created_at")
                                       .field<&AppWindow::updated_at>("updated_at")
                                       .lenient()
                                       .build();
  return d;
}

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
