/*
 * Filters lists of profiler samples down to the plain values or references a report works on, each
 * in one pass that keeps the input order.
 */
#include "core/profiler/profiler_samples.h"

namespace qv::core {

std::vector<double> profiler_command_values(const std::vector<ProfilerSample>& samples, bool commands_only) {
  std::vector<double> out;
  for (const auto& s : samples)
    if (!commands_only || s.name == "command") out.push_back(s.value);
  return out;
}

std::vector<double> profiler_values_except_frames(const std::vector<ProfilerSample>& samples) {
  std::vector<double> out;
  for (const auto& s : samples)
    if (s.name != "ui.frame") out.push_back(s.value);
  return out;
}

// The result refers to elements of `first` and `second`, so both vectors must outlive it and must
// not grow or shrink meanwhile. With `all` set, `name` is not looked at.
std::vector<std::reference_wrapper<const ProfilerSample>> samples_named(const std::vector<ProfilerSample>& first,
                                                                        const std::vector<ProfilerSample>& second,
                                                                        std::string_view name, bool all) {
  std::vector<std::reference_wrapper<const ProfilerSample>> out;
  // Looping over pointers visits both vectors without copying them, which the returned references
  // depend on.
  for (const auto* list : {&first, &second})
    for (const auto& s : *list)
      if (all || s.name == name) out.emplace_back(s);
  return out;
}

}  // namespace qv::core
