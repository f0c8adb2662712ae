#include "app/tuning/match_chart_window.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <string_view>

#include "app/keyboard_access.h"
#include "app/my_form.h"
#include "configuration/parameter_codec.h"
#include "data/area_ini.h"
#include "data/atomic_file.h"
#include "data/big5.h"
#include "data/extra_labels.h"
#include "data/extra_messages.h"
#include "data/frequency_plan.h"
#include "data/side_file.h"

namespace {

constexpr QSize kChartWindowSize{900, 520};
constexpr charts::Margins kMargins{80, 24, 44, 56};
const QKeySequence kExportKeys(Qt::CTRL | Qt::Key_E);

// The step must be above zero, as its logarithm sets the decimals: 0.5 gives 0.301, rounded up to
// 1, so 902.5; a step of 2 gives none.
QString number(double value, double step) {
    // As many decimals as the step needs: 902, 904 or 902.5.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return QString::number(value, 'f', decimals);
}

// The band of the region and group the settings page shows, from the bounds area.bin gives its
// plan; nothing when the plan is empty or has no bounds.
std::optional<match_chart::Band> pageBand(MyForm& form, QString& name) {
    const std::string region = form.AreacomboBox->currentText().toStdString();
    const std::string group = form.GroupcomboBox->currentText().toStdString();
    // Set before the first early return, so the caller has the region's name even when no band is
    // found.
    name = form.AreacomboBox->currentText();
    if (region.empty() || group.empty()) return std::nullopt;
    // A side file that can't be read counts as empty text, so the lookups below still run.
    const std::string areaIni =
        side_file::readBytes(form.sideFilePath(std::string{side_file::kAreaIni})).value_or("");
    const std::string areaBin =
        side_file::readBytes(form.sideFilePath(std::string{side_file::kAreaBin})).value_or("");
    const auto code = configuration::regionCode(
        region, static_cast<int32_t>(area_ini::regionCodeForName(areaIni, big5::fromUtf8(region))));
    // Only the first character of the group text selects the plan; the check for empty text above
    // is what allows front().
    const auto plan = frequency_plan::readPlan(areaBin, static_cast<uint32_t>(code), group.front());
    // The band comes from the first entry of the plan alone. Equal or reversed bounds count as no
    // band.
    if (plan.empty() || plan.front().upperBound <= plan.front().lowerBound) return std::nullopt;
    return match_chart::Band{plan.front().lowerBound, plan.front().upperBound};
}

}  // namespace

MatchChartView::MatchChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chartView"));
    setMouseTracking(true);
    setMinimumSize(400, 240);
    // Qt fills the widget with the white set below before each paintEvent, which therefore clears
    // nothing itself; a grabbed image gets the same background.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
}

void MatchChartView::setChart(match_chart::ChartRecords records,
                              std::optional<match_chart::Band> band, QString bandName,
                              MatchChartTexts texts) {
    records_ = std::move(records);
    band_ = band;
    bandName_ = std::move(bandName);
    texts_ = std::move(texts);
    update();
}

QRect MatchChartView::plotArea() const { return charts::plotArea(size(), kMargins); }

std::optional<match_chart::ChartRecord> MatchChartView::recordAt(QPoint point) const {
    const QRect plot = plotArea();
    const auto g = match_chart::geometry(records_.records, band_, plot.width(), plot.height());
    // Bars are measured from the plot's corner, not the widget's: with the margins of 80 and 44,
    // widget point (100, 60) becomes (20, 16).
    const QPointF inPlot = point - plot.topLeft();
    // Bar k belongs to record k, so geometry must keep the order and number of the records. The
    // right edge is excluded, so where two bars touch the point belongs to the right one.
    for (std::size_t k = 0; k < g.bars.size(); ++k) {
        const auto& bar = g.bars[k];
        // The whole column above a bar counts, so that a low bar is easy to point at.
        if (inPlot.x() >= bar.x && inPlot.x() < bar.x + bar.width && inPlot.y() >= 0 &&
            inPlot.y() <= plot.height()) {
            return records_.records[k];
        }
    }
    return std::nullopt;
}

QString MatchChartView::tooltipOf(const match_chart::ChartRecord& record) {
    const auto& f = record.fields;
    return QStringLiteral("#%1  %2 kHz\nb0 %3  b1 %4  b2 %5\nb3×256+b4 %6")
        .arg(record.number)
        .arg(record.frequencyKhz)
        .arg(f.b0)
        .arg(f.b1)
        .arg(f.b2)
        .arg(f.b3b4);
}

bool MatchChartView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto record = recordAt(help->pos())) {
            QToolTip::showText(help->globalPos(), tooltipOf(*record), this);
        } else {
            QToolTip::hideText();
            // An ignored help event is offered to the parent widget, while returning true keeps
            // QWidget::event from handling it here.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

charts::BarChart MatchChartView::chart() const {
    const QRect plot = plotArea();
    const auto g = match_chart::geometry(records_.records, band_, plot.width(), plot.height());
    charts::BarChart chart;
    for (const auto& bar : g.bars) chart.bars.emplace_back(bar.x, bar.y, bar.width, bar.height);
    for (double v = g.value.low; v <= g.value.high + g.value.step / 2; v += g.value.step) {
        chart.valueTicks.push_back({g.yOf(v, plot.height()), number(v, g.value.step)});
    }
    for (double mhz = g.frequencyMhz.low; mhz <= g.frequencyMhz.high + g.frequencyMhz.step / 2;
         mhz += g.frequencyMhz.step) {
        chart.categoryTicks.push_back(
            {g.xOf(mhz, plot.width()), number(mhz, g.frequencyMhz.step)});
    }
    if (g.band) {
        chart.shade = QRectF(g.band->x, 0, g.band->width, plot.height());
        chart.shadeText = QStringLiteral("%1 %2: %3 – %4 MHz")
                              .arg(texts_.band, bandName_)
                              .arg(band_->lowKhz / 1000.0, 0, 'f', 3)
                              .arg(band_->highKhz / 1000.0, 0, 'f', 3);
    }
    if (records_.leftOut > 0) {
        chart.note = QStringLiteral("%1 %2").arg(records_.leftOut).arg(texts_.leftOut);
    }
    chart.horizontalTitle = texts_.frequencyAxis;
    chart.verticalTitle = texts_.valueAxis;
    chart.emptyText = texts_.empty;
    return chart;
}

void MatchChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    charts::paint(painter, plotArea(), chart(), kMargins);
}

MatchChartWindow::MatchChartWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("matchChartWindow"));
    resize(kChartWindowSize);
    auto* layout = new QVBoxLayout(this);
    chartView = new MatchChartView(this);
    exportPngButton = new QPushButton(this);
    exportPngButton->setObjectName(QStringLiteral("exportPngButton"));
    // The stretch of 1 gives the view all the spare height; the button keeps its own.
    layout->addWidget(chartView, 1);
    layout->addWidget(exportPngButton, 0, Qt::AlignRight);
    keyboard_access::addButtonShortcut(exportPngButton, kExportKeys);
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Closing only hides the window, as it is not set to delete itself, so the form's pointer
    // stays valid for the next click.
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

void MatchChartWindow::showChart(match_chart::ChartRecords records,
                                 std::optional<match_chart::Band> band, QString bandName,
                                 const MatchChartTexts& texts) {
    // Texts are set on each showing, not in the constructor, so labels that have changed since
    // appear at the next click.
    setWindowTitle(texts.title);
    exportPngButton->setText(texts.exportPng);
    exportPngButton->setToolTip(keyboard_access::withShortcut(texts.exportPng, kExportKeys));
    chartView->setAccessibleName(texts.title);
    chartView->setChart(std::move(records), band, std::move(bandName), texts);
    QWidget::show();
    raise();
}

void MyForm::matchChartButton_Click() {
    if (matchChartWindow == nullptr) {
        matchChartWindow = new MatchChartWindow(this);
        matchChartWindow->setFont(font());
        connect(matchChartWindow->exportPngButton, &QPushButton::clicked, this, [this] {
            const QString name =
                QStringLiteral("match-%1.png")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
            const QString chosen = chooseFile(
                {FileDialogRequest::Kind::Save, messageText(messages::kSaveMatchChartTitle), name,
                 QStringLiteral("PNG files (*.png);;All files (*)"), QStringLiteral("matchCharts"),
                 QStringLiteral("png")});
            if (chosen.isEmpty()) return;
            QByteArray png;
            QBuffer buffer(&png);
            const bool drawn = buffer.open(QIODevice::WriteOnly) &&
                               matchChartWindow->chartView->grab().save(&buffer, "PNG");
            // A failed save leaves the file that was there as it was.
            int errorNumber = 0;
            const auto result =
                drawn ? atomic_file::write(
                            QFile::encodeName(chosen).toStdString(),
                            std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                            errorNumber)
                      : atomic_file::WriteResult::WriteFailed;
            if (result != atomic_file::WriteResult::Written) {
                if (drawn) {
                    std::cerr << "quellmark: " << QFile::encodeName(chosen).toStdString() << ": "
                              << atomic_file::describeFailure(result, errorNumber) << '\n';
                }
                displaymesgbox(messages::kMatchChartNotSaved, 0, {});
            }
        });
    }
    QString bandName;
    const auto band = pageBand(*this, bandName);
    const MatchChartTexts texts{
        ownLabel(labels::kMatchChartTitle),         ownLabel(labels::kMatchChartExport),
        ownLabel(labels::kMatchChartFrequencyAxis), ownLabel(labels::kMatchChartValueAxis),
        ownLabel(labels::kMatchChartBand),          ownLabel(labels::kMatchChartEmpty),
        ownLabel(labels::kMatchChartLeftOut)};
    matchChartWindow->showChart(match_chart::chartRecords(textBox2->toPlainText().toStdU16String()),
                                band, bandName, texts);
}
