// The driver's commands, grouped by what they act on. Each fills the reply's
// data lines or throws CommandError.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "Protocol.h"

namespace driver {

using Command = std::function<void(const Request&, Reply&)>;

// How long a cross-process SendMessage may take before the command fails.
constexpr UINT kSendTimeoutMs = 3000;

void AddWindowCommands(std::map<std::string, Command>& commands);
void AddInputCommands(std::map<std::string, Command>& commands);
void AddComCommands(std::map<std::string, Command>& commands);
void AddPlacementCommands(std::map<std::string, Command>& commands);

// Shared helpers.
HWND ParseWindow(const std::string& text);
HWND TargetWindow(const Request& request);  // argument 0, or its descendant with option id=
std::string WindowHandleText(HWND window);
std::string ClassName(HWND window);
std::string WindowText(HWND window);  // WM_GETTEXT, which works across processes
DWORD WindowProcessId(HWND window);

}  // namespace driver
