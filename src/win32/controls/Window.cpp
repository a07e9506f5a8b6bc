#include "win32/controls/Window.h"

namespace kestrow::win32 {

bool RegisterClassOnce(const WNDCLASSEXA& windowClass) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExA(windowClass.hInstance, windowClass.lpszClassName, &existing)) return true;
    return RegisterClassExA(&windowClass) != 0;
}

WindowIcons LoadWindowIcons(HINSTANCE instance, const char* name) {
    // LoadIcon gives the large size only; the small one is picked from the
    // group by LoadImage rather than shrunk from the large one.
    WindowIcons icons;
    icons.icon = LoadIconA(instance, name);
    icons.iconSm = static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!icons.icon) icons.icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    return icons;
}

std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string WithLastError(const std::string& what) {
    const DWORD error = GetLastError();
    char message[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        message, sizeof message, nullptr);
    std::string text(message, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return what + " (error " + std::to_string(error) + (text.empty() ? "" : ": " + text) + ")";
}

}  // namespace kestrow::win32
