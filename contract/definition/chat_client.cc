// Description of the link of a chat block to the app's client.
#include "contract/definition/chat_client.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const ChatClient*) {
  static const TypeDesc d =
      Record<ChatClient>("ChatClient")
          .field<&ChatClient::channel>("channel", req())
          .field<&ChatClient::on_send>("on_send", req())
          .field<&ChatClient::on_cancel>("on_cancel", req())
          .field<&ChatClient::on_attachment>("on_attachment", req())
          .doc("(블록 세트 18판, client 4판) `chat` 블록이 클라이언트 채널과 사용자 조작을 연결한다.")
          .build();
  return d;
}

}  // namespace qv::def
