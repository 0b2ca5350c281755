/*
 * Checks the parts of an app client's HTTP request against fixed limits, and picks the error of a
 * failed blob step from the step and the kind of I/O error.
 */
#include "contract/error/data_client.h"

namespace qv {

std::string_view path_before_query(std::string_view path) {
  // "/a?b#c" gives "/a". Without either mark the search returns npos, which substr takes as the
  // whole text. The result is a view into the caller's text and must not outlive it.
  return path.substr(0, path.find_first_of("?#"));
}

Result<void, CoreError> client_http_header_count_error(std::size_t count) {
  if (count <= kClientHttpHeaderCountLimit) return Ok();
  return Err(err_data_client_http_request_headers_too_many());
}

Result<void, CoreError> client_http_header_value_size_error(std::string_view name, std::string_view value) {
  // The size counts bytes, not characters, and leaves out the header's name.
  if (value.size() <= kClientHttpHeaderValueLimit) return Ok();
  return Err(err_data_client_http_request_header_value_too_large(name));
}

Result<void, CoreError> client_http_body_size_error(std::uint64_t size) {
  if (size <= kClientHttpBodyLimit) return Ok();
  return Err(err_data_client_http_request_body_too_large());
}

CoreError client_blob_io_error(ClientBlobStep step, std::string_view key, const IoError& error) {
  const bool not_found = io_error_is_not_found(error);
  switch (step) {
    case ClientBlobStep::InputOpen:
      return not_found ? err_data_client_blob_input_not_found(key, error)
                       : err_data_client_blob_input_open_failed(key, error);
    case ClientBlobStep::TempCreate:
      return not_found ? err_data_client_blob_temp_not_found(key, error)
                       : err_data_client_blob_temp_create_failed(key, error);
    case ClientBlobStep::Copy:
      return not_found ? err_data_client_blob_copy_not_found(key, error) : err_data_client_blob_copy_failed(key, error);
    // Rename shares the return after the switch, which also gives the function a result for a
    // value outside the enum.
    case ClientBlobStep::Rename:
      break;
  }
  return not_found ? err_data_client_blob_rename_not_found(key, error) : err_data_client_blob_rename_failed(key, error);
}

}  // namespace qv
