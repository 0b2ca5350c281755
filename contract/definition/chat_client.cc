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
          .field<&ChatClient::channel>("channel", req("The client channel that joins the chat to the client."))
          .field<&ChatClient::on_send>("on_send", req("Client action run when the user sends a message."))
          .field<&ChatClient::on_cancel>("on_cancel", req("Client action run when the user cancels."))
          .field<&ChatClient::on_attachment>("on_attachment", req("Client action run when the user attaches a file."))
          .doc("The link of a chat block to the app's client.")
          .build();
  return d;
}

}  // namespace qv::def
