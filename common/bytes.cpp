#include "common/bytes.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TV_CRC32_FOLDING 1
#endif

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

namespace {

std::uint32_t crc32_by_tables(std::uint32_t reg, const std::uint8_t* p, std::size_t count) noexcept {
    const auto& t = kCrcTables;
    for (; count >= 8; p += 8, count -= 8) {
        const std::uint32_t lo = reg ^ load_le32(p), hi = load_le32(p + 4);
        reg = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    }
    for (; count > 0; ++p, --count) reg = t[0][(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return reg;
}

#ifdef TV_CRC32_FOLDING
#define TV_CLMUL __attribute__((target("pclmul,sse4.1")))

TV_CLMUL inline __m128i load16(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// `x` carried 128 bits on by `k` and added to `next`.
TV_CLMUL inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// What is left folded into one 16-byte lane, carried over the 16-byte blocks after it, then reduced
// to the register: 128 bits to 64, then to 32 by a Barrett step. `count` is a multiple of 16.
TV_CLMUL std::uint32_t finish_folding(__m128i x, const std::uint8_t* p, std::size_t count) noexcept {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    for (; count >= 16; p += 16, count -= 16) x = fold16(x, k3k4, load16(p));
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k3k4, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, q), 1));
}

// Carry-less multiplication folds four 16-byte lanes 64 bytes on a step, then the lanes into one:
// several times the tables' speed, so that summing what a card read writes costs a few percent of
// the read. The constants are x to the power of the distance folded, plus and less 32, modulo the
// bit-reflected polynomial (reflected and shifted by one). `count` is a multiple of 16, at least 64.
TV_CLMUL std::uint32_t crc32_by_folding(std::uint32_t reg, const std::uint8_t* p, std::size_t count) noexcept {
    const __m128i k512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    for (p += 64, count -= 64; count >= 64; p += 64, count -= 64) {
        x1 = fold16(x1, k512, load16(p));
        x2 = fold16(x2, k512, load16(p + 16));
        x3 = fold16(x3, k512, load16(p + 32));
        x4 = fold16(x4, k512, load16(p + 48));
    }
    return finish_folding(fold16(fold16(fold16(x1, k128, x2), k128, x3), k128, x4), p, count);
}

#define TV_WIDE_CLMUL __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

TV_WIDE_CLMUL inline __m512i load64(const std::uint8_t* at) { return _mm512_loadu_si512(at); }

TV_WIDE_CLMUL inline __m512i fold64(__m512i x, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next,
                                     0x96);
}

TV_WIDE_CLMUL inline __m512i in_each_lane(long long high, long long low) {
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The same four lanes at a time in 64-byte registers, 256 bytes a step where the processor has
// them. `count` is a multiple of 16, at least 256.
TV_WIDE_CLMUL std::uint32_t crc32_by_wide_folding(std::uint32_t reg, const std::uint8_t* p,
                                                  std::size_t count) noexcept {
    const __m512i k2048 = in_each_lane(0x01322d1430, 0x011542778a);
    const __m512i k512 = in_each_lane(0x01c6e41596, 0x0154442bd4);
    __m512i a = _mm512_xor_si512(load64(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
    __m512i b = load64(p + 64), c = load64(p + 128), d = load64(p + 192);
    for (p += 256, count -= 256; count >= 256; p += 256, count -= 256) {
        a = fold64(a, k2048, load64(p));
        b = fold64(b, k2048, load64(p + 64));
        c = fold64(c, k2048, load64(p + 128));
        d = fold64(d, k2048, load64(p + 192));
    }
    a = fold64(fold64(fold64(a, k512, b), k512, c), k512, d);
    for (; count >= 64; p += 64, count -= 64) a = fold64(a, k512, load64(p));
    const __m128i k384 = _mm_set_epi64x(0x0174359406, 0x003db1ecdc);
    const __m128i k256 = _mm_set_epi64x(0x015a546366, 0x00f1da05aa);
    const __m128i k128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i x = fold16(_mm512_maskz_extracti32x4_epi32(0xF, a, 0), k384,
                             fold16(_mm512_maskz_extracti32x4_epi32(0xF, a, 1), k256,
                                    fold16(_mm512_maskz_extracti32x4_epi32(0xF, a, 2), k128,
                                           _mm512_maskz_extracti32x4_epi32(0xF, a, 3))));
    return finish_folding(x, p, count);
}

// 0 the tables, 1 folding in 16-byte registers, 2 in 64-byte ones.
int folding_width() noexcept {
    static const int width = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) return 0;
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") ? 2 : 1;
    }();
    return width;
}
#endif

// a * b modulo the polynomial, both bit-reflected (x^0 in the top bit).
std::uint32_t multiply_mod(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1u ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

}  // namespace

std::uint32_t crc32_zeros(std::uint32_t reg, std::uint64_t count) noexcept {
    // x^(8 count): square x^8 step by step and multiply in the powers that count's bits name.
    std::uint32_t power = 1u << 23, result = 1u << 31;
    for (std::uint64_t n = count; n != 0; n >>= 1) {
        if (n & 1u) result = multiply_mod(result, power);
        power = multiply_mod(power, power);
    }
    return multiply_mod(result, reg);
}

std::uint32_t crc32_update(std::uint32_t reg, const void* bytes, std::size_t count) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
#ifdef TV_CRC32_FOLDING
    const int width = count >= 64 ? folding_width() : 0;
    if (width > 0) {
        const std::size_t whole = count & ~static_cast<std::size_t>(15);
        reg = width == 2 && whole >= 256 ? crc32_by_wide_folding(reg, p, whole) : crc32_by_folding(reg, p, whole);
        p += whole;
        count -= whole;
    }
#endif
    return crc32_by_tables(reg, p, count);
}

}  // namespace tv
