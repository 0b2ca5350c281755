#pragma once
// The members of this device's state in their written order, for the records that hold them: the state
// itself and the stored file, which writes `format` before them.

#include "contract/codec/describe.h"

namespace qv::core {

template <class R>
codec::Record<R>& device_state_fields(codec::Record<R>& r) {
  using codec::Omit;
  using codec::Presence;
  return r.template field<&R::active_workspace_id>("active_workspace_id", {.presence = Presence::Defaulted})
      .template field<&R::active_desktop_ids>("active_desktop_ids")
      .template field<&R::grants>("grants")
      .template field<&R::pc_access>("pc_access", {.presence = Presence::Defaulted})
      .template field<&R::default_folder_access>("default_folder_access", {.presence = Presence::Defaulted})
      .template field<&R::process_access>("process_access", {.presence = Presence::Defaulted})
      .template field<&R::store_servers>("store_servers", {.presence = Presence::Defaulted})
      .template field<&R::store_invites>("store_invites", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty});
}


}  // namespace qv::core
