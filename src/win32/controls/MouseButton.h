// Which mouse button a press came from, as the window's mouse-down handlers see it.
#pragma once

namespace kestrow::win32 {

enum class MouseButton { Left, Right, Middle };

}  // namespace kestrow::win32
