/*
 * Turns a list of values into a bar chart and draws it on a painter or into SVG bytes.
 * categoryChart computes ticks and bars measured from the plot's top-left corner, and paint only
 * shifts them into place, never scales them. The width and height given to categoryChart must
 * therefore match the plotArea of the size and margins drawn with later.
 */
#include "charts/bar_chart.h"

#include <QBuffer>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

#include "tuning/match_chart.h"

namespace charts {
namespace {

const QColor kGrid(225, 225, 225);
const QColor kBar(40, 90, 170);
const QColor kShade(220, 240, 220);
const QColor kShadeText(40, 120, 40);
const QColor kNote(160, 60, 0);
const QColor kEmptyText(90, 90, 90);

// Gives just enough decimals for the step's leading digit: 0.05 gives ceil(1.3) = 2, and steps
// from 1 up give none. The step must be positive for the logarithm.
QString axisNumber(double value, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return QString::number(value, 'f', decimals);
}

}  // namespace

QRect plotArea(QSize size, const Margins& margins) {
    return QRect(margins.left, margins.top, size.width() - margins.left - margins.right,
                 size.height() - margins.top - margins.bottom);
}

// Later drawing covers earlier, so the order matters: shade, grid, bars, axes. The caller's font
// is used, and pen, brush and render hint stay changed afterwards.
void paint(QPainter& painter, const QRect& plot, const BarChart& chart, const Margins& margins) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The strip within the top margin, 4 px clear at both ends; the shade text (left) and the note
    // (right) share it.
    const QRectF above(plot.left(), plot.top() - margins.top + 4, plot.width(), margins.top - 8);
    if (chart.shade) {
        painter.fillRect(chart.shade->translated(plot.topLeft()), kShade);
        painter.setPen(kShadeText);
        painter.drawText(above, Qt::AlignLeft | Qt::AlignVCenter, chart.shadeText);
    }
    if (!chart.note.isEmpty()) {
        painter.setPen(kNote);
        painter.drawText(above, Qt::AlignRight | Qt::AlignVCenter, chart.note);
    }

    painter.setPen(kGrid);
    for (const Tick& tick : chart.valueTicks) {
        const double y = plot.top() + tick.position;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(Qt::black);
    for (const Tick& tick : chart.valueTicks) {
        const double y = plot.top() + tick.position;
        painter.drawText(QRectF(plot.left() - margins.left, y - 10, margins.left - 8, 20),
                         Qt::AlignRight | Qt::AlignVCenter, tick.text);
    }
    for (const Tick& tick : chart.categoryTicks) {
        const double x = plot.left() + tick.position;
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 5));
        painter.drawText(QRectF(x - 40, plot.bottom() + 6, 80, 18), Qt::AlignCenter, tick.text);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(kBar);
    for (const QRectF& bar : chart.bars) painter.drawRect(bar.translated(plot.topLeft()));

    // The axes come after the bars because QRect's bottom is top + height - 1, a row that a bar
    // reaching down to the full height would cover.
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(QRectF(plot.left(), plot.bottom() + 26, plot.width(), 24), Qt::AlignCenter,
                     chart.horizontalTitle);
    painter.save();
    // After the turn, x runs up the page, so the title's box is as wide as the plot is high,
    // centred on the moved origin.
    painter.translate(plot.left() - margins.left + 14, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2.0, -12, plot.height(), 24), Qt::AlignCenter,
                     chart.verticalTitle);
    painter.restore();

    if (chart.bars.empty()) {
        painter.setPen(kEmptyText);
        painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, chart.emptyText);
    }
}

QByteArray svg(const BarChart& chart, QSize size, const QString& title, const QString& description,
               const QFont& font, const Margins& margins) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(title);
    generator.setDescription(description);
    {
        // The block ends the painter before bytes is returned: the generator completes the
        // document only when painting ends.
        QPainter painter(&generator);
        painter.setFont(font);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        paint(painter, plotArea(size, margins), chart, margins);
    }
    return bytes;
}

BarChart categoryChart(const std::vector<double>& values, const std::vector<QString>& labels,
                       double width, double height) {
    BarChart chart;
    const double largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    // Counts: ticks on whole numbers.
    const int ticks = static_cast<int>(std::clamp(std::ceil(largest), 1.0, 6.0));
    // A top of at least 1 keeps the range from being empty when all values are 0, as yOf divides
    // by it.
    const auto axis = match_chart::niceAxis(0, std::max(largest, 1.0), ticks);
    const auto yOf = [&](double v) {
        return height - (v - axis.low) / (axis.high - axis.low) * height;
    };
    // Half a step of slack keeps the tick at axis.high when repeated addition lands slightly above
    // it.
    for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
        chart.valueTicks.push_back({yOf(v), axisNumber(v, axis.step)});
    }
    // Without values the axis ticks remain, and the division by the count is avoided.
    if (values.empty()) return chart;
    const double slot = width / static_cast<double>(values.size());
    // About 80 px a label keeps them apart.
    const std::size_t every =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(80.0 / slot)));
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double centre = slot * (static_cast<double>(k) + 0.5);
        const double barWidth = std::max(1.0, slot * 0.7);
        const double top = yOf(values[k]);
        chart.bars.emplace_back(centre - barWidth / 2, top, barWidth, height - top);
        // With 30 values over 600 px, slot is 20 and every is 4, so bars 0, 4, 8 and so on get
        // labels.
        if (k % every == 0 && k < labels.size()) chart.categoryTicks.push_back({centre, labels[k]});
    }
    return chart;
}

}  // namespace charts
