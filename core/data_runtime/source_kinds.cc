#include "core/data_runtime/source_kinds.h"

#include <type_traits>

namespace qv::runtime {

bool is_loadable(const SourceRequest& request) {
  return !std::holds_alternative<data::NoFetch>(request) && !std::holds_alternative<InvalidFetch>(request) &&
         !std::holds_alternative<FailedFetch>(request);
}

SourceRequest resolve_request(const data::DefinitionIndex& index, std::string_view source_id,
                              const data::SourceWindowData& data) {
  auto fetch = data::resolve_source_request(index, source_id, data);
  if (!fetch) {
    auto& failure = fetch.error();
    if (auto* reason = std::get_if<std::string>(&failure)) return InvalidFetch{std::move(*reason)};
    return FailedFetch{std::get<CoreError>(std::move(failure))};
  }
  return std::visit([](auto&& f) -> SourceRequest { return SourceRequest(std::move(f)); }, std::move(*fetch));
}

std::string_view request_permission(const SourceRequest& request) {
  return std::visit(
      [](const auto& r) -> std::string_view {
        if constexpr (requires { r.permission; }) return r.permission;
        else return {};
      },
      request);
}

std::optional<std::uint32_t> declared_refresh_secs(const def::SourceDecl& decl) {
  return std::visit(
      [](const auto& s) -> std::optional<std::uint32_t> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, def::StoreSource>) {
          return std::visit(
              [](const auto& x) -> std::optional<std::uint32_t> {
                if constexpr (requires { x.refresh_secs; }) return x.refresh_secs;
                else return std::nullopt;
              },
              static_cast<const def::StoreSource::Variant&>(s));
        } else {
          return s.refresh_secs;
        }
      },
      static_cast<const def::SourceDecl::Variant&>(decl));
}

}  // namespace qv::runtime
