#pragma once
// The local HTTP service of the relay tests (relay_service.py of this folder) on a loopback port: it
// echoes each request as JSON, and answers some paths its own way (sizes, redirects, errors, a slow one).
//
//   connections::testing::RelayService service;
//   if (!service.running()) QV_FIXTURE_NOT_STARTED(service.failure("the local service"), {"python3"});

#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"

namespace qv::connections::testing {

class RelayService : public test_support::ServiceProgram {
 public:
  RelayService()
      : ServiceProgram({"python3", test_support::source_path("orchestrator/connections/tests/relay_service.py")}) {}
};

}  // namespace qv::connections::testing
