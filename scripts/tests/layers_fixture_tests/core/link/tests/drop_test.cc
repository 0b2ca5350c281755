// A test of the core's link that reads the server's database (refused: the core and the server are kept
// apart) and starts the core through its entry above the link (allowed: a test may reach up its own stack).
#include "core/entry/dispatch.h"
#include "orchestrator/db/state.h"
