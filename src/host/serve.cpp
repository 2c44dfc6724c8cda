#include "host/serve.h"

#include "host/handle.h"
#include "save/receive_telegram.h"
#include "wire/frame.h"

namespace tavolin {

Error serve(Reader& in, Writer& out, const std::string& homeFolder,
            const std::string& applicationFolder) {
  message request;
  if (Error e = readMessage(in, request)) return e;
  // The one action that keeps the channel: it writes its own answers, all but a final error.
  if (request.Action == "receiveTelegramDownload") {
    Error error = receiveTelegram(in, out, homeFolder, applicationFolder, request);
    return error ? writeReply(out, errorReply(error.message())) : Error::none();
  }
  auto reply = handle(homeFolder, applicationFolder, std::move(request));
  if (!reply.ok()) return writeReply(out, errorReply(reply.error().message()));
  return writeReply(out, reply.value());
}

}  // namespace tavolin
