// What of a picture still shows once the pictures drawn after it are taken away: a few
// rectangles, for the picture batch and the picture store alike.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "toolkit/pictures/types.h"

namespace toolkit {

// Up to this many rectangles describe what is left of a picture once later ones are taken
// away; a picture whose rest would need more is drawn with more than it needs, which is
// harmless since the later pictures are drawn over it.
constexpr std::size_t kMaxParts = 16;

struct TParts {
    std::array<TRect, kMaxParts> rects;
    std::size_t count = 0;

    bool operator==(const TParts& o) const {
        return count == o.count && std::equal(rects.begin(), rects.begin() + count, o.rects.begin());
    }
};

inline bool Overlap(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Replaces parts with what of them lies outside cover; false, changing nothing, when that
// would take more than kMaxParts rectangles.
inline bool Subtract(TParts& parts, const TRect& cover) {
    TParts rest;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const TRect& r = parts.rects[i];
        TRect pieces[4];
        std::size_t n = 0;
        if (!Overlap(r, cover)) {
            pieces[n++] = r;
        } else {
            const int top = std::max(r.Top, cover.Top), bottom = std::min(r.Bottom, cover.Bottom);
            if (r.Top < cover.Top) pieces[n++] = {r.Left, r.Top, r.Right, cover.Top};
            if (cover.Bottom < r.Bottom) pieces[n++] = {r.Left, cover.Bottom, r.Right, r.Bottom};
            if (r.Left < cover.Left) pieces[n++] = {r.Left, top, cover.Left, bottom};
            if (cover.Right < r.Right) pieces[n++] = {cover.Right, top, r.Right, bottom};
        }
        if (rest.count + n > kMaxParts) return false;
        for (std::size_t k = 0; k < n; ++k) rest.rects[rest.count++] = pieces[k];
    }
    parts = rest;
    return true;
}

}  // namespace toolkit
