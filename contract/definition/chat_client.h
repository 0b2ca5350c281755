// The link of a chat block to the app's client.
#pragma once

#include <string>

#include "contract/codec/describe.h"

namespace qv::def {

struct ChatClient {
  std::string channel;
  std::string on_send;
  std::string on_cancel;
  std::string on_attachment;
  bool operator==(const ChatClient&) const = default;
};

const codec::TypeDesc& qv_describe(const ChatClient*);

}  // namespace qv::def
