#pragma once

// A bar chart as the tool draws it: the match value chart of the window and the charts of the
// batch report are the same drawing. What to draw is a plain description in plot
// coordinates (0, 0 at the plot's top left, y down); painting it needs a QGuiApplication for
// its fonts. Any thread that owns its QPainter.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace charts {

struct Tick {
    double position = 0;  // along its axis, in plot coordinates
    QString text;
};

struct BarChart {
    std::vector<QRectF> bars;
    std::vector<Tick> valueTicks;     // vertical axis: a grid line and a label each
    std::vector<Tick> categoryTicks;  // horizontal axis: a tick mark and a label each
    std::optional<QRectF> shade;      // a marked range (the region's band), full height
    QString shadeText;                // above the plot, at the left
    QString note;                     // above the plot, at the right (records left out)
    QString horizontalTitle;
    QString verticalTitle;
    QString emptyText;  // in the plot's middle when there are no bars
};

// The room around the plot for the labels and titles.
struct Margins {
    int left = 80;
    int right = 24;
    int top = 44;
    int bottom = 56;
};

// The plot area inside a picture of `size`.
QRect plotArea(QSize size, const Margins& margins = {});

// Draws `chart` with its plot at `plot`; labels and titles go into the margins around it.
void paint(QPainter& painter, const QRect& plot, const BarChart& chart,
           const Margins& margins = {});

// The chart as an SVG document of `size` pixels, drawn by paint() through Qt's SVG generator.
// `title` and `description` become the picture's <title> and <desc>, for screen readers.
QByteArray svg(const BarChart& chart, QSize size, const QString& title, const QString& description,
               const QFont& font, const Margins& margins = {});

// One bar per value, side by side across the plot, labelled below; the value axis runs from 0
// to a round number above the largest value. Labels that would crowd each other are thinned
// to every n-th. `width` and `height` are the plot's.
BarChart categoryChart(const std::vector<double>& values, const std::vector<QString>& labels,
                       double width, double height);

}  // namespace charts
