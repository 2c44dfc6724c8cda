// The codec on the two largest things it handles: a full streamed chunk frame coming in and a
// statusBatch-sized reply going out.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "host/frame.h"
#include "host/response.h"
#include "save/telegram_chunk.h"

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

tavolin::Json statusRecord(int i) {
  return tavolin::Json::object({
      {"state", tavolin::Json(i % 3 == 0 ? "done" : "running")},
      {"files", tavolin::Json(tavolin::JsonArray{tavolin::Json(
                    "/Users/someone/Downloads/Videos/Some creator/A fairly long video title " +
                    std::to_string(i) + " 20261216-1734567890.mp4")})},
      {"filesExist", tavolin::Json(i % 3 == 0)},
      {"totalBytes", tavolin::Json(std::int64_t{734003200} + i)},
      {"downloadedBytes", tavolin::Json(std::int64_t{367001600} + i)},
      {"progress", tavolin::Json(50.0 + i / 7.0)},
      {"canCancel", tavolin::Json(true)},
  });
}

void BM_EncodeStatusBatchReply(benchmark::State& state) {
  tavolin::JsonMap statuses;
  for (int i = 0; i < 250; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
    statuses[id] = statusRecord(i);
  }
  tavolin::response reply{{"statuses", tavolin::sortedObject(statuses)},
                          {"telegramBotSave", tavolin::Json(true)},
                          {"telegramDirectSave", tavolin::Json(true)},
                          {"telegramSave", tavolin::Json(true)},
                          {"telegramStableFolder", tavolin::Json(true)}};
  std::size_t bytes = 0;
  for (auto _ : state) {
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
