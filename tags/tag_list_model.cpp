/*
 * Presents the tag list to Qt views as a flat table and sorts it on the stored values. Batches
 * enter through addLines, which announces new rows only; advanceTo then moves the shared time
 * forward and has all cells redrawn. Rates and greying are computed from that time when a view
 * asks, while card numbers are made on first request and cached by row. The sort model reads the
 * list and the cache directly, so its order needs a resort call after values change.
 */
#include "tags/tag_list_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

namespace tags {

namespace {

// The size is passed because a view need not end in a zero byte. Each byte becomes the character
// with the same code.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QDateTime localTime(Millis time) {
    return QDateTime::fromMSecsSinceEpoch(time.count());
}

}  // namespace

TagListModel::TagListModel(QObject* parent) : QAbstractTableModel(parent) {
    setObjectName(QStringLiteral("tagListModel"));
}

void TagListModel::addLines(std::span<const FedLine> lines, Millis now) {
    // The list may already be longer than what the views know; rowCount keeps answering with the
    // announced number until the insertion begins.
    const int before = announcedRows_;
    for (const FedLine& line : lines) {
        list_.add(line.text, line.seen);
    }
    // The time only moves forward, so an older `now` cannot bring greyed rows back.
    now_ = std::max(now_, now);
    const int after = static_cast<int>(list_.rows().size());
    if (after > before) {
        // The cache must have its new places before the views hear of the rows, since they may ask
        // for a card number as soon as endInsertRows runs.
        cardCache_.resize(static_cast<std::size_t>(after));
        // Both ends are inclusive: going from 3 rows to 5 announces rows 3 and 4.
        beginInsertRows({}, before, after - 1);
        announcedRows_ = after;
        endInsertRows();
    }
}

void TagListModel::advanceTo(Millis now) {
    now_ = std::max(now_, now);
    const int rows = rowCount();
    if (rows > 0) {
        // One signal covers the whole table, as greying can change the colour of every column.
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
    }
}

void TagListModel::clear() {
    // List, row count and cache are emptied together inside the reset, so no view sees them
    // disagree. Headers, reading mode, settings key and time are kept.
    beginResetModel();
    list_.clear();
    announcedRows_ = 0;
    cardCache_.clear();
    endResetModel();
}

void TagListModel::setHeaders(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TagListModel::setCardNumbers(CardNumberFunction function, const QString& settingsKey) {
    // The function is replaced even when the key is unchanged; rows not made yet will use the new
    // one.
    cardNumbers_ = std::move(function);
    if (settingsKey == settingsKey_) return;
    settingsKey_ = settingsKey;
    // A null text marks the number as not made, so each is computed again only when asked for.
    for (QString& text : cardCache_) text = QString();
    if (rowCount() > 0) {
        emit dataChanged(index(0, CardNumber), index(rowCount() - 1, CardNumber));
    }
}

void TagListModel::setReadingMode(ReadingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // The mode decides only how a line splits into its first two columns, so the others need no
    // redraw. Card numbers follow the settings key instead.
    if (rowCount() > 0) emit dataChanged(index(0, Epc), index(rowCount() - 1, Tid));
}

// Makes the number on first request and keeps it. The reference points into the cache, so it must
// not be held across addLines or clear. A row outside the cache throws.
const QString& TagListModel::cardNumber(int row) const {
    QString& text = cardCache_.at(static_cast<std::size_t>(row));
    if (text.isNull()) {
        text = cardNumbers_ ? cardNumbers_(*list_.rows()[static_cast<std::size_t>(row)].line)
                            : QString();
        // An empty result is stored as empty but not null; otherwise the function would be called
        // again at each request.
        if (text.isNull()) text = QLatin1String("");
    }
    return text;
}

TagRowTexts TagListModel::textsOf(int row) const {
    const TagRow& tag = list_.rows().at(static_cast<std::size_t>(row));
    const TagColumns columns = columnsOf(*tag.line, mode_);
    // The file gets the date and milliseconds, unlike the time of day in the table.
    const auto stamp = [](Millis time) {
        return localTime(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    };
    return {latin1(columns.epc).toStdString(),
            latin1(columns.tid).toStdString(),
            cardNumber(row).toStdString(),
            tag.reads,
            stamp(tag.firstSeen),
            stamp(tag.lastSeen),
            tag.recent.perSecond(now_)};
}

std::vector<std::string> TagListModel::headers() const {
    std::vector<std::string> texts;
    for (int column = 0; column < ColumnCount; ++column) {
        // Goes through headerData so that there is one text per column, empty where no header was
        // set.
        texts.push_back(
            headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    return texts;
}

int TagListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : announcedRows_;
}

int TagListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TagRow& tag = list_.rows()[static_cast<std::size_t>(index.row())];
    // Colour and alignment are answered before any text is built, so these frequent requests never
    // compute a card number.
    if (role == Qt::ForegroundRole) {
        return isGone(tag, now_) ? QVariant(QBrush(QColor(Qt::gray))) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        // Leaves Reads and PerSecond aligned right. The test relies on the order of Column, so a
        // column added after Reads is aligned right too.
        return index.column() >= Reads && index.column() != FirstSeen && index.column() != LastSeen
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    }
    if (role != Qt::DisplayRole) return {};
    const TagColumns columns = columnsOf(*tag.line, mode_);
    const QString timeOfDay = QStringLiteral("HH:mm:ss");
    switch (index.column()) {
        case Epc:
            return latin1(columns.epc);
        case Tid:
            return latin1(columns.tid);
        case CardNumber:
            return cardNumber(index.row());
        case Reads:
            return QString::number(tag.reads);
        case FirstSeen:
            return localTime(tag.firstSeen).toString(timeOfDay);
        case LastSeen:
            return localTime(tag.lastSeen).toString(timeOfDay);
        case PerSecond:
            return QString::fromStdString(rateText(tag.recent.perSecond(now_)));
        default:
            return {};
    }
}

QVariant TagListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Sections without a header text get an empty value instead of Qt's default number.
    return section >= 0 && section < headers_.size() ? QVariant(headers_[section]) : QVariant();
}

TagListSortModel::TagListSortModel(TagListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setObjectName(QStringLiteral("tagListSortModel"));
    // Re-sorting after every change would reorder the rows for each of thousands of updates:
    // the page sorts once per batch instead (resort()).
    setDynamicSortFilter(false);
    setSourceModel(source);
}

void TagListSortModel::resort() {
    // The column is -1 while no sorting has been chosen; the rows then stay as they are.
    if (sortColumn() >= 0) sort(sortColumn(), sortOrder());
}

// Both indexes belong to the source model, whose row numbers are also the indexes of
// list().rows(). Both rates are taken at the same time, so the comparison stays consistent during
// a sort.
bool TagListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto& rows = source_->list().rows();
    const TagRow& a = rows[static_cast<std::size_t>(left.row())];
    const TagRow& b = rows[static_cast<std::size_t>(right.row())];
    const Millis now = source_->now();
    switch (left.column()) {
        case TagListModel::CardNumber:
            // Compared as text, and sorting by this column makes all card numbers not yet cached.
            return source_->cardNumber(left.row()) < source_->cardNumber(right.row());
        case TagListModel::Reads:
            return a.reads < b.reads;
        case TagListModel::FirstSeen:
            return a.firstSeen < b.firstSeen;
        case TagListModel::LastSeen:
            return a.lastSeen < b.lastSeen;
        case TagListModel::PerSecond:
            return a.recent.perSecond(now) < b.recent.perSecond(now);
        case TagListModel::Tid:
            // Compares views into the stored lines, so no strings are copied. In mode EPC all TIDs
            // are empty and count as equal.
            return columnsOf(*a.line, source_->readingMode()).tid <
                   columnsOf(*b.line, source_->readingMode()).tid;
        default:
            // EPC: the line itself, which begins with it.
            return *a.line < *b.line;
    }
}

}  // namespace tags
