#pragma once
// Small rules other parts of the core use around files and addresses: whether an attached file's
// extension is one that is shown in the file manager instead of opened, a file name made safe for the
// file system, and the server of a media address as messages name it.

#include <string>
#include <string_view>

namespace qv::runtime {

// True when the text after the last "." is one of the blocked extensions (ASCII case ignored); false
// without a ".", for an empty extension and for one longer than 15 bytes.
bool has_blocked_extension(std::string_view name);

// The name with < > : " / \ | ? *, control characters and U+007F to U+009F replaced by "_", trailing
// dots and spaces removed; "첨부" when nothing is left.
std::string attachment_file_name(std::string_view name);

// The host of the address as the URL parser writes it, or "알 수 없는 서버".
std::string media_server_label(std::string_view url);

}  // namespace qv::runtime
