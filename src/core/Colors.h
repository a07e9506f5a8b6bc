// Named colours. Fixed colours are 0x00BBGGRR (as a Windows COLORREF); system
// colours carry kSystemColor and the system colour index, resolved by the window.
#pragma once

#include <cstdint>

namespace kestrow {

using Color = std::uint32_t;

constexpr Color Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return Color(red) | (Color(green) << 8) | (Color(blue) << 16);
}

constexpr Color kSystemColor = 0x80000000u;

constexpr Color clBlack = Rgb(0, 0, 0);
constexpr Color clRed = Rgb(255, 0, 0);
constexpr Color clLime = Rgb(0, 255, 0);
constexpr Color clYellow = Rgb(255, 255, 0);
constexpr Color clBlue = Rgb(0, 0, 255);
constexpr Color clAqua = Rgb(0, 255, 255);
constexpr Color clMoneyGreen = Rgb(192, 220, 192);
constexpr Color clSkyBlue = Rgb(166, 202, 240);
constexpr Color clPeach = Rgb(255, 204, 153);
constexpr Color clLavender = Rgb(221, 204, 255);
constexpr Color clWindowText = kSystemColor | 8;  // COLOR_WINDOWTEXT
constexpr Color clBtnFace = kSystemColor | 15;    // COLOR_BTNFACE
constexpr Color clInfoBk = kSystemColor | 24;     // COLOR_INFOBK
constexpr Color clWindow = kSystemColor | 5;      // COLOR_WINDOW

}  // namespace kestrow
