// Child-window ids of the main window's controls, and the private messages by
// which a control reports its colours (used by the test driver too).
#pragma once

namespace kestrow::win32 {

enum ControlId : int {
    kIdLabel0 = 100, kIdLabel1, kIdLabel2, kIdLabel3, kIdLabel4, kIdLabel5, kIdLabel6, kIdLabel7, kIdLabel8,
    kIdLabel9, kIdLabel10, kIdLabel12, kIdLabel180, kIdLabel360,
    kIdSpinEdit1 = 200, kIdSpinEdit2, kIdSpinEdit3, kIdSpinEdit4,
    kIdButton1 = 300, kIdButton2, kIdBApply, kIdBC0, kIdBC180, kIdBC360,
};

// Sent to a label or to the edit of a spin edit; the result is the colour as
// a COLORREF with system colours resolved.
constexpr unsigned kMsgGetFontColor = 0x8000 + 0x101;  // WM_APP + 0x101
constexpr unsigned kMsgGetBackColor = 0x8000 + 0x102;  // WM_APP + 0x102

constexpr const char* kMainWindowClass = "TForm1";
constexpr const char* kApplicationWindowClass = "TApplication";
constexpr const char* kLabelClass = "KestrowLabel";

}  // namespace kestrow::win32
