// The row kernels: the scalar ones, which every build has, and on x86 (g++ or clang) those
// for SSE2, SSSE3 and AVX2, each compiled for its instruction set alone through a target
// attribute and called only where the processor has it. Most vector kernels do whole blocks
// and then, for the pixels left over, one more block placed to end where the row ends, over
// part of the one before: pixels written twice get the same value twice, and nothing outside
// the row is read or written. Rows narrower than a block go to a narrower kernel.
#include "toolkit/pictures/pixel_rows.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QUARNBY_ROWS_X86 1
#include <immintrin.h>
#endif

namespace toolkit {

namespace {

// Four pixels from twelve bytes at a time: two overlapping 8-byte loads, each giving two
// pixels that shifts and masks put in place for one 8-byte store.
void From24Scalar(const std::uint8_t* src, std::uint32_t* dst, int count) {
    constexpr std::uint64_t kLow = 0xFFFFFF, kHigh = kLow << 32;
    int x = 0;
    for (; x + 4 <= count; x += 4, src += 12) {
        const std::uint64_t a = Load64(src), b = Load64(src + 4);    // bytes 0-7 and 4-11
        std::uint64_t first = (a & kLow) | (a << 8 & kHigh);         // bytes 0-2 and 3-5
        std::uint64_t second = (b >> 16 & kLow) | (b >> 8 & kHigh);  // bytes 6-8 and 9-11
        if constexpr (std::endian::native == std::endian::big) {
            first = first << 32 | first >> 32;
            second = second << 32 | second >> 32;
        }
        Store2(dst + x, first);
        Store2(dst + x + 2, second);
    }
    for (; x < count; ++x, src += 3) dst[x] = src[0] | src[1] << 8 | std::uint32_t{src[2]} << 16;
}

void From32Scalar(const std::uint8_t* src, std::uint32_t* dst, int count) {
    for (int x = 0; x < count; ++x, src += 4) dst[x] = Load32(src) & 0xFFFFFF;
}

// The indexes are loaded eight bytes at a time and taken apart in registers.
void FromIndexesScalar(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* palette) {
    const int eights = count / 8;
    for (int i = 0; i < eights; ++i, src += 8, dst += 8) {
        const std::uint64_t v = Load64(src);  // index k in bits 8k to 8k + 7
        Store2(dst, Pair(palette[v & 255], palette[v >> 8 & 255]));
        Store2(dst + 2, Pair(palette[v >> 16 & 255], palette[v >> 24 & 255]));
        Store2(dst + 4, Pair(palette[v >> 32 & 255], palette[v >> 40 & 255]));
        Store2(dst + 6, Pair(palette[v >> 48 & 255], palette[v >> 56]));
    }
    for (int i = 0; i < count % 8; ++i) dst[i] = palette[src[i]];
}

void CopyExceptKeyScalar(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t key) {
    for (int i = 0; i < count; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

constexpr TRowKernels kScalar{From24Scalar, From32Scalar, FromIndexesScalar, CopyExceptKeyScalar};

#if QUARNBY_ROWS_X86

// Whether count pixels at a and at b share any byte. Compared as numbers: the two need not
// lie in one object.
bool Overlap(const std::uint32_t* a, const std::uint32_t* b, int count) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = std::uintptr_t(count) * 4;
    return x < y + bytes && y < x + bytes;
}

#define QUARNBY_SSE2 __attribute__((target("sse2")))
#define QUARNBY_SSSE3 __attribute__((target("ssse3")))
#define QUARNBY_AVX2 __attribute__((target("avx2")))

// SSE2: four pixels a block.

QUARNBY_SSE2 inline void From32Block4(const std::uint8_t* src, std::uint32_t* dst) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(v, _mm_set1_epi32(0xFFFFFF)));
}
QUARNBY_SSE2 void From32Sse2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    if (count < 4) return From32Scalar(src, dst, count);
    int x = 0;
    for (; x + 4 <= count; x += 4) From32Block4(src + 4 * x, dst + x);
    if (x < count) From32Block4(src + 4 * (count - 4), dst + count - 4);
}

// A pixel equal to key keeps dst's pixel; doing a block twice gives what doing it once does.
QUARNBY_SSE2 inline void CopyExceptKeyBlock4(const std::uint32_t* src, std::uint32_t* dst, __m128i key) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i keep = _mm_cmpeq_epi32(s, key);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s)));
}
QUARNBY_SSE2 void CopyExceptKeySse2(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t key) {
    if (count < 4 || Overlap(src, dst, count)) return CopyExceptKeyScalar(src, dst, count, key);
    const __m128i k = _mm_set1_epi32(int(key));
    int x = 0;
    for (; x + 4 <= count; x += 4) CopyExceptKeyBlock4(src + x, dst + x, k);
    if (x < count) CopyExceptKeyBlock4(src + count - 4, dst + count - 4, k);
}

// Palette rows: the entries are loaded one at a time, as SSE2 has no gather, but four go out
// in one store. Four entries, one for each of the four indexes in v's bytes, first one first.
QUARNBY_SSE2 inline __m128i Lookup4(const std::uint32_t* palette, std::uint32_t v) {
    const __m128i a = _mm_cvtsi32_si128(int(palette[v & 255]));
    const __m128i b = _mm_cvtsi32_si128(int(palette[v >> 8 & 255]));
    const __m128i c = _mm_cvtsi32_si128(int(palette[v >> 16 & 255]));
    const __m128i d = _mm_cvtsi32_si128(int(palette[v >> 24]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}
QUARNBY_SSE2 void FromIndexesSse2(const std::uint8_t* src, std::uint32_t* dst, int count,
                                  const std::uint32_t* palette) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        std::uint32_t v[2];
        std::memcpy(v, src + x, 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Lookup4(palette, v[0]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), Lookup4(palette, v[1]));
    }
    for (; x < count; ++x) dst[x] = palette[src[x]];
}

// SSSE3: sixteen 3-byte pixels a block, from four 16-byte loads that stay inside its 48
// bytes, each put in place by one byte shuffle (an index with its top bit set gives 0).

QUARNBY_SSSE3 inline void From24Block16(const std::uint8_t* src, std::uint32_t* dst) {
    const __m128i front = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);     // bytes 0-11
    const __m128i back = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);  // 4-15
    for (int i = 0; i < 3; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(v, front));
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm_shuffle_epi8(last, back));
}
QUARNBY_SSSE3 void From24Ssse3(const std::uint8_t* src, std::uint32_t* dst, int count) {
    if (count < 16) return From24Scalar(src, dst, count);
    int x = 0;
    for (; x + 16 <= count; x += 16) From24Block16(src + 3 * x, dst + x);
    if (x < count) From24Block16(src + 3 * (count - 16), dst + count - 16);
}

// AVX2: eight pixels a block; indexes through a gather.

QUARNBY_AVX2 inline void From24Block8(const std::uint8_t* src, std::uint32_t* dst) {
    // Pixels 0-3 from bytes 0-11 of the first half, 4-7 from bytes 12-23, at 4-15 of the second.
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                             4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(front), back, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_shuffle_epi8(v, shuffle));
}
QUARNBY_AVX2 void From24Avx2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    if (count < 8) return From24Scalar(src, dst, count);
    int x = 0;
    for (; x + 8 <= count; x += 8) From24Block8(src + 3 * x, dst + x);
    if (x < count) From24Block8(src + 3 * (count - 8), dst + count - 8);
}

QUARNBY_AVX2 inline void From32Block8(const std::uint8_t* src, std::uint32_t* dst) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_and_si256(v, _mm256_set1_epi32(0xFFFFFF)));
}
QUARNBY_AVX2 void From32Avx2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    if (count < 8) return From32Sse2(src, dst, count);
    int x = 0;
    for (; x + 8 <= count; x += 8) From32Block8(src + 4 * x, dst + x);
    if (x < count) From32Block8(src + 4 * (count - 8), dst + count - 8);
}

QUARNBY_AVX2 inline void FromIndexesBlock8(const std::uint8_t* src, std::uint32_t* dst, const std::uint32_t* palette) {
    const __m256i indexes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), indexes, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}
QUARNBY_AVX2 void FromIndexesAvx2(const std::uint8_t* src, std::uint32_t* dst, int count,
                                  const std::uint32_t* palette) {
    if (count < 8) return FromIndexesScalar(src, dst, count, palette);
    int x = 0;
    for (; x + 8 <= count; x += 8) FromIndexesBlock8(src + x, dst + x, palette);
    if (x < count) FromIndexesBlock8(src + count - 8, dst + count - 8, palette);
}

QUARNBY_AVX2 inline void CopyExceptKeyBlock8(const std::uint32_t* src, std::uint32_t* dst, __m256i key) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi32(s, key)));
}
QUARNBY_AVX2 void CopyExceptKeyAvx2(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t key) {
    if (count < 8 || Overlap(src, dst, count)) return CopyExceptKeySse2(src, dst, count, key);
    const __m256i k = _mm256_set1_epi32(int(key));
    int x = 0;
    for (; x + 8 <= count; x += 8) CopyExceptKeyBlock8(src + x, dst + x, k);
    if (x < count) CopyExceptKeyBlock8(src + count - 8, dst + count - 8, k);
}

constexpr TRowKernels kSse2{From24Scalar, From32Sse2, FromIndexesSse2, CopyExceptKeySse2};
constexpr TRowKernels kSsse3{From24Ssse3, From32Sse2, FromIndexesSse2, CopyExceptKeySse2};
constexpr TRowKernels kAvx2{From24Avx2, From32Avx2, FromIndexesAvx2, CopyExceptKeyAvx2};

bool Has(TRowIsa isa) {
    __builtin_cpu_init();
    switch (isa) {
        case TRowIsa::Scalar: return true;
        case TRowIsa::Sse2: return __builtin_cpu_supports("sse2");
        case TRowIsa::Ssse3: return __builtin_cpu_supports("ssse3");
        case TRowIsa::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}

#else

bool Has(TRowIsa isa) { return isa == TRowIsa::Scalar; }

#endif

// Of the kernels in slot of every instruction set the processor has, the one fastest on
// the sample rows: the best of a few rounds taken in turn, each a few calls.
template <class Kernel, class Call>
Kernel Fastest(Kernel TRowKernels::*slot, const Call& call) {
    std::vector<Kernel> candidates;
    for (const TRowIsa isa : SupportedRowIsas()) {
        const Kernel kernel = RowKernelsFor(isa).*slot;
        if (std::find(candidates.begin(), candidates.end(), kernel) == candidates.end()) candidates.push_back(kernel);
    }
    if (candidates.size() == 1) return candidates.front();
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> best(candidates.size(), Clock::duration::max());
    for (const Kernel kernel : candidates) call(kernel);  // pages and caches warmed alike
    for (int round = 0; round < 5; ++round)
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto start = Clock::now();
            for (int repeat = 0; repeat < 4; ++repeat) call(candidates[i]);
            best[i] = std::min(best[i], Clock::now() - start);
        }
    return candidates[std::size_t(std::min_element(best.begin(), best.end()) - best.begin())];
}

// Which instruction set is fastest differs by kernel and processor (a gather can be slower
// than loads one at a time, 256-bit shuffles no faster than 128-bit ones), so each kernel is
// timed on rows of sample pixels, a third of them the key, and the fastest taken.
TRowKernels FastestKernels() {
    constexpr int kWidth = 512;
    constexpr std::uint32_t kKey = 0xFF00FF;
    std::vector<std::uint8_t> bytes(kWidth * 4);
    std::vector<std::uint32_t> pixels(kWidth), palette(256), dst(kWidth);
    std::uint32_t seed = 1;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (auto& b : bytes) b = std::uint8_t(next() >> 24);
    for (auto& p : pixels) p = next() % 3 == 0 ? kKey : next() >> 8;
    for (auto& p : palette) p = next() >> 8;
    using FromBytes = decltype(TRowKernels::From24);
    using FromIndexes = decltype(TRowKernels::FromIndexes);
    using CopyExceptKey = decltype(TRowKernels::CopyExceptKey);
    const auto fromBytes = [&](FromBytes kernel) { kernel(bytes.data(), dst.data(), kWidth); };
    TRowKernels chosen;
    chosen.From24 = Fastest(&TRowKernels::From24, fromBytes);
    chosen.From32 = Fastest(&TRowKernels::From32, fromBytes);
    chosen.FromIndexes = Fastest(&TRowKernels::FromIndexes,
                                 [&](FromIndexes kernel) { kernel(bytes.data(), dst.data(), kWidth, palette.data()); });
    chosen.CopyExceptKey = Fastest(&TRowKernels::CopyExceptKey,
                                   [&](CopyExceptKey kernel) { kernel(pixels.data(), dst.data(), kWidth, kKey); });
    return chosen;
}

}  // namespace

std::vector<TRowIsa> SupportedRowIsas() {
    std::vector<TRowIsa> isas;
    for (const TRowIsa isa : {TRowIsa::Scalar, TRowIsa::Sse2, TRowIsa::Ssse3, TRowIsa::Avx2})
        if (Has(isa)) isas.push_back(isa);
    return isas;
}

const TRowKernels& RowKernelsFor(TRowIsa isa) {
    if (!Has(isa)) return kScalar;
#if QUARNBY_ROWS_X86
    switch (isa) {
        case TRowIsa::Scalar: break;
        case TRowIsa::Sse2: return kSse2;
        case TRowIsa::Ssse3: return kSsse3;
        case TRowIsa::Avx2: return kAvx2;
    }
#endif
    return kScalar;
}

const TRowKernels& RowKernels() {
    static const TRowKernels chosen = FastestKernels();
    return chosen;
}

const char* RowIsaName(TRowIsa isa) {
    switch (isa) {
        case TRowIsa::Scalar: return "scalar";
        case TRowIsa::Sse2: return "sse2";
        case TRowIsa::Ssse3: return "ssse3";
        case TRowIsa::Avx2: return "avx2";
    }
    return "unknown";
}

}  // namespace toolkit
