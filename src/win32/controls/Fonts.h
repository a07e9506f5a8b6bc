// The window's fonts: "MS Sans Serif" at a character height in pixels, owned
// for the window's life.
#pragma once

#include <windows.h>

namespace kestrow::win32 {

class Font {
public:
    Font() = default;
    explicit Font(HFONT handle) : handle_(handle) {}
    Font(Font&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    HFONT Handle() const { return handle_; }

private:
    HFONT handle_ = nullptr;
};

// A negative height asks for the character height (cell height less internal
// leading), which is how the layout gives its font sizes.
Font CreateSansSerif(int characterHeight, bool bold);

}  // namespace kestrow::win32
