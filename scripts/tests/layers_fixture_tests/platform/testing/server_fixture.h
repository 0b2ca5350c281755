#pragma once
// A test helper of the ground floor that starts the server: the layer check must refuse it.
#include "orchestrator/server/embedded.h"
#include "platform/testing/temp_dir.h"
