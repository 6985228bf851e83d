#include "install/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_CRC32_FOLDING 1
#endif

namespace {

quint32 TableCrc32(quint32 crc, const unsigned char *data, qint64 size)
{
    while (size > 0) {
        const uInt piece = uInt(qMin<qint64>(size, 1 << 30));
        crc = quint32(crc32(crc, data, piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

#ifdef VX_CRC32_FOLDING

// Folding as in Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ": the
// message is reduced, 64 bytes a step, to 16 bytes with the same CRC, which the table finishes.
// The constants are x^(4*128+32), x^(4*128-32), x^(128+32) and x^(128-32) modulo the ZIP
// polynomial, bit-reflected.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i value, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// `size` is a multiple of 16, at least 64.
__attribute__((target("pclmul,sse4.1"))) quint32 FoldedCrc32(quint32 crc, const unsigned char *data, qint64 size)
{
    const __m128i byFour = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i byOne = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const auto load = [](const unsigned char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    // The running CRC, inverted as zlib keeps it, goes into the first four bytes.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x0 = Fold(x0, byFour, load(data));
        x1 = Fold(x1, byFour, load(data + 16));
        x2 = Fold(x2, byFour, load(data + 32));
        x3 = Fold(x3, byFour, load(data + 48));
    }
    x0 = Fold(Fold(Fold(x0, byOne, x1), byOne, x2), byOne, x3);
    for (; size >= 16; data += 16, size -= 16)
        x0 = Fold(x0, byOne, load(data));
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x0);
    // The folded bytes already carry the inversion: the table starts from all ones.
    return TableCrc32(0xffffffffu, rest, sizeof rest);
}

bool CanFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

quint32 Crc32(quint32 crc, const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
#ifdef VX_CRC32_FOLDING
    if (size >= 64 && CanFold()) {
        const qint64 folded = size & ~qint64(15);
        crc = FoldedCrc32(crc, bytes, folded);
        bytes += folded;
        size -= folded;
    }
#endif
    return TableCrc32(crc, bytes, size);
}
