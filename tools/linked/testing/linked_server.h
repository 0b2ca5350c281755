#pragma once
// A local server started for a test (LocalServer) and the link of a core to it: the set-up of tests
// that run a core against a real server.
//
//   test_support::LinkedServer linked;
//   linked.add_workspace("w1");
//   linked.publish(definition_text);
//   linked.link(*core);

#include "core/state/core.h"
#include "core/state_files/link_file.h"
#include "orchestrator/testing/local_server.h"

namespace qv::test_support {

class LinkedServer : public LocalServer {
 public:
  // The link of a core to this server, and that link set on `core`.
  core::LinkFile link_file(core::LinkMode mode = core::LinkMode::Embedded) const {
    core::LinkFile link;
    link.mode = mode;
    link.server_url = url();
    link.device_id = device_id();
    link.token = token();
    return link;
  }
  void link(core::Core& core, core::LinkMode mode = core::LinkMode::Embedded) const {
    core.set_current_link(link_file(mode));
  }
};

}  // namespace qv::test_support
