#pragma once
// Failures of HTTP calls to the server (and to other services), sorted by the stage at which they failed,
// and the texts that become their detail lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "contract/error/core_error.h"

namespace qv {

// Stands for the host of an address that has none.
inline constexpr std::string_view kUnknownServer = "알 수 없는 서버";
// Replaces the device's server token wherever a failure text would show it.
inline constexpr std::string_view kMaskedToken = "[가림]";

enum class CallStage : std::uint8_t {
  Send,    // the request could not be sent (no answer arrived)
  Status,  // the server refused the request by its status
  Read,    // the answer could not be read or decoded
};

// A failure with a stage and a text (the text is one of the *_failure_text forms below).
struct StagedFailure {
  CallStage stage;
  std::string text;
};

// "요청 전송 실패: {error}; host={host}"
std::string send_failure_text(std::string_view transport_error, std::optional<std::string_view> host);
// "HTTP {status}; host={host}"
std::string status_failure_text(std::uint32_t status, std::optional<std::string_view> host);
// "요청 {size}가 서버 한도를 넘었습니다(HTTP 413); host={host}"
std::string request_too_large_text(std::string_view size_text, std::optional<std::string_view> host);
// "서버 응답을 읽지 못했습니다: {error}; host={host}"
std::string read_failure_text(std::string_view read_error, std::optional<std::string_view> host);
// "서버 검사 오류를 읽을 수 없습니다; HTTP {status}; host={host}"
std::string unreadable_check_error_text(std::uint32_t status, std::optional<std::string_view> host);
// The host, or kUnknownServer when there is none (or it is empty).
std::string_view host_text(std::optional<std::string_view> host);

// `text` with every occurrence of `token` replaced by "[가림]". An empty token leaves the text unchanged.
std::string mask_token(std::string_view text, std::string_view token);

// The failure of a call to the server's device API.
struct CallUnauthorized {};  // HTTP 401
struct CallNotFound {};      // HTTP 404
using RegistryCallFailure = std::variant<CallUnauthorized, CallNotFound, CoreError, StagedFailure>;

// Which part of a failure's text becomes its detail line.
enum class DetailForm : std::uint8_t {
  Whole,      // the whole text
  FirstLine,  // the text's first line, trimmed (see first_line)
};

// `text` in the given form with the device token masked.
std::string failure_detail(std::string_view text, std::string_view device_token, DetailForm form = DetailForm::Whole);

// Sorts a staged failure into one of three entries by its stage; the one detail line is the failure's
// text (or its first line) with the device token masked. Each maker takes that detail line and returns
// the finished record.
template <class Send, class Status, class Read>
CoreError staged_failure_error(const StagedFailure& failure, std::string_view device_token, Send&& on_send,
                               Status&& on_status, Read&& on_read, DetailForm form = DetailForm::Whole) {
  std::string detail = failure_detail(failure.text, device_token, form);
  switch (failure.stage) {
    case CallStage::Send: return on_send(detail);
    case CallStage::Status: return on_status(detail);
    case CallStage::Read: break;
  }
  return on_read(detail);
}

}  // namespace qv
