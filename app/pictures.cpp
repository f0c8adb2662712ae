/*
 * Paints the window's pictures with QPainter each time they are asked for and returns them by
 * value; nothing is kept between calls. banner() and helpPicture() start from canvas(), so their
 * coordinates are in the window's units, while the two lights share light(), which works in plain
 * pixels. The icon alone is loaded, from the images under ":/icons/", and banner() uses it again
 * as its logo. Pixmaps need the application object, so it must exist before any of these is
 * called.
 */
#include "app/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

#include "app/fonts.h"

namespace pictures {

namespace {

// In device pixels, with no ratio applied. The gradient in light() has its own fixed centre and
// radius, which do not follow a change here.
constexpr int kLightSize = 19;

QPixmap light(QColor centre, QColor rim) {
    QPixmap pixmap(kLightSize, kLightSize);
    // A new pixmap's content is undefined; without this the corners around the disc would show
    // whatever was there.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre lies up and left of the disc's middle at 9.5, so the light seems to shine from
    // there. The far edge of the disc is about 12 from (7, 7), beyond the radius of 10, and is
    // painted in the last colour, rim.
    QRadialGradient glow(QPointF(7, 7), 10);
    glow.setColorAt(0, centre.lighter(160));
    glow.setColorAt(0.6, centre);
    glow.setColorAt(1, rim);
    painter.setBrush(glow);
    painter.setPen(QPen(rim.darker(150), 1));
    // The circle runs from 1 to 18; its outline, 1 wide, reaches from 0.5 to 18.5 and so stays
    // within the 19 pixels.
    painter.drawEllipse(QRectF(1, 1, kLightSize - 2, kLightSize - 2));
    return pixmap;
}

// The first bit used is byteOffset * 8 + bitOffset, with bitOffset from 0 to 7.
struct Example {
    int byteOffset;
    int bitOffset;
};
// Must stay in ascending order of the resulting bit (1, 11, 21, 34), since helpPicture() places
// its rows by it. helpPicture() also has one colour for each entry.
constexpr std::array<Example, 4> kExamples{{{0, 1}, {1, 3}, {2, 5}, {4, 2}}};

// A picture of width x height in the window's units, with devicePixelRatio device pixels to each,
// so that it is drawn sharp on a scaled screen instead of being enlarged.
QPixmap canvas(int width, int height, qreal devicePixelRatio) {
    // The content is undefined at first: each caller must paint the whole area. At a ratio of 1.5,
    // 664 x 420 units become 996 x 630 device pixels.
    QPixmap pixmap(QSize(width, height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        // Both %1 are replaced by the one arg(): 16 gives "16x16".
        icon.addFile(QStringLiteral(":/icons/%1x%1/example.quellmark.Quellmark.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

QPixmap banner(const QString& makerName, int width, int height, qreal devicePixelRatio) {
    QPixmap pixmap = canvas(width, height, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, width, height);
    ground.setColorAt(0, QColor(0x0b, 0x3d, 0x91));
    ground.setColorAt(1, QColor(0x1e, 0x6f, 0xd9));
    painter.fillRect(QRect(0, 0, width, height), ground);

    // Logo: the icon the launcher shows, in the same square the window has always had.
    const int logo = height - 16;
    // Leaves 8 units above and below: a banner 60 high has a logo of 44.
    const QRect logoBox(12, 8, logo, logo);
    painter.drawPixmap(logoBox, appIcon().pixmap(logoBox.size(), devicePixelRatio));

    // QRect::right() is the last unit inside the box, not its edge: with a logo of 44 it is 55, so
    // the text starts at 69.
    const double textLeft = logoBox.right() + 14;
    painter.setPen(Qt::white);
    painter.setFont(fonts::kai(18, true));
    painter.drawText(QRectF(textLeft, 6, width - textLeft - 10, height * 0.55),
                     Qt::AlignLeft | Qt::AlignVCenter, makerName);
    painter.setFont(fonts::kai(11, false));
    painter.setPen(QColor(0xdd, 0xe8, 0xff));
    // The caption's band runs from 55 % to 95 % of the height, 33 to 57 in a banner 60 high, with
    // the text at its top, close under the name.
    painter.drawText(QRectF(textLeft, height * 0.55, width - textLeft - 10, height * 0.4),
                     Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Quellmark  UHF RFID 讀取器設定工具 · reader set-up tool"));
    return pixmap;
}

QPixmap redLight() {
    return light(QColor(0xe0, 0x20, 0x20), QColor(0x80, 0x00, 0x00));
}

QPixmap greenLight() {
    return light(QColor(0x20, 0xc0, 0x30), QColor(0x00, 0x60, 0x10));
}

QPixmap helpPicture(HelpLanguage language, qreal devicePixelRatio) {
    const bool chinese = language == HelpLanguage::Chinese;
    constexpr int kCell = 52;
    constexpr int kLeft = 20;
    constexpr int kBytes = 12;
    const int width = kLeft * 2 + kCell * kBytes;
    // The rows end at 50 + 80 + 4 * 50 = 330 and the closing text at 390. A fifth example would
    // push that text to 440, past the bottom.
    const int height = 420;
    QPixmap pixmap = canvas(width, height, devicePixelRatio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::black);
    painter.setFont(fonts::kai(13, true));
    painter.drawText(QRect(kLeft, 10, width - 2 * kLeft, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     chinese ? QStringLiteral("唯根偏移: 96 位元標籤 (12 Byte)")
                             : QStringLiteral("Wiegand offset: a 96-bit tag (12 bytes)"));

    // The 12 bytes with the bits each one holds.
    const int rowTop = 50;
    painter.setFont(fonts::kai(9, false));
    for (int byte = 0; byte < kBytes; ++byte) {
        const QRect cell(kLeft + byte * kCell, rowTop, kCell, 44);
        painter.setBrush(byte % 2 == 0 ? QColor(0xe8, 0xf0, 0xff) : QColor(0xd4, 0xe2, 0xfb));
        painter.setPen(QColor(0x40, 0x40, 0x60));
        painter.drawRect(cell);
        painter.setPen(Qt::black);
        // Bytes are titled from 1 but bits and offsets count from 0: byte offset 1 leads to the
        // cell titled "Byte 2", which holds bits 8~15.
        painter.drawText(cell.adjusted(0, 2, 0, -22), Qt::AlignCenter,
                         QStringLiteral("Byte %1").arg(byte + 1));
        painter.drawText(cell.adjusted(0, 22, 0, -2), Qt::AlignCenter,
                         QStringLiteral("%1~%2").arg(byte * 8).arg(byte * 8 + 7));
    }

    // The four examples, each with an arrow down from the first bit it uses. The largest bit
    // gets the top row, so that no arrow crosses another example's text.
    const std::array<QColor, 4> colours{QColor(0xc0, 0x30, 0x30), QColor(0x20, 0x80, 0x30),
                                        QColor(0x20, 0x50, 0xc0), QColor(0xa0, 0x50, 0x00)};
    painter.setFont(fonts::kai(11, false));
    int y = rowTop + 80;
    for (std::size_t row = 0; row < kExamples.size(); ++row) {
        // Row 0 takes k = 3 (bit 34) and row 3 takes k = 0 (bit 1), so each longer arrow passes to
        // the left of the texts above it.
        const std::size_t k = kExamples.size() - 1 - row;
        const auto [byteOffset, bitOffset] = kExamples[k];
        const int bit = byteOffset * 8 + bitOffset;
        // The middle of the bit's share of its cell, 52 / 8 = 6.5 units wide: bit 11 lies at 20 +
        // 11.5 * 6.5 = 94.75, inside byte 1's cell from 72 to 124.
        const double x = kLeft + (bit + 0.5) * kCell / 8.0;
        painter.setPen(QPen(colours[k], 2));
        // Starts inside the arrow head, which spans rowTop + 44 to rowTop + 54, so that the line's
        // blunt end does not show beyond the tip.
        painter.drawLine(QPointF(x, rowTop + 50), QPointF(x, y + 13));
        painter.drawLine(QPointF(x, y + 13), QPointF(x + 8, y + 13));
        QPainterPath head;
        head.moveTo(x, rowTop + 44);
        head.lineTo(x - 5, rowTop + 54);
        head.lineTo(x + 5, rowTop + 54);
        head.closeSubpath();
        painter.fillPath(head, colours[k]);
        painter.setPen(colours[k]);
        const QString text = chinese ? QStringLiteral("Byte 偏移 %1 / Bit 偏移 %2 → 第 %3 位元")
                                           .arg(byteOffset)
                                           .arg(bitOffset)
                                           .arg(bit)
                                     : QStringLiteral("byte offset %1 / bit offset %2 → bit %3")
                                           .arg(byteOffset)
                                           .arg(bitOffset)
                                           .arg(bit);
        // The box is 26 high, so its middle is y + 13, level with the arrow's short tail, which
        // ends 4 units before the text.
        painter.drawText(QRectF(x + 12, y, width - x - 12 - kLeft, 26),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        y += 50;
    }

    painter.setPen(Qt::black);
    painter.drawText(QRect(kLeft, y + 10, width - 2 * kLeft, 50), Qt::AlignLeft | Qt::TextWordWrap,
                     chinese ? QStringLiteral("先略過整個 Byte, 再略過 Bit: 第一個使用的位元 = "
                                              "Byte 偏移 × 8 + Bit 偏移")
                             : QStringLiteral("Whole bytes are skipped first, then bits: the first "
                                              "bit used = byte offset × 8 + bit offset"));
    return pixmap;
}

}  // namespace pictures
