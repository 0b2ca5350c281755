#pragma once
// The profiler's samples and the lists its report summarises.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

struct ProfilerSample {
  std::string name;
  double value = 0;  // milliseconds
};

// The values of the samples named "command" when `commands_only`, else of every sample, in order.
std::vector<double> profiler_command_values(const std::vector<ProfilerSample>& samples, bool commands_only);
// The values of every sample not named "ui.frame", in order.
std::vector<double> profiler_values_except_frames(const std::vector<ProfilerSample>& samples);
// Every sample of `first` then `second` when `all`, else those named `name`.
std::vector<std::reference_wrapper<const ProfilerSample>> samples_named(const std::vector<ProfilerSample>& first,
                                                                        const std::vector<ProfilerSample>& second,
                                                                        std::string_view name, bool all);

}  // namespace qv::core
