#include "app/win32/HelpWin32.h"

namespace kestrow::win32 {
namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
constexpr UINT kHhDisplayTopic = 0;

HtmlHelpFunction LoadHtmlHelp() {
    // Loaded once and kept for the rest of the run, as the viewer window lives on.
    static HtmlHelpFunction function = [] {
        HMODULE module = LoadLibraryA("hhctrl.ocx");
        return module ? reinterpret_cast<HtmlHelpFunction>(GetProcAddress(module, "HtmlHelpA")) : nullptr;
    }();
    return function;
}

}  // namespace

void Win32Help::Open(const std::string& helpFile) {
    if (HtmlHelpFunction htmlHelp = LoadHtmlHelp()) htmlHelp(owner_, helpFile.c_str(), kHhDisplayTopic, 0);
}

}  // namespace kestrow::win32
