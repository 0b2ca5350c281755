#pragma once
// A platform header that reaches up into the core: the layer check must refuse it.
#include "core/state/core.h"
