#include "host/serve.h"

#include "host/handle.h"
#include "wire/frame.h"

namespace tavolin {

Error serve(Reader& in, Writer& out, const std::string& homeFolder,
            const std::string& applicationFolder) {
  message request;
  if (Error e = readMessage(in, request)) return e;
  auto reply = handle(homeFolder, applicationFolder, std::move(request));
  if (!reply.ok()) return writeReply(out, errorReply(reply.error().message()));
  return writeReply(out, reply.value());
}

}  // namespace tavolin
