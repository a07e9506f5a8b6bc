// The tooltip control and its tools.
#include "win32/controls/Tooltip.h"

#include <commctrl.h>

#include <string>

namespace kestrow::win32 {
namespace {

// A disabled control gets no mouse messages (they go to its parent), so each
// control has two tools: one for the control's window, one for its rectangle
// on the parent, which shows the hint while the control is disabled.
// No TTF_SUBCLASS: a subclassed window pays a property look-up for every
// message it gets (a server round trip under Wine, several per refresh tick);
// the message loop relays the mouse messages instead (Relay).
TOOLINFOA WindowTool(HWND parent, HWND control) {
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;  // accepted by every common-controls version
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

TOOLINFOA RectangleTool(HWND parent, HWND control) {
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = parent;
    tool.uId = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    GetWindowRect(control, &tool.rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&tool.rect), 2);
    return tool;
}

}  // namespace

Tooltip::~Tooltip() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool Tooltip::Create(HINSTANCE instance, HWND parent) {
    parent_ = parent;
    hwnd_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance,
                            nullptr);
    if (!hwnd_) return false;
    // Any width wider than the longest line: line feeds then break the lines.
    SendMessageA(hwnd_, TTM_SETMAXTIPWIDTH, 0, 400);
    return true;
}

void Tooltip::Add(HWND control) {
    if (!hwnd_ || !control) return;
    char empty[] = "";
    for (TOOLINFOA tool : {WindowTool(parent_, control), RectangleTool(parent_, control)}) {
        tool.lpszText = empty;
        SendMessageA(hwnd_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void Tooltip::Relay(const MSG& msg) {
    if (!hwnd_ || msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST) return;
    MSG copy = msg;
    SendMessageA(hwnd_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
}

void Tooltip::SetText(HWND control, std::string_view text) {
    if (!hwnd_ || !control) return;
    std::string copy(text);  // the tooltip keeps its own copy
    for (TOOLINFOA tool : {WindowTool(parent_, control), RectangleTool(parent_, control)}) {
        tool.lpszText = copy.data();
        SendMessageA(hwnd_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

}  // namespace kestrow::win32
