#pragma once

// The tag list as a table for Qt's views, and the sort order over it. Window thread only.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <functional>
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

    // One batch of fed lines: new rows appended in one insertion. The rows already shown keep
    // their texts until advanceTo, so that a batch does not redraw the table.
    void addLines(std::span<const FedLine> lines, Millis now);
    // Every row's counts, times, rate and greying as at `now`, in one update.
    void advanceTo(Millis now);
    void clear();

    void setHeaders(const QStringList& headers);
    // `settingsKey` names the settings the function reads: a new key recomputes every card
    // number, the same key keeps the ones already made.
    void setCardNumbers(CardNumberFunction function, const QString& settingsKey);
    void setReadingMode(ReadingMode mode);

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
};

// Sorts by any column on the list's own values, not on their display texts: numbers as
// numbers, times as times, a 10,000-row re-sort in a few milliseconds.
class TagListSortModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TagListSortModel(TagListModel* source, QObject* parent = nullptr);
    // Sorts again by the current column: the counts and rates it sorts by keep changing.
    void resort();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    TagListModel* source_;
};

}  // namespace tags
