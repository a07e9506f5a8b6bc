// What other programs (the test driver among them) see of our controls: the
// window class names and the private messages by which a control reports its
// colours.
#pragma once

namespace kestrow::win32 {

constexpr const char* kApplicationWindowClass = "TApplication";
constexpr const char* kLabelClass = "KestrowLabel";
constexpr const char* kSpinButtonsClass = "KestrowSpinButtons";
constexpr const char* kHintClass = "KestrowHint";

// Sent to a label or to the edit of a spin edit; the result is the colour as
// a COLORREF with system colours resolved.
constexpr unsigned kMsgGetFontColor = 0x8000 + 0x101;  // WM_APP + 0x101
constexpr unsigned kMsgGetBackColor = 0x8000 + 0x102;  // WM_APP + 0x102

}  // namespace kestrow::win32
