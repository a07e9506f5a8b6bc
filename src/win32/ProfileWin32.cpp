#include "win32/ProfileWin32.h"

#include <windows.h>

namespace kestrow::win32 {

std::string Win32Profile::Read(const std::string& path, std::string_view section, std::string_view key) {
    char value[2048] = {};
    const std::string s(section), k(key);
    const DWORD length = GetPrivateProfileStringA(s.c_str(), k.c_str(), "", value, sizeof value, path.c_str());
    return std::string(value, length);
}

bool Win32Profile::Write(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view value) {
    const std::string s(section), k(key), v(value);
    return WritePrivateProfileStringA(s.c_str(), k.c_str(), v.c_str(), path.c_str()) != FALSE;
}

}  // namespace kestrow::win32
