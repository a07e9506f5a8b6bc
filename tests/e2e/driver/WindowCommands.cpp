// Commands that look at windows: listing, texts, colours, rectangles, and
// the message boxes (#32770 dialogs) that a program shows.
#include <cstdio>
#include <vector>

#include "Commands.h"
#include "win32/controls/WindowNames.h"

namespace driver {

namespace {

constexpr const char* kDialogClass = "#32770";
constexpr int kMessageBoxTextId = 0xFFFF;  // the static control that holds a message box's text

// Collects each enumerated window; lambdas cannot carry the stdcall
// convention that the i686 callbacks need.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> windows;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string ColorText(LRESULT color) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(GetRValue(color)),
                  static_cast<unsigned>(GetGValue(color)), static_cast<unsigned>(GetBValue(color)));
    return text;
}

LRESULT AskColor(HWND control, UINT message) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(control, message, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
        throw CommandError("no answer to the colour message");
    return static_cast<LRESULT>(result);
}

bool Matches(HWND window, const Request& request) {
    if (auto cls = request.Option("class"); cls && ClassName(window) != *cls) return false;
    if (auto pid = request.OptionNumber("pid"); pid && WindowProcessId(window) != static_cast<DWORD>(*pid))
        return false;
    if (auto visible = request.OptionNumber("visible"); visible && (IsWindowVisible(window) != 0) != (*visible != 0))
        return false;
    if (auto title = request.Option("title"); title && WindowText(window) != *title) return false;
    return true;
}

std::string MessageBoxText(HWND dialog) {
    if (HWND text = GetDlgItem(dialog, kMessageBoxTextId)) return WindowText(text);
    return "";
}

// windows [class=] [title=] [pid=] [visible=0|1]: hwnd pid visible class title
void ListWindows(const Request& request, Reply& reply) {
    for (HWND window : TopLevelWindows()) {
        if (!Matches(window, request)) continue;
        reply.Row({WindowHandleText(window), std::to_string(WindowProcessId(window)),
                   IsWindowVisible(window) ? "1" : "0", ClassName(window), WindowText(window)});
    }
}

// children HWND: hwnd id visible enabled class text, for every descendant
void ListChildren(const Request& request, Reply& reply) {
    HWND parent = ParseWindow(request.Arg(0, "window"));
    for (HWND child : Descendants(parent)) {
        reply.Row({WindowHandleText(child), std::to_string(GetDlgCtrlID(child)), IsWindowVisible(child) ? "1" : "0",
                   IsWindowEnabled(child) ? "1" : "0", ClassName(child), WindowText(child)});
    }
}

// text HWND [id=]: the text of the window or of its control
void Text(const Request& request, Reply& reply) { reply.Row({WindowText(TargetWindow(request))}); }

// colors HWND id=: font colour and background colour as RRGGBB
void Colors(const Request& request, Reply& reply) {
    HWND control = TargetWindow(request);
    reply.Row({ColorText(AskColor(control, kestrow::win32::kMsgGetFontColor)),
               ColorText(AskColor(control, kestrow::win32::kMsgGetBackColor))});
}

// rect HWND [id=]: window rectangle (screen) left top right bottom, then client width height
void Rect(const Request& request, Reply& reply) {
    HWND window = TargetWindow(request);
    RECT outer{}, client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) throw CommandError("no rectangle");
    reply.Row({std::to_string(outer.left), std::to_string(outer.top), std::to_string(outer.right),
               std::to_string(outer.bottom), std::to_string(client.right - client.left),
               std::to_string(client.bottom - client.top)});
}

// state HWND [id=]: visible enabled of a window or control
void State(const Request& request, Reply& reply) {
    HWND window = TargetWindow(request);
    reply.Row({IsWindowVisible(window) ? "1" : "0", IsWindowEnabled(window) ? "1" : "0"});
}

// boxes [pid=] [title=]: hwnd pid caption text of every message box
void ListBoxes(const Request& request, Reply& reply) {
    for (HWND window : TopLevelWindows()) {
        if (ClassName(window) != kDialogClass || !Matches(window, request)) continue;
        reply.Row({WindowHandleText(window), std::to_string(WindowProcessId(window)), WindowText(window),
                   MessageBoxText(window)});
    }
}

// press-ok HWND: presses the box's OK button (or its only button) as a click would
void PressOk(const Request& request, Reply& reply) {
    HWND dialog = ParseWindow(request.Arg(0, "window"));
    HWND button = GetDlgItem(dialog, IDOK);
    if (!button) {
        for (HWND child : Descendants(dialog))
            if (ClassName(child) == "Button") {
                button = child;
                break;
            }
    }
    if (!button) throw CommandError("no button in the box");
    int id = GetDlgCtrlID(button);
    if (!PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
        throw CommandError("post failed");
    reply.Row({std::to_string(id)});
}

// app-title PID: the text of the process's application window (class TApplication)
void AppTitle(const Request& request, Reply& reply) {
    auto pid = static_cast<DWORD>(request.ArgNumber(0, "pid"));
    for (HWND window : TopLevelWindows()) {
        if (WindowProcessId(window) == pid && ClassName(window) == kestrow::win32::kApplicationWindowClass) {
            reply.Row({WindowText(window)});
            return;
        }
    }
    throw CommandError("no application window");
}

// x-window HWND: the X11 window that Wine's display driver made for the window,
// 0 when it has none. Wine answers neither WM_GETICON nor GetClassLongPtr's
// icons across processes, so a test reads a window's icons from the X window
// (_NET_WM_ICON), where Wine puts them for the desktop's taskbar.
void XWindow(const Request& request, Reply& reply) {
    HWND window = ParseWindow(request.Arg(0, "window"));
    reply.Row({std::to_string(reinterpret_cast<uintptr_t>(GetPropA(window, "__wine_x11_whole_window")))});
}

// foreground: the foreground window, 0 when none
void Foreground(const Request&, Reply& reply) { reply.Row({WindowHandleText(GetForegroundWindow())}); }

}  // namespace

void AddWindowCommands(std::map<std::string, Command>& commands) {
    commands["windows"] = ListWindows;
    commands["children"] = ListChildren;
    commands["text"] = Text;
    commands["colors"] = Colors;
    commands["rect"] = Rect;
    commands["state"] = State;
    commands["boxes"] = ListBoxes;
    commands["press-ok"] = PressOk;
    commands["app-title"] = AppTitle;
    commands["foreground"] = Foreground;
    commands["x-window"] = XWindow;
}

HWND ParseWindow(const std::string& text) {
    auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(ParseNumber(text, "window")));
    if (!IsWindow(window)) throw CommandError("no such window: " + text);
    return window;
}

HWND TargetWindow(const Request& request) {
    HWND window = ParseWindow(request.Arg(0, "window"));
    auto id = request.OptionNumber("id");
    if (!id) return window;
    for (HWND child : Descendants(window))
        if (GetDlgCtrlID(child) == *id) return child;
    throw CommandError("no control with id " + std::to_string(*id));
}

std::string WindowHandleText(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

std::string ClassName(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    DWORD_PTR copied = 0;
    std::string text;
    if (SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        text.assign(length + 1, '\0');
        if (SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied)) {
            text.resize(copied);
            return text;
        }
    }
    // A window that does not answer still has the caption the system keeps for it.
    text.assign(1024, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

DWORD WindowProcessId(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

}  // namespace driver
