// The codec on the two largest things it handles: a full streamed chunk frame coming in and a
// statusBatch-sized reply going out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "jobs/download_status.h"
#include "save/telegram_chunk_reader.h"
#include "wire/frame.h"
#include "wire/response.h"
#include "wire/telegram_chunk.h"

namespace {

constexpr std::size_t chunkBytes = 524288;

std::string chunkFrame() {
  std::string raw(chunkBytes, '\0');
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>((i * 131) >> 3);
  std::string body = "{\"chunk\":\"" + tavolin::encodeBase64(raw) + "\",\"finish\":false}";
  auto length = static_cast<std::uint32_t>(body.size());
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);
  return frame + body;
}

void BM_DecodeChunkFrame(benchmark::State& state) {
  const std::string frame = chunkFrame();
  for (auto _ : state) {
    tavolin::MemoryReader in(frame);
    tavolin::telegramChunk chunk;
    if (tavolin::readMessage(in, chunk) || chunk.Chunk.data.size() != chunkBytes)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(chunk.Chunk.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeChunkFrame)->Unit(benchmark::kMicrosecond);

// The streamed receive's own reader: the frame into kept room, the chunk decoded in place.
void BM_ReadChunkFrameForTheReceive(benchmark::State& state) {
  const std::string frame = chunkFrame();
  tavolin::TelegramChunkReader reader;
  for (auto _ : state) {
    tavolin::MemoryReader in(frame);
    if (reader.next(in) || reader.chunk().size() != chunkBytes)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(reader.chunk().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadChunkFrameForTheReceive)->Unit(benchmark::kMicrosecond);

tavolin::downloadStatus statusRecord(int i) {
  tavolin::downloadStatus status;
  status.State = i % 3 == 0 ? "done" : "running";
  status.Files = {"/Users/someone/Downloads/Videos/Some creator/A fairly long video title " +
                  std::to_string(i) + " 20261216-1734567890.mp4"};
  status.FilesExist = i % 3 == 0;
  status.TotalBytes = std::int64_t{734003200} + i;
  status.DownloadedBytes = std::int64_t{367001600} + i;
  status.Progress = 50.0 + i / 7.0;
  status.CanCancel = true;
  return status;
}

// As the statusBatch action answers: the records written one after the other into the
// statuses text, then the reply frame around it.
void BM_EncodeStatusBatchReply(benchmark::State& state) {
  std::vector<std::pair<std::string, tavolin::downloadStatus>> records;
  for (int i = 0; i < 250; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
    records.emplace_back(id, statusRecord(i));
  }
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string statuses = "{";
    for (const auto& [id, status] : records) {
      if (statuses.size() > 1) statuses += ',';
      tavolin::appendJsonString(statuses, id);
      statuses += ':';
      if (tavolin::appendJson(statuses, status)) state.SkipWithError("encoding failed");
    }
    statuses += '}';
    tavolin::response reply;
    reply.emplace("statuses", tavolin::Json::Raw{std::move(statuses)});
    for (const char* flag :
         {"telegramSave", "telegramBotSave", "telegramStableFolder", "telegramDirectSave"})
      reply.emplace(flag, tavolin::Json(true));
    tavolin::StringWriter out;
    if (tavolin::writeReply(out, reply)) state.SkipWithError("encoding failed");
    bytes = out.text.size();
    benchmark::DoNotOptimize(out.text.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeStatusBatchReply)->Unit(benchmark::kMicrosecond);

}  // namespace
