#pragma once

// The match value chart: a window of its own that draws the records shown in textBox2, one bar
// per channel, with the region's band marked. Window thread only.

#include <QPushButton>
#include <QWidget>

#include <optional>

#include "charts/bar_chart.h"
#include "tuning/match_chart.h"

// What the chart says, in the window's language.
struct MatchChartTexts {
    QString title;
    QString exportPng;
    QString frequencyAxis;
    QString valueAxis;
    QString band;
    QString empty;
    QString leftOut;
};

// The plot itself: bars, axes, the band, tooltips.
class MatchChartView : public QWidget {
    Q_OBJECT

public:
    explicit MatchChartView(QWidget* parent = nullptr);
    void setChart(match_chart::ChartRecords records, std::optional<match_chart::Band> band,
                  QString bandName, MatchChartTexts texts);
    // The record under a point of the widget, if a bar is there.
    std::optional<match_chart::ChartRecord> recordAt(QPoint point) const;
    // The tooltip text of a record: every field the CSV export writes.
    static QString tooltipOf(const match_chart::ChartRecord& record);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

    // What paintEvent draws: the same drawing the batch report's charts use.
    charts::BarChart chart() const;

private:
    QRect plotArea() const;

    match_chart::ChartRecords records_;
    std::optional<match_chart::Band> band_;
    QString bandName_;
    MatchChartTexts texts_;
};

class MatchChartWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own (Qt::Window) that `owner` deletes with itself.
    explicit MatchChartWindow(QWidget* owner);
    // Shows the window with the chart of these records, in front.
    void showChart(match_chart::ChartRecords records, std::optional<match_chart::Band> band,
                   QString bandName, const MatchChartTexts& texts);

    MatchChartView* chartView = nullptr;
    QPushButton* exportPngButton = nullptr;
};
