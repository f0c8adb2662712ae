#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The window's pictures, drawn in code so that no image file has to be shipped, and the tool's
// icon, which the build draws from the launcher's SVG into the program.
// Window (GUI) thread only, like every QPixmap.
namespace pictures {

// The tool's icon in the sizes the launcher's are drawn in.
QIcon appIcon();

// The banner across the top: the tool's icon as the logo and the maker's name with the product
// caption on blue.
// Sizes are in the window's units; devicePixelRatio device pixels are drawn to each.
QPixmap banner(const QString& makerName, int width, int height, qreal devicePixelRatio = 1.0);

// The link status lights, 19 x 19.
QPixmap redLight();
QPixmap greenLight();

enum class HelpLanguage { Chinese, English };

// How the Wiegand offset picks the first bit of a 96-bit tag: 12 bytes, byte 1 holding bits
// 0 to 7, and the examples byte 0 / bit 1 -> bit 1, byte 1 / bit 3 -> bit 11,
// byte 2 / bit 5 -> bit 21, byte 4 / bit 2 -> bit 34.
// Its size in the window's units is deviceIndependentSize().
QPixmap helpPicture(HelpLanguage language, qreal devicePixelRatio = 1.0);

}  // namespace pictures
