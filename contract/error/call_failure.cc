/*
 * Builds the detail texts of failed HTTP calls and hides the device token in them. The text
 * builders put the cause first and the host last, and take the host through one fallback so that
 * the field is never blank. They do no masking themselves: the token is removed later, when
 * failure_detail or a direct mask_token call turns the text into a detail line.
 */
#include "contract/error/call_failure.h"

#include "contract/error/text_checks.h"

namespace qv {

std::string_view host_text(std::optional<std::string_view> host) {
  return host && !host->empty() ? *host : kUnknownServer;
}

std::string send_failure_text(std::string_view transport_error, std::optional<std::string_view> host) {
  std::string out = "요청 전송 실패: ";
  out += transport_error;
  out += "; host=";
  out += host_text(host);
  return out;
}

std::string status_failure_text(std::uint32_t status, std::optional<std::string_view> host) {
  std::string out = "HTTP ";
  out += std::to_string(status);
  out += "; host=";
  out += host_text(host);
  return out;
}

std::string request_too_large_text(std::string_view size_text, std::optional<std::string_view> host) {
  std::string out = "요청 ";
  out += size_text;
  out += "가 서버 한도를 넘었습니다(HTTP 413); host=";
  out += host_text(host);
  return out;
}

std::string read_failure_text(std::string_view read_error, std::optional<std::string_view> host) {
  std::string out = "서버 응답을 읽지 못했습니다: ";
  out += read_error;
  out += "; host=";
  out += host_text(host);
  return out;
}

std::string unreadable_check_error_text(std::uint32_t status, std::optional<std::string_view> host) {
  std::string out = "서버 검사 오류를 읽을 수 없습니다; HTTP ";
  out += std::to_string(status);
  out += "; host=";
  out += host_text(host);
  return out;
}

std::string mask_token(std::string_view text, std::string_view token) {
  // An empty token would be found at every position without advancing the search, so the loop
  // below would never end.
  if (token.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(token, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out += kMaskedToken;
    // Searching resumes after the match in the source text, so inserted masks are never scanned
    // again.
    pos = at + token.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string failure_detail(std::string_view text, std::string_view device_token, DetailForm form) {
  // Masking comes first: the token can never survive in part when the line is cut afterwards.
  std::string masked = mask_token(text, device_token);
  if (form == DetailForm::FirstLine) return std::string(first_line(masked));
  return masked;
}

}  // namespace qv
