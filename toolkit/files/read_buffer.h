// Byte buffers that files are read into: 64-byte aligned, their growth not zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace toolkit {

// Allocates on a 64-byte boundary. The kernel copies into a buffer that starts a few bytes
// past a page boundary several times slower, and glibc puts every block of 128 KiB or more at
// exactly 16 bytes past one. Growing a vector default-initialises its bytes instead of
// zeroing them, so that room a read never reaches costs neither time nor resident memory.
template <class T>
struct AlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    AlignedAllocator() = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <class U>
    bool operator==(const AlignedAllocator<U>&) const noexcept {
        return true;
    }
};

using TReadBuffer = std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>>;

}  // namespace toolkit
