#pragma once
// A header of the core's state that reaches up into the link to the server: the layer check must refuse it.
#include "core/link/device_events.h"
