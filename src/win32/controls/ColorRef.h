// Turns the program's named colours into Windows colours: a system colour is
// looked up at the moment of use, so it follows a change of the colour scheme.
#pragma once

#include <windows.h>

#include "core/Colors.h"

namespace kestrow::win32 {

inline COLORREF ResolveColor(Color color) {
    if (color & kSystemColor) return GetSysColor(static_cast<int>(color & ~kSystemColor));
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

// A solid brush for one colour, made again only when the resolved colour changes.
class CachedBrush {
public:
    CachedBrush() = default;
    CachedBrush(const CachedBrush&) = delete;
    CachedBrush& operator=(const CachedBrush&) = delete;
    ~CachedBrush() {
        if (brush_) DeleteObject(brush_);
    }

    HBRUSH For(Color color) {
        COLORREF wanted = ResolveColor(color);
        if (!brush_ || wanted != made_) {
            if (brush_) DeleteObject(brush_);
            brush_ = CreateSolidBrush(wanted);
            made_ = wanted;
        }
        return brush_;
    }

private:
    HBRUSH brush_ = nullptr;
    COLORREF made_ = 0;
};

}  // namespace kestrow::win32
