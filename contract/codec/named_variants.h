#pragma once
// Adds every alternative of a union description in order, each under its name from one table, so a
// union tagged by names keeps its names in one array beside its variant.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "contract/codec/describe.h"

namespace qv::codec {

template <class U, std::size_t N>
void add_named_variants(U& u, const std::array<std::string_view, N>& names) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (u.template variant<I>(VariantName(names[I])), ...);
  }(std::make_index_sequence<N>{});
}

}  // namespace qv::codec
