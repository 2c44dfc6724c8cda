#pragma once

// The "download" and "downloadAuthorItem" actions: everything that can be checked at once is
// checked in the host, then the job is created and handed to a worker process, and the reply
// names the job.

#include <array>
#include <string>

#include "base/error.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// Checks the page and referer URLs, finds yt-dlp, ffmpeg and ffprobe, and makes the destination
// folder with the request's AuthorFolder below it ("downloadAuthorItem" needs two or three names
// there). Then writes the job's destination file and a "running" status file and starts the
// worker with the request, its Directory replaced by the destination folder and its Filename by
// the job number. Replies {"id": job ID, "number": job number}. When the worker cannot be
// started, both job files are removed again and the error is "Could not start the macOS download
// worker."; sub-folders made for AuthorFolder stay in every case.
Result<response> startDownload(const std::string& homeFolder, const std::string& applicationFolder,
                               const message& request);

// Starts the worker of jobID with the amended request (startWorker in the product).
using WorkerStart = Error (*)(const std::string& jobID, const message& request);

// startDownload with the worker started by start, so that a test can see what the worker
// would get and when, or make the start fail.
Result<response> startDownload(const std::string& homeFolder, const std::string& applicationFolder,
                               const message& request, WorkerStart start);

// The job ID of 16 random bytes: 32 lower-case hexadecimal digits, two per byte in byte order,
// the high half first.
std::string jobIDOf(const std::array<unsigned char, 16>& bytes);

}  // namespace tavolin
