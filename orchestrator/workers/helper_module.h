#pragma once
// The Python module "quorvellanta_worker" written into every run's code folder: `call_app` and
// `read_app_storage` reach other apps through the run's loopback bridge with the run's token.

#include <string_view>

namespace qv::workers {

inline constexpr std::string_view kHelperModuleFile = "quorvellanta_worker.py";

// The module's UTF-8 text, with CR LF line endings.
std::string_view helper_module_text();

}  // namespace qv::workers
