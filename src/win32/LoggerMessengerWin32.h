// Window messaging for the Logger32 link.
#pragma once

#include "links/LoggerLink.h"

namespace kestrow::win32 {

class Win32LoggerMessenger : public LoggerMessenger {
public:
    WindowHandle FindLoggerWindow() override;
    bool WindowExists(WindowHandle window) override;
    std::uint32_t RegisterMessage(const std::string& name) override;
    void Post(WindowHandle window, std::uint32_t message, std::int32_t wParam, std::int32_t lParam) override;
};

}  // namespace kestrow::win32
