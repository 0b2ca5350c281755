// Descriptions of the definition root and its settings screen.
#include "contract/codec/describe.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const SettingsDecl*) {
  static const TypeDesc d = Record<SettingsDecl>("SettingsDecl")
                                .field<&SettingsDecl::ui>("ui", req("The root block of the settings screen."))
                                .field<&SettingsDecl::available>("available", opt("Whether the screen can be opened now."))
                                .doc("The app's own settings screen.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const AppDefinition*) {
  static const TypeDesc d =
      Record<AppDefinition>("AppDefinition")
          .field<&AppDefinition::id>("id", req("The app's identifier."))
          .field<&AppDefinition::name>("name", req("The name shown on screen."))
          .field<&AppDefinition::description>("description", opt())
          .field<&AppDefinition::icon>("icon", opt("The app icon: a declared SVG, PNG or WebP asset."))
          .field<&AppDefinition::badge>("badge", opt("A number badge on the app icon."))
          .field<&AppDefinition::window_size>("window_size", opt("The size of a new window."))
          .field<&AppDefinition::single_window>("single_window", dflt_omit_false("At most one window per desktop."))
          .field<&AppDefinition::requires_>("requires", req())
          .field<&AppDefinition::assets>("assets", dflt_omit_empty())
          .field<&AppDefinition::permissions>("permissions", dflt())
          .field<&AppDefinition::state>("state", dflt("Window-state keys and their initial values."))
          .field<&AppDefinition::state_migrate>("state_migrate", dflt_omit_empty("Per state key, an expression for old windows."))
          .field<&AppDefinition::opens>("opens", opt())
          .field<&AppDefinition::file_drop>("file_drop", opt())
          .field<&AppDefinition::sources>("sources", dflt_omit_empty("Named data sources."))
          .field<&AppDefinition::streams>("streams", dflt_omit_empty("Named upstream event streams."))
          .field<&AppDefinition::storage>("storage", opt())
          .field<&AppDefinition::agent>("agent", opt())
          .field<&AppDefinition::worker>("worker", opt())
          .field<&AppDefinition::client>("client", opt())
          .field<&AppDefinition::shortcuts>("shortcuts", opt())
          .field<&AppDefinition::messages>("messages", opt("Message dictionaries, one per language."))
          .field<&AppDefinition::locale>("locale", opt("The state key that names the language."))
          .field<&AppDefinition::settings>("settings", opt())
          .field<&AppDefinition::window_title>("window_title", opt())
          .field<&AppDefinition::ui>("ui", req("The root of the window's block tree."))
          .doc("An app definition.")
          .build();
  return d;
}

}  // namespace qv::def
