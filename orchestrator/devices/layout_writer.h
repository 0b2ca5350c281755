#pragma once
// The layout service as the app life cycle asks for it (deletion closes windows through it, the
// account import announces the imported layout with its snapshot).

#include "orchestrator/apps/layout_writer.h"

namespace qv::orch {

apps::LayoutWriter server_layout_writer();

}  // namespace qv::orch
