/*
 * Compares two windows field by field and leaves the state maps for last, so the deeper JSON
 * comparison runs only when the plain fields agree.
 */
#include "core/state/layout_records.h"

#include "core/state/json_same.h"

namespace qv::core {

bool same_window(const AppWindow& a, const AppWindow& b) {
  return a.id == b.id && a.desktop_id == b.desktop_id && a.app_id == b.app_id && a.app_version == b.app_version &&
         a.rect == b.rect && a.z == b.z && a.minimized == b.minimized && a.maximized == b.maximized &&
         a.created_at == b.created_at && a.updated_at == b.updated_at && json_map_same(a.state, b.state);
}

}  // namespace qv::core
