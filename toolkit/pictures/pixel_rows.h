// Rows of pixels decoded and drawn with the vector instructions the processor has (SSE2,
// SSSE3 or AVX2 on x86), else one pixel or a few at a time. Every instruction set gives the
// same pixels, bit for bit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace toolkit {

// Pixels of 3 or 4 bytes, blue first, loaded little-endian, and pairs of pixels stored at once.
inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
// Two pixels as they lie in memory, first one first: one 8-byte store instead of two.
inline std::uint64_t Pair(std::uint32_t first, std::uint32_t second) {
    if constexpr (std::endian::native == std::endian::big) return std::uint64_t{first} << 32 | second;
    return first | std::uint64_t{second} << 32;
}
inline void Store2(std::uint32_t* dst, std::uint64_t pair) { std::memcpy(dst, &pair, 8); }

// Kernels that each work on one row of count pixels (count >= 0). Each reads only the count
// pixels of src and writes only the count pixels of dst. Unless said, src and dst do not overlap.
struct TRowKernels {
    // 3-byte pixels, blue first, to 0x00RRGGBB.
    void (*From24)(const std::uint8_t* src, std::uint32_t* dst, int count);
    // 4-byte pixels, blue first, to 0x00RRGGBB: the fourth byte is left out.
    void (*From32)(const std::uint8_t* src, std::uint32_t* dst, int count);
    // 1-byte indexes into palette, which has 256 entries.
    void (*FromIndexes)(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* palette);
    // Copies src to dst but for the pixels equal to key, where dst keeps its own. src and dst
    // may overlap: the pixels are then taken in turn from the first, as one at a time would.
    void (*CopyExceptKey)(const std::uint32_t* src, std::uint32_t* dst, int count, std::uint32_t key);
};

// The instruction sets kernels are made for; each later one includes those before it.
enum class TRowIsa { Scalar, Sse2, Ssse3, Avx2 };

// The kernels in use, chosen once, on first use: for each, of the instruction sets the
// processor has, the one that a short timing on sample rows then finds fastest.
const TRowKernels& RowKernels();

// Every instruction set this processor has, Scalar first and the widest last.
std::vector<TRowIsa> SupportedRowIsas();
// The kernels of isa; the scalar ones when the processor lacks it. For tests and benchmarks
// that compare them.
const TRowKernels& RowKernelsFor(TRowIsa isa);
// "scalar", "sse2", "ssse3", "avx2".
const char* RowIsaName(TRowIsa isa);

}  // namespace toolkit
