// Opens the help file in the HTML Help viewer, loaded from hhctrl.ocx on first use.
#pragma once

#include <windows.h>

#include "app/FormPlatform.h"

namespace kestrow::win32 {

class Win32Help : public HelpViewer {
public:
    explicit Win32Help(HWND owner) : owner_(owner) {}
    void Open(const std::string& helpFile) override;

private:
    HWND owner_;
};

}  // namespace kestrow::win32
