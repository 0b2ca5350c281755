#pragma once
// The name under which this PC appears: the first usable of the given name, "COMPUTERNAME", "HOSTNAME"
// and the system's host name, else the product name.

#include <optional>
#include <string>
#include <string_view>

namespace qv::shell {

inline constexpr std::size_t kDeviceNameMaxChars = 100;

// The text without Unicode white space at either end, cut to 100 characters; none when nothing is left.
std::optional<std::string> resolve_device_name(std::string_view candidate);

// `given` (the command line's, may be empty), then the environment, then the host name.
std::string device_name(std::string_view given);

}  // namespace qv::shell
