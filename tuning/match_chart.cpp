/*
 * Turns readout text into drawable records, and records into rectangles in pixels. chartRecords
 * parses the text and keeps the records that have a channel and well-formed digits. geometry runs
 * over its records once to find the ranges, has niceAxis round these, then places the bars and the
 * band. xOf and yOf read the axes, so an axis must be set before its function is called.
 */
#include "tuning/match_chart.h"

#include <algorithm>
#include <cmath>

namespace match_chart {

namespace {

// Positions within a record's 28 characters, as the readout writes them.
constexpr std::size_t kFieldRanges[][2] = {{3, 9}, {10, 14}};
constexpr std::size_t kFieldsEnd = 14;
constexpr double kChannelKhz = match_values::kRowStepKhz;
constexpr double kBarShare = 0.7;

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// The record is indexed unchecked and must hold kFieldsEnd characters; the parser gives no record
// for a shorter step.
bool fieldsAreHex(std::u16string_view record) {
    for (const auto& range : kFieldRanges) {
        for (std::size_t k = range[0]; k < range[1]; ++k) {
            if (!isHexDigit(record[k])) return false;
        }
    }
    return true;
}

}  // namespace

ChartRecords chartRecords(std::u16string_view text) {
    const auto parsed = match_values::recordsFromText(text);
    ChartRecords chart;
    for (std::size_t k = 0; k < parsed.records.size(); ++k) {
        const std::size_t m = k + 1;
        const auto row = match_values::rowForRecord(m);
        const auto start = k * match_values::kRecordTextLength;
        if (!row || !fieldsAreHex(text.substr(start, kFieldsEnd))) {
            ++chart.leftOut;
            continue;
        }
        const auto khz = match_values::kFirstRowFrequencyKhz +
                         match_values::kRowStepKhz * static_cast<uint32_t>(*row - 1);
        chart.records.push_back({m, khz, parsed.records[k]});
    }
    if (parsed.truncated) ++chart.leftOut;
    return chart;
}

Axis niceAxis(double low, double high, int maxTicks) {
    maxTicks = std::max(maxTicks, 1);
    // An empty or reversed range becomes one unit long, as log10 below needs a positive number.
    if (!(high > low)) high = low + 1;
    const double rough = (high - low) / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        const double candidate = power * factor;
        // Intervals are counted after both ends are rounded outward: 901.75 to 928.25 in steps of
        // 2 becomes 900 to 930, 15 intervals and one too many for 14. The 1e-9 keeps a rounding
        // error from adding an interval when an end lies on a multiple.
        if (std::ceil(high / candidate - 1e-9) - std::floor(low / candidate + 1e-9) <= maxTicks) {
            step = candidate;
            break;
        }
    }
    return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, step};
}

double Geometry::xOf(double mhz, double width) const {
    return (mhz - frequencyMhz.low) / (frequencyMhz.high - frequencyMhz.low) * width;
}

double Geometry::yOf(double v, double height) const {
    return height - (v - value.low) / (value.high - value.low) * height;
}

Geometry geometry(const std::vector<ChartRecord>& records, std::optional<Band> band, double width,
                  double height) {
    const double halfChannel = kChannelKhz / 2;
    double lowKhz = match_values::kFirstRowFrequencyKhz - halfChannel;
    double highKhz = match_values::kFirstRowFrequencyKhz +
                     kChannelKhz * (match_values::kCsvRows - 1) + halfChannel;
    // Both start at 0 so that the axis includes the line the bars stand on, whatever the records'
    // values.
    double lowValue = 0;
    double highValue = 0;
    for (const ChartRecord& record : records) {
        lowKhz = std::min(lowKhz, record.frequencyKhz - halfChannel);
        highKhz = std::max(highKhz, record.frequencyKhz + halfChannel);
        lowValue = std::min(lowValue, static_cast<double>(record.fields.b3b4));
        highValue = std::max(highValue, static_cast<double>(record.fields.b3b4));
    }
    Geometry g;
    g.frequencyMhz = niceAxis(lowKhz / 1000, highKhz / 1000, 14);
    g.value = niceAxis(lowValue, highValue, 8);
    const double zero = g.yOf(0, height);
    for (const ChartRecord& record : records) {
        const double mhz = record.frequencyKhz / 1000.0;
        const double barWidth =
            g.xOf(mhz + kChannelKhz * kBarShare / 1000, width) - g.xOf(mhz, width);
        const double top = g.yOf(static_cast<double>(record.fields.b3b4), height);
        // y is the upper edge: the value's own position when it is positive, the zero line when it
        // is negative and the bar hangs below.
        g.bars.push_back({g.xOf(mhz, width) - barWidth / 2, std::min(top, zero), barWidth,
                          std::abs(zero - top)});
    }
    if (band && band->highKhz > band->lowKhz) {
        const double left = std::max(0.0, g.xOf(band->lowKhz / 1000.0, width));
        const double right = std::min(width, g.xOf(band->highKhz / 1000.0, width));
        // Clipping gives a band wholly left of the plot a left of 0 and a negative right, so this
        // test drops it.
        if (right > left) g.band = Rect{left, 0, right - left, height};
    }
    return g;
}

}  // namespace match_chart
