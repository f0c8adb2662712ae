#pragma once

// Label numbers of our own, from 46 on (the label table leaves them free). Their texts are in
// area.ini for all three languages; the window has a built-in text for each until it reads
// the file.
namespace labels {

inline constexpr int kFirstOwnLabel = 46;

inline constexpr int kTagListCaption = 46;
inline constexpr int kTagListClear = 47;
inline constexpr int kTagListExport = 48;
// The table's column headers, in column order.
inline constexpr int kTagListFirstColumn = 49;  // EPC, TID, card number, reads, first seen,
inline constexpr int kTagListColumns = 7;       // last seen, reads per second
inline constexpr int kTagListDistinctTags = 56;
inline constexpr int kTagListReads = 57;
inline constexpr int kTagListReadsPerSecond = 58;
inline constexpr int kMatchChartButton = 59;
inline constexpr int kMatchChartTitle = 60;
inline constexpr int kMatchChartExport = 61;
inline constexpr int kMatchChartFrequencyAxis = 62;
inline constexpr int kMatchChartValueAxis = 63;
inline constexpr int kMatchChartBand = 64;
inline constexpr int kMatchChartEmpty = 65;
inline constexpr int kMatchChartLeftOut = 66;

inline constexpr int kLastOwnLabel = 66;

}  // namespace labels
