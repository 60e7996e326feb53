#pragma once

#include <QRect>
#include <QSize>

namespace hx {

// Window layouts are kept in twips, as the designer wrote them down; 15 twips
// make one pixel at 96 dpi (Qt scales pixels for high-DPI screens).
constexpr int TwipsToPixels(int twips) { return twips / 15; }

constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

constexpr QSize TwipsSize(int width, int height) {
    return QSize(TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace hx
