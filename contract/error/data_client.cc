#include "contract/error/data_client.h"

namespace qv {

std::string_view path_before_query(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

CoreError client_http_request_error(std::string_view path, std::optional<std::string_view> host,
                                    const PublicHttpFailure& failure) {
  switch (failure.kind) {
    case PublicHttpFailure::Kind::AddressNotAllowed:
      return err_data_client_http_request_address_invalid(path_before_query(path));
    case PublicHttpFailure::Kind::PrivateAddress:
      return err_data_client_http_request_private_address(path);
    case PublicHttpFailure::Kind::Transport:
      return err_data_client_http_request_transport_failed(path, failure.text, host);
    case PublicHttpFailure::Kind::ResponseTooLarge:
      break;
  }
  return err_data_client_http_request_response_too_large();
}

CoreError client_http_read_error(std::string_view path, std::optional<std::string_view> host,
                                 std::string_view cause) {
  return err_data_client_http_read_failed(path, cause, host);
}

std::string public_read_cause_text(const PublicHttpFailure& failure) {
  switch (failure.kind) {
    case PublicHttpFailure::Kind::AddressNotAllowed: return "허용하지 않은 공개 HTTPS 주소 또는 경로입니다";
    case PublicHttpFailure::Kind::PrivateAddress: return "공개 주소가 아닌 DNS 결과입니다";
    case PublicHttpFailure::Kind::Transport: return failure.text;
    case PublicHttpFailure::Kind::ResponseTooLarge: break;
  }
  return "응답이 너무 큽니다";
}

Result<void, CoreError> client_http_header_count_error(std::size_t count) {
  if (count <= kClientHttpHeaderCountLimit) return Ok();
  return Err(err_data_client_http_request_headers_too_many());
}

Result<void, CoreError> client_http_header_value_size_error(std::string_view name, std::string_view value) {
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
    case ClientBlobStep::Rename:
      break;
  }
  return not_found ? err_data_client_blob_rename_not_found(key, error) : err_data_client_blob_rename_failed(key, error);
}

}  // namespace qv
