#pragma once

// The requests tavolin-nm sends, built from the host's own request records.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace tavolin::cli {

Json statusBatchRequest(const std::vector<std::string>& ids);
Json cancelRequest(const std::string& id);
Json downloadRequest(const std::string& url, const std::string& directory,
                     const std::string& title);
Json receiveTelegramRequest(const std::string& id, const std::string& directory,
                            const std::string& folder, const std::string& filename,
                            std::int64_t totalBytes);

// The frames of the streamed Telegram receive after its request.
Json telegramChunkFrame(std::string bytes);
Json telegramFinishFrame();
Json telegramAbortFrame();

}  // namespace tavolin::cli
