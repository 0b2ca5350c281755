#pragma once
// Whether a request's Accept-Encoding takes Brotli ("br"), for the page files, which are stored packed.

#include <optional>
#include <string_view>

namespace qv::shell {

// True when the header lists "br" (any case) with a weight above zero, or lists "*" above zero without
// refusing "br" by name ("br;q=0"). A missing header takes none; a weight that does not read refuses.
bool accepts_brotli(std::optional<std::string_view> accept_encoding);

}  // namespace qv::shell
