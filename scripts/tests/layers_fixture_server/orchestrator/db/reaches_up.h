#pragma once
// A database header that reaches up into a feature of the server: the layer check must refuse it.
#include "orchestrator/apps/publish.h"
