// Commands that act on a program as the user would: clicks, keys, system
// commands, edited texts, moving and closing; a quit as another program may
// post it, and the end of the session as Windows announces it.
#include <cctype>

#include "Commands.h"

namespace driver {

namespace {

struct MouseMessages {
    UINT down;
    UINT up;
    WPARAM keyState;
};

MouseMessages ButtonMessages(const std::string& button) {
    if (button == "left") return {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON};
    if (button == "right") return {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON};
    if (button == "middle") return {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON};
    throw CommandError("button must be left, right or middle: " + button);
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!PostMessageA(window, message, wParam, lParam)) throw CommandError("post failed");
}

// click HWND [id=] [button=left|right|middle] [x=] [y=]: button down and up at a
// client point of the window or control (its centre unless given)
void Click(const Request& request, Reply&) {
    HWND target = TargetWindow(request);
    MouseMessages messages = ButtonMessages(request.Option("button").value_or("left"));
    RECT client{};
    GetClientRect(target, &client);
    auto x = static_cast<int>(request.OptionNumber("x").value_or(client.right / 2));
    auto y = static_cast<int>(request.OptionNumber("y").value_or(client.bottom / 2));
    LPARAM point = MAKELPARAM(x, y);
    Post(target, WM_MOUSEMOVE, 0, point);
    Post(target, messages.down, messages.keyState, point);
    Post(target, messages.up, 0, point);
}

// bm-click HWND [id=]: a button's own click message
void ButtonClick(const Request& request, Reply&) { Post(TargetWindow(request), BM_CLICK, 0, 0); }

LPARAM KeyData(UINT virtualKey, bool up) {
    UINT scanCode = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    LPARAM data = 1 | (static_cast<LPARAM>(scanCode) << 16);
    if (up) data |= (1 << 30) | (1u << 31);
    return data;
}

// key HWND [id=] VK: key down and up posted to the window or control
void Key(const Request& request, Reply&) {
    HWND target = TargetWindow(request);
    auto virtualKey = static_cast<UINT>(request.ArgNumber(1, "virtual key"));
    Post(target, WM_KEYDOWN, virtualKey, KeyData(virtualKey, false));
    Post(target, WM_KEYUP, virtualKey, KeyData(virtualKey, true));
}

// chars HWND [id=] TEXT: one WM_CHAR per byte of the text
void Chars(const Request& request, Reply&) {
    HWND target = TargetWindow(request);
    for (unsigned char c : request.Arg(1, "text")) Post(target, WM_CHAR, c, 1);
}

// input-key VK: key down and up through the system's input queue, to
// whichever window has the keyboard focus
void InputKey(const Request& request, Reply&) {
    auto virtualKey = static_cast<WORD>(request.ArgNumber(0, "virtual key"));
    INPUT inputs[2]{};
    for (auto& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, inputs, sizeof(INPUT)) != 2) throw CommandError("SendInput failed");
}

// activate HWND: brings the window to the foreground and gives it the focus
void Activate(const Request& request, Reply&) {
    HWND window = TargetWindow(request);
    if (!SetForegroundWindow(window)) throw CommandError("SetForegroundWindow failed");
}

// syscommand HWND CODE: a WM_SYSCOMMAND such as 0xF030 (maximize)
void SysCommand(const Request& request, Reply&) {
    Post(TargetWindow(request), WM_SYSCOMMAND, static_cast<WPARAM>(request.ArgNumber(1, "code")), 0);
}

// set-text HWND [id=] TEXT: replaces the text of a window or control (a spin edit's edit)
void SetText(const Request& request, Reply&) {
    HWND target = TargetWindow(request);
    const std::string& text = request.Arg(1, "text");
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &result) ||
        !result)
        throw CommandError("WM_SETTEXT failed");
}

// move HWND X Y: moves a top-level window to a screen position, as a drag would
void Move(const Request& request, Reply&) {
    auto x = static_cast<int>(request.ArgNumber(1, "x"));
    auto y = static_cast<int>(request.ArgNumber(2, "y"));
    if (!SetWindowPos(TargetWindow(request), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        throw CommandError("SetWindowPos failed");
}

// close HWND: posts WM_CLOSE
void Close(const Request& request, Reply&) { Post(TargetWindow(request), WM_CLOSE, 0, 0); }

// post-quit HWND: posts WM_QUIT to the thread that owns the window, as another
// program may, so that its message loop ends without a close
void PostQuit(const Request& request, Reply&) {
    DWORD thread = GetWindowThreadProcessId(TargetWindow(request), nullptr);
    if (!thread || !PostThreadMessageA(thread, WM_QUIT, 0, 0)) throw CommandError("PostThreadMessage failed");
}

// How long the end-of-session messages may take: the program's orderly close
// runs inside WM_ENDSESSION (lines, settings), beyond kSendTimeoutMs.
constexpr UINT kEndSessionTimeoutMs = 30000;

// end-session HWND: WM_QUERYENDSESSION (lParam 0, a shutdown), then
// WM_ENDSESSION with wParam TRUE when the window agreed and FALSE when it
// refused, as Windows sends them; replies the query's answer, the wParam sent,
// and whether WM_ENDSESSION returned (a program may end inside it).
// https://learn.microsoft.com/windows/win32/shutdown/wm-queryendsession
void EndSession(const Request& request, Reply& reply) {
    HWND window = TargetWindow(request);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, kEndSessionTimeoutMs, &answer))
        throw CommandError("no answer to WM_QUERYENDSESSION");
    const WPARAM ending = answer ? TRUE : FALSE;
    DWORD_PTR ignored = 0;
    const bool returned =
        SendMessageTimeoutA(window, WM_ENDSESSION, ending, 0, SMTO_NORMAL, kEndSessionTimeoutMs, &ignored) != 0;
    reply.Row({std::to_string(answer), std::to_string(ending), returned ? "1" : "0"});
}

}  // namespace

void AddInputCommands(std::map<std::string, Command>& commands) {
    commands["click"] = Click;
    commands["bm-click"] = ButtonClick;
    commands["key"] = Key;
    commands["chars"] = Chars;
    commands["input-key"] = InputKey;
    commands["activate"] = Activate;
    commands["syscommand"] = SysCommand;
    commands["set-text"] = SetText;
    commands["move"] = Move;
    commands["close"] = Close;
    commands["post-quit"] = PostQuit;
    commands["end-session"] = EndSession;
}

}  // namespace driver
