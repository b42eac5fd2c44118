#include "common/bytes.h"

#include <string>

#include <gtest/gtest.h>

#include "common/result.h"

namespace tv {
namespace {

TEST(Bytes, Crc32MatchesTheCheckValueAndRunsInPieces) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32(check.data(), check.size()), 0xCBF43926u);
    std::uint32_t reg = kCrc32Start;
    for (char c : check) reg = crc32_update(reg, static_cast<std::uint8_t>(c));
    EXPECT_EQ(~reg, 0xCBF43926u);
    reg = crc32_update(kCrc32Start, check.data(), 4);
    reg = crc32_update(reg, check.data() + 4, 5);
    EXPECT_EQ(~reg, 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
}

// Long runs take another way than short ones (and than a byte a step): every length and start
// around its limits gives the same register, and so do zero bytes counted rather than summed.
TEST(Bytes, Crc32OfLongRunsAndOfZerosMatchesByteSteps) {
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    const auto by_bytes = [](std::uint32_t reg, const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) reg = crc32_update(reg, static_cast<std::uint8_t>(p[i]));
        return reg;
    };
    for (std::size_t n : {0,   15,  16,  63,  64,  65,  79,  80,  127,  128,   129,  255,
                          256, 257, 271, 272, 320, 336, 511, 512, 1000, 65536, 69990})
        for (std::size_t from : {0, 1, 5, 9})
            for (std::uint32_t reg : {kCrc32Start, 0u, 0x12345678u})
                EXPECT_EQ(crc32_update(reg, bytes.data() + from, n), by_bytes(reg, bytes.data() + from, n))
                    << n << " from " << from;
    const std::string zeros(1000003, '\0');
    for (std::size_t n : {0, 1, 8, 100, 65536, 1000003})
        for (std::uint32_t reg : {kCrc32Start, 0u, 0x89ABCDEFu})
            EXPECT_EQ(crc32_zeros(reg, n), crc32_update(reg, zeros.data(), n)) << n;
}

TEST(Result, HoldsAValueOrAnError) {
    Result<int> good = 5;
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 5);
    Result<int> bad = fail(108, "The mapping is too small.");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 108);
    EXPECT_EQ(bad.error().message, "The mapping is too small.");
    Result<> done;
    EXPECT_TRUE(done.ok());
    Result<> refused = fail(3);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 3);
}

}  // namespace
}  // namespace tv
