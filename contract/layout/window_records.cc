/*
 * Tells the codec how a window rectangle and an app window are laid out as JSON. The pointer
 * argument is unnamed and only picks the overload for a type. Each description is built once, on
 * the first call, and lives until the program ends, so the returned reference stays valid.
 */
#include "contract/layout/window_records.h"

#include "contract/codec/describe.h"

namespace qv::layout {

const codec::TypeDesc& qv_describe(const Rect*) {
  static const auto d = codec::Record<Rect>("Rect")
                            .field<&Rect::x>("x")
                            .field<&Rect::y>("y")
                            .field<&Rect::width>("width")
                            .field<&Rect::height>("height")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppWindow*) {
  // The two options belong together: a false flag is left out when written, and an absent flag is
  // read as its default, false, so nothing is lost on the way.
  constexpr codec::FieldOpts kWhenTrue{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfFalse};
  // The order of these calls is the order of members in written text and of values in an array, so
  // a new field in the middle would shift the array form. state has no options: it is required,
  // and is written as {} when empty.
  static const auto d = codec::Record<AppWindow>("AppWindow")
                            .field<&AppWindow::id>("id")
                            .field<&AppWindow::desktop_id>("desktop_id")
                            .field<&AppWindow::app_id>("app_id")
                            .field<&AppWindow::app_version>("app_version")
                            .field<&AppWindow::rect>("rect")
                            .field<&AppWindow::z>("z")
                            .field<&AppWindow::minimized>("minimized", kWhenTrue)
                            .field<&AppWindow::maximized>("maximized", kWhenTrue)
                            .field<&AppWindow::state>("state")
                            .field<&AppWindow::created_at>("created_at")
                            .field<&AppWindow::updated_at>("updated_at")
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::layout
