#pragma once

// The match values as a chart: which records of textBox2's text can be drawn, where each
// channel's bar stands and how tall it is, and the axes' scales. Pure values, no Qt, any
// thread; the chart window only paints what these functions give.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tuning/match_values.h"

namespace match_chart {

// One record that can be drawn: its number in the text (from 1), the channel the CSV export
// gives it, and its exported fields.
struct ChartRecord {
    std::size_t number = 0;
    uint32_t frequencyKhz = 0;
    match_values::MatchRecord fields;
    bool operator==(const ChartRecord&) const = default;
};

// The records of the text, read as the CSV export reads them. A record is drawn only when the
// characters of its fields are upper-case hexadecimal digits, as the readout writes them, and
// the channel order places it; the others are counted in `leftOut` (a cut tail counts once).
struct ChartRecords {
    std::vector<ChartRecord> records;
    std::size_t leftOut = 0;
};
ChartRecords chartRecords(std::u16string_view text);

// The band the reader's region may use, in kHz.
struct Band {
    uint32_t lowKhz = 0;
    uint32_t highKhz = 0;
};

// An axis from `low` to `high` with a tick every `step`, ticks on multiples of the step.
struct Axis {
    double low = 0;
    double high = 1;
    double step = 1;
    bool operator==(const Axis&) const = default;
};
// A step of 1, 2 or 5 times a power of ten giving at most `maxTicks` intervals, and the
// multiples of it that enclose [low, high]. An empty range is widened to one step.
Axis niceAxis(double low, double high, int maxTicks);

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// Where everything stands in a plot area of the given size (0, 0 at its top left, y down).
struct Geometry {
    Axis frequencyMhz;         // horizontal
    Axis value;                // vertical: the 16-bit value b3 x 256 + b4
    std::vector<Rect> bars;    // one per record, in the records' order
    std::optional<Rect> band;  // the band's part within the plot, full height
    double xOf(double mhz, double width) const;
    double yOf(double value, double height) const;
};
// Bars are 500 kHz channels drawn 70 % wide, centred on their frequency, from the value 0 up.
// The horizontal range covers every channel of the export (902.25 to 927.75 MHz) and the
// records; a band outside it is not drawn.
Geometry geometry(const std::vector<ChartRecord>& records, std::optional<Band> band, double width,
                  double height);

}  // namespace match_chart
