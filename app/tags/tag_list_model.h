#pragma once

// The tag list as a table for Qt's views, and the sort order over it. Window thread only.

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tags/tag_list.h"
#include "tags/tag_list_feed.h"

namespace tags {

class TagListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Epc, Tid, CardNumber, Reads, FirstSeen, LastSeen, PerSecond, ColumnCount };

    // The card number the tags page would show for a line with the window's settings now.
    using CardNumberFunction = std::function<QString(std::string_view line)>;

    explicit TagListModel(QObject* parent = nullptr);

    // One batch of fed lines: new rows appended in one insertion. The rows already shown are
    // not announced as changed until advanceTo, so that a batch does not redraw the table.
    void addLines(std::span<const FedLine> lines, Millis now);
    // Every row's counts, times, rate and greying as at `now`. Only the rows in view are
    // announced, and of them only the cells whose values differ from those of the refresh
    // before (a row not in view then, whole); the rate column at most once a second. The rows
    // out of view are drawn from the same values once scrolled to.
    void advanceTo(Millis now, std::span<const int> rowsInView);
    // As above, every row announced (for views that show them all).
    void advanceTo(Millis now);
    void clear();

    void setHeaders(const QStringList& headers);
    // `settingsKey` names the settings the function reads: a new key recomputes every card
    // number, the same key keeps the ones already made.
    void setCardNumbers(CardNumberFunction function, const QString& settingsKey);
    void setReadingMode(ReadingMode mode);

    // The rows whose sort keys may have changed since the last call: the rows read or added
    // (each once), or every row (`all`) after the card numbers or the columns changed.
    struct OrderChanges {
        std::vector<int> rows;
        bool all = false;
    };
    OrderChanges takeOrderChanges();

    const TagList& list() const { return list_; }
    Millis now() const { return now_; }
    ReadingMode readingMode() const { return mode_; }
    const QString& cardNumber(int row) const;
    // The row's texts as the CSV file writes them; times as local date and time.
    TagRowTexts textsOf(int row) const;
    std::vector<std::string> headers() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TagList list_;
    // The rows the views have been told of: the list grows first, then they hear of it.
    int announcedRows_ = 0;
    Millis now_{0};
    QStringList headers_;
    ReadingMode mode_ = ReadingMode::EpcAndTid;
    CardNumberFunction cardNumbers_;
    QString settingsKey_;
    // Card numbers made so far, by row; a null text is one not made yet.
    mutable std::vector<QString> cardCache_;
    // A time of day as last written for a row, and the time it was written from: formatting a
    // local time is the dearest part of drawing a cell, and most times do not change.
    struct TimeText {
        Millis time{-1};
        QString text;
    };
    const QString& timeOfDay(std::vector<TimeText>& cache, int row, Millis time) const;
    mutable std::vector<TimeText> firstSeenTexts_;
    mutable std::vector<TimeText> lastSeenTexts_;

    // What each row showed at the refresh that last announced it, and which refresh that was.
    std::vector<ShownTagValues> announced_;
    std::vector<uint64_t> announcedAt_;
    uint64_t refreshes_ = 0;
    std::optional<Millis> ratesAnnouncedAt_;

    OrderChanges orderChanges_;
    std::vector<char> inOrderChanges_;  // by row
};

// The list in the order the table shows it: sorted by any column on the list's own values, not
// on their display texts (numbers as numbers, times as times). The order is made only when
// sort() or resort() asks for it, so that the thousands of updates between two refreshes do
// not reorder the rows; rows that arrive in between are shown after the others. Ties keep the
// order they had, as a click on another column expects.
class TagListSortModel : public QAbstractProxyModel {
    Q_OBJECT

public:
    explicit TagListSortModel(TagListModel* source, QObject* parent = nullptr);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Sorts again by the current column: the counts and rates it sorts by keep changing. Only
    // the rows whose keys changed since the last sort are sorted and merged in, except by rate,
    // which changes for every row as time passes.
    void resort();
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void sortAll();
    // Whether source row `left` goes before `right` in the current order; `rates` by source
    // row, for the rate column only.
    bool shownBefore(int left, int right, std::span<const double> rates) const;
    // The source rows in the order given, each source row's place recorded; the views hear of
    // it only when the order has changed: as a layout change when a persistent index (a
    // selection, the current cell) moves with its row, else as changed data of the rows that
    // now show another tag, which a view redraws only where they are on screen.
    void reorder(std::vector<int> order);
    bool movesAPersistentIndex(const std::vector<int>& order) const;
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles);

    TagListModel* source_;
    std::vector<int> sourceRows_;  // by shown row
    std::vector<int> shownRows_;   // by source row
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace tags
