#include "win32/HelpWin32.h"

namespace kestrow::win32 {
namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
constexpr UINT kHhDisplayTopic = 0;

HtmlHelpFunction LoadHtmlHelp() {
    // Loaded once and kept for the rest of the run, as the viewer window lives on.
    static HtmlHelpFunction function = [] {
        HMODULE module = LoadLibraryA("hhctrl.ocx");
        if (!module) return HtmlHelpFunction{};
        // GetProcAddress knows no signatures; the exported HtmlHelpA has this one.
        return reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpA")));
    }();
    return function;
}

}  // namespace

void Win32Help::Open(const std::string& helpFile) {
    if (HtmlHelpFunction htmlHelp = LoadHtmlHelp()) htmlHelp(owner_, helpFile.c_str(), kHhDisplayTopic, 0);
}

}  // namespace kestrow::win32
