// A test above both the core and the server that uses both: not refused.
#include "core/entry/dispatch.h"
#include "orchestrator/testing/local_server.h"
