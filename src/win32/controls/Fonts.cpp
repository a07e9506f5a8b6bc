// Creation and release of the window's fonts.
#include "win32/controls/Fonts.h"

namespace kestrow::win32 {

Font& Font::operator=(Font&& other) noexcept {
    if (this != &other) {
        if (handle_) DeleteObject(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Font::~Font() {
    if (handle_) DeleteObject(handle_);
}

Font CreateSansSerif(int characterHeight, bool bold) {
    return Font(CreateFontA(-characterHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif"));
}

}  // namespace kestrow::win32
