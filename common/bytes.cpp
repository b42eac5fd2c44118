#include "common/bytes.h"

#include <array>

namespace tv {
namespace {

// Eight tables: the register takes eight bytes a step (slicing by eight), several times faster
// than a byte a step. A card's recording, a kept read and a transfer file are summed whole, so
// this is what the checksum of hundreds of megabytes costs.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1u ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
    return t;
}
constexpr CrcTables kCrcTables = make_crc_tables();

}  // namespace

std::uint32_t crc32_update(std::uint32_t reg, std::uint8_t byte) noexcept {
    return kCrcTables[0][(reg ^ byte) & 0xFFu] ^ (reg >> 8);
}

std::uint32_t crc32_update(std::uint32_t reg, const void* bytes, std::size_t count) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const auto& t = kCrcTables;
    for (; count >= 8; p += 8, count -= 8) {
        const std::uint32_t lo = reg ^ load_le32(p), hi = load_le32(p + 4);
        reg = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
    for (; count > 0; ++p, --count) reg = t[0][(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return reg;
}

}  // namespace tv
