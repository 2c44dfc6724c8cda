#include "base/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavolin {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '=';

// Decode table entries: 0..63 for the alphabet, otherwise one of these markers. All markers
// have a bit of 0xC0 set, so one test tells a character of the alphabet from anything else.
constexpr std::uint8_t skipped = 0xFE;  // "\r" and "\n"
constexpr std::uint8_t invalid = 0xFF;  // "=" and everything else

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = invalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  table['\r'] = skipped;
  table['\n'] = skipped;
  return table;
}

constexpr std::array<std::uint8_t, 256> decodeTable = makeDecodeTable();

// For the fast path: each character's six bits already moved to their place in a quantum's 24,
// one table per position; anything outside the alphabet sets the top byte.
using ShiftedTable = std::array<std::uint32_t, 256>;
constexpr ShiftedTable makeShiftedTable(int shift) {
  ShiftedTable table{};
  for (auto& entry : table) entry = 0xFF000000u;
  for (std::uint32_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = i << shift;
  return table;
}
constexpr ShiftedTable first = makeShiftedTable(18);
constexpr ShiftedTable second = makeShiftedTable(12);
constexpr ShiftedTable third = makeShiftedTable(6);
constexpr ShiftedTable fourth = makeShiftedTable(0);

std::uint8_t lookup(char c) {
  return decodeTable[static_cast<unsigned char>(c)];
}

Error corruptInput(std::size_t offset) {
  return Error("illegal base64 data at input byte " + std::to_string(offset));
}

bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *dst++ = alphabet[v >> 18];
    *dst++ = alphabet[v >> 12 & 0x3F];
    *dst++ = alphabet[v >> 6 & 0x3F];
    *dst++ = alphabet[v & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    *dst++ = alphabet[v >> 18];
    *dst++ = alphabet[v >> 12 & 0x3F];
    *dst++ = rest == 2 ? alphabet[v >> 6 & 0x3F] : padding;
    *dst++ = padding;
  }
  return out;
}

// The offsets in errors are the ones Go's encoding/base64 reports: the offending byte, except
// that input ending inside a quantum reports the end minus the characters read of it, a missing
// second "=" at the end reports the end, and a wrong one reports the byte before it.
Result<std::size_t> decodeBase64Into(std::string_view text, char* out) {
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* dst = reinterpret_cast<unsigned char*>(out);
  std::size_t written = 0;
  std::size_t si = 0;

  const auto emit = [&](std::uint32_t v, std::size_t bytes) {
    dst[written] = static_cast<unsigned char>(v >> 16);
    if (bytes > 1) dst[written + 1] = static_cast<unsigned char>(v >> 8);
    if (bytes > 2) dst[written + 2] = static_cast<unsigned char>(v);
    written += bytes;
  };

  for (;;) {
    // Fast path: four characters of the alphabet in a row. Kept in locals: the byte stores
    // could alias anything reached through a reference.
    {
      std::size_t from = si;
      unsigned char* to = dst + written;
      while (n - from >= 4) {
        const std::uint32_t v =
            first[in[from]] | second[in[from + 1]] | third[in[from + 2]] | fourth[in[from + 3]];
        if ((v >> 24) != 0) break;
        to[0] = static_cast<unsigned char>(v >> 16);
        to[1] = static_cast<unsigned char>(v >> 8);
        to[2] = static_cast<unsigned char>(v);
        to += 3;
        from += 4;
      }
      written = static_cast<std::size_t>(to - dst);
      si = from;
    }
    if (si == n) break;

    // Slow path: one quantum, skipping line breaks and handling the padding at the end.
    std::uint32_t v = 0;
    std::size_t j = 0;
    bool last = false;
    while (j < 4) {
      if (si == n) {
        if (j == 0) return written;
        return corruptInput(si - j);
      }
      const char ch = text[si++];
      const std::uint8_t value = lookup(ch);
      if (value < 64) {
        v |= std::uint32_t{value} << (18 - 6 * j);
        ++j;
        continue;
      }
      if (value == skipped) continue;
      if (ch != padding || j < 2) return corruptInput(si - 1);

      if (j == 2) {  // a second "=" must follow, line breaks aside
        while (si < n && isLineBreak(text[si])) ++si;
        if (si == n) return corruptInput(n);
        if (text[si] != padding) return corruptInput(si - 1);
        ++si;
      }
      while (si < n && isLineBreak(text[si])) ++si;
      if (si < n) return corruptInput(si);  // something after the padding
      last = true;
      break;
    }
    if (last) {
      emit(v, j - 1);
      break;
    }
    emit(v, 3);
  }
  return written;
}

Result<std::string> decodeBase64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');  // every quantum takes at least four input bytes
  auto written = decodeBase64Into(text, out.data());
  if (!written.ok()) return written.error();
  out.resize(written.value());
  return out;
}

}  // namespace tavolin
