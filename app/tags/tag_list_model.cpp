/*
 * Presents the collected tags as a table, and a sorted view of it, while announcing as few changes
 * as it can. TagListModel gives each new tag a row at the end, which keeps its number until
 * clear(); addLines() announces new rows only, so an advanceTo() must follow for changed values to
 * be redrawn. TagListSortModel maps shown rows to the list's rows and back through two vectors
 * that must stay each other's inverse. It follows the list's signals at once but moves rows only
 * in sort() and resort(). Rows whose place may have changed gather in the list until
 * takeOrderChanges() empties them, so one list can serve only one sorter. Reading fills caches
 * without a lock, so both models belong to one thread.
 */
#include "app/tags/tag_list_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <numeric>

#include "tags/tag_order.h"

namespace tags {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes the time as milliseconds since the Unix epoch and gives it in the computer's time zone.
QDateTime localTime(Millis time) {
    return QDateTime::fromMSecsSinceEpoch(time.count());
}

// The rate column changes for every row in view as the seconds pass; redrawn this often.
constexpr Millis kRateRedraw{1000};

}  // namespace

TagListModel::TagListModel(QObject* parent) : QAbstractTableModel(parent) {
    setObjectName(QStringLiteral("tagListModel"));
}

// Adds the lines first and announces the new rows afterwards as one block, however many lines
// there are. Reads of tags already listed change their values silently here.
void TagListModel::addLines(std::span<const FedLine> lines, Millis now) {
    const int before = announcedRows_;
    for (const FedLine& line : lines) {
        const std::size_t row = list_.add(line.text, line.seen).row;
        // One flag for each row keeps orderChanges_.rows free of duplicates: a tag read 50 times
        // in one batch is noted once.
        if (row >= inOrderChanges_.size()) inOrderChanges_.resize(row + 1, 0);
        if (!inOrderChanges_[row]) {
            inOrderChanges_[row] = 1;
            orderChanges_.rows.push_back(static_cast<int>(row));
        }
    }
    // The list's time never runs backwards, even if a caller passes an earlier one.
    now_ = std::max(now_, now);
    const int after = static_cast<int>(list_.rows().size());
    if (after > before) {
        const auto rows = static_cast<std::size_t>(after);
        // Everything kept by row must have its place before the rows are announced, as views may
        // ask for the new cells from within endInsertRows().
        cardCache_.resize(rows);
        firstSeenTexts_.resize(rows);
        lastSeenTexts_.resize(rows);
        announced_.resize(rows);
        announcedAt_.resize(rows, 0);
        beginInsertRows({}, before, after - 1);
        // rowCount() must give the old number until beginInsertRows() has been called and the new
        // one before endInsertRows(), hence a count apart from the list's own size.
        announcedRows_ = after;
        endInsertRows();
    }
}

// Announces every cell, changed or not. The overload below is the sparing one, for a caller who
// knows which rows are in view.
void TagListModel::advanceTo(Millis now) {
    now_ = std::max(now_, now);
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
    }
}

// Compares each row in view with the values last announced for it and announces only the cells
// that differ. Rows out of view are left alone and are announced whole when they come back.
void TagListModel::advanceTo(Millis now, std::span<const int> rowsInView) {
    now_ = std::max(now_, now);
    // A clock that stepped back counts as a second gone by.
    const bool rates =
        !ratesAnnouncedAt_ || now_ - *ratesAnnouncedAt_ >= kRateRedraw || now_ < *ratesAnnouncedAt_;
    if (rates) ratesAnnouncedAt_ = now_;
    // Numbers the refreshes, so that a row can tell whether it was in view at the one just before.
    const uint64_t previous = refreshes_++;
    const auto cell = [this](int row, int column) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at);
    };
    for (const int row : rowsInView) {
        if (row < 0 || row >= rowCount()) continue;
        const auto k = static_cast<std::size_t>(row);
        ShownTagValues values = shownValuesOf(list_.rows()[k], now_);
        ShownTagValues& drawn = announced_[k];
        // A row seen at refresh 7 but not at 8 is unknown at 9, as 7 is not 8: what was kept for
        // it may be out of date. The second test stops a new row, whose mark is 0, from passing as
        // known while the counter is still 0.
        const bool known = announcedAt_[k] == previous && previous > 0;
        announcedAt_[k] = refreshes_;
        if (!known) {
            drawn = std::move(values);
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            continue;
        }
        // Between two redraws of the rates the old rate stands in for the new one, so it is
        // neither found changed nor lost for the next comparison.
        if (!rates) values.rate = drawn.rate;
        const ChangedCells changed = changedCells(drawn, values);
        drawn = std::move(values);
        if (changed.wholeRow) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            continue;
        }
        // One cell at a time: a view redraws a single cell's rectangle, not the rows' span.
        if (changed.reads) cell(row, Reads);
        if (changed.lastSeen) cell(row, LastSeen);
        if (changed.rate) cell(row, PerSecond);
    }
}

// Empties the tags and all that is kept by row. The headers, reading mode, card-number function
// and the time stay as they are.
void TagListModel::clear() {
    beginResetModel();
    list_.clear();
    announcedRows_ = 0;
    cardCache_.clear();
    firstSeenTexts_.clear();
    lastSeenTexts_.clear();
    announced_.clear();
    announcedAt_.clear();
    // Goes together with the flags below: takeOrderChanges() uses each noted row as an index into
    // them, and a row left over would point past their end.
    orderChanges_ = {};
    inOrderChanges_.clear();
    endResetModel();
}

// Hands over the rows noted since the last call and starts a new collection.
TagListModel::OrderChanges TagListModel::takeOrderChanges() {
    OrderChanges taken;
    std::swap(taken, orderChanges_);
    // Only the flags of the rows taken are cleared, so the cost follows the number of changes and
    // not the length of the list.
    for (const int row : taken.rows) inOrderChanges_[static_cast<std::size_t>(row)] = 0;
    return taken;
}

void TagListModel::setHeaders(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

// The function is always replaced, but the numbers already made are dropped only if settingsKey
// differs. The key must therefore change whenever the function would give other results.
void TagListModel::setCardNumbers(CardNumberFunction function, const QString& settingsKey) {
    cardNumbers_ = std::move(function);
    if (settingsKey == settingsKey_) return;
    settingsKey_ = settingsKey;
    orderChanges_.all = true;
    // A null text marks a number not worked out yet; cardNumber() makes it again when it is next
    // asked for.
    for (QString& text : cardCache_) text = QString();
    if (rowCount() > 0) {
        emit dataChanged(index(0, CardNumber), index(rowCount() - 1, CardNumber));
    }
}

// Only the split of the line into EPC and TID depends on the mode. The card numbers are made from
// the whole line, so their cache stays.
void TagListModel::setReadingMode(ReadingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    orderChanges_.all = true;
    if (rowCount() > 0) emit dataChanged(index(0, Epc), index(rowCount() - 1, Tid));
}

// Worked out on first use and kept. The reference points into the cache, so it must not be held
// across addLines() or clear().
const QString& TagListModel::cardNumber(int row) const {
    QString& text = cardCache_.at(static_cast<std::size_t>(row));
    if (text.isNull()) {
        text = cardNumbers_ ? cardNumbers_(*list_.rows()[static_cast<std::size_t>(row)].line)
                            : QString();
        // Without this a row that has no card number would be worked out again at each call, as
        // null means not done yet.
        if (text.isNull()) text = QLatin1String("");
    }
    return text;
}

const QString& TagListModel::timeOfDay(std::vector<TimeText>& cache, int row, Millis time) const {
    TimeText& cached = cache.at(static_cast<std::size_t>(row));
    // Formats only when the time has moved: a first-seen text is normally made once, a last-seen
    // text again after a new read.
    if (cached.time != time) {
        cached.time = time;
        cached.text = localTime(time).toString(QStringLiteral("HH:mm:ss"));
    }
    return cached.text;
}

// The row in full, with date and milliseconds where the table shows only the time of day; the
// cached texts therefore cannot serve here. The rate is the one at the list's present time.
TagRowTexts TagListModel::textsOf(int row) const {
    const TagRow& tag = list_.rows().at(static_cast<std::size_t>(row));
    const TagColumns columns = columnsOf(*tag.line, mode_);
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
        texts.push_back(
            headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    return texts;
}

int TagListModel::rowCount(const QModelIndex& parent) const {
    // The rows announced so far, which during addLines() can be fewer than the list already holds.
    // A table has no rows beneath a cell, so a valid parent gives 0.
    return parent.isValid() ? 0 : announcedRows_;
}

int TagListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TagRow& tag = list_.rows()[static_cast<std::size_t>(index.row())];
    if (role == Qt::ForegroundRole) {
        return isGone(tag, now_) ? QVariant(QBrush(QColor(Qt::gray))) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        // Of the columns from Reads on, the two times keep the default alignment and the others
        // are set to the right, so that their digits line up.
        return index.column() >= Reads && index.column() != FirstSeen && index.column() != LastSeen
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    }
    if (role != Qt::DisplayRole) return {};
    const TagColumns columns = columnsOf(*tag.line, mode_);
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
            return timeOfDay(firstSeenTexts_, index.row(), tag.firstSeen);
        case LastSeen:
            return timeOfDay(lastSeenTexts_, index.row(), tag.lastSeen);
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
    // A column for which setHeaders() gave no text has no caption.
    return section >= 0 && section < headers_.size() ? QVariant(headers_[section]) : QVariant();
}

TagListSortModel::TagListSortModel(TagListModel* source, QObject* parent)
    : QAbstractProxyModel(parent), source_(source) {
    setObjectName(QStringLiteral("tagListSortModel"));
    // The list only appends rows, changes their values and empties: nothing else to follow.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                const int shown = static_cast<int>(sourceRows_.size());
                // New rows go to the end of what is shown, whatever the sorting; the next resort()
                // moves them to their place.
                beginInsertRows({}, shown, shown + last - first);
            });
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    // The size before the push is the position the row is about to take. With 5
                    // rows present, list row 5 is shown at 5 and both vectors get a 5. This holds
                    // because the list appends only.
                    shownRows_.push_back(static_cast<int>(sourceRows_.size()));
                    sourceRows_.push_back(row);
                }
                endInsertRows();
            });
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        sourceRows_.clear();
        shownRows_.clear();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::dataChanged, this, &TagListSortModel::forwardDataChanged);
    connect(source, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
    QAbstractProxyModel::setSourceModel(source);
}

void TagListSortModel::sort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    // The noted changes are dropped: ordering all the rows covers them.
    source_->takeOrderChanges();
    if (column < 0) {
        std::vector<int> order(sourceRows_.size());
        // Without a sort column the rows go back to 0, 1, 2, ..., the order in which the tags were
        // first added.
        std::iota(order.begin(), order.end(), 0);
        reorder(std::move(order));
        return;
    }
    sortAll();
}

void TagListSortModel::resort() {
    // Taken even when nothing is sorted, so that the notes do not pile up in the list.
    const TagListModel::OrderChanges changes = source_->takeOrderChanges();
    // Unsorted, the order is the one the tags came in: nothing a read changes.
    if (sortColumn_ < 0) return;
    // Rates fall as time passes, even for tags with no new read, so the noted rows are not enough
    // for this column.
    if (changes.all || sortColumn_ == TagListModel::PerSecond) {
        sortAll();
        return;
    }
    if (changes.rows.empty()) return;
    // Moves only the rows noted. No rates are passed, as sorting by rate has already gone to
    // sortAll() above.
    reorder(sortChangedRowsIn(sourceRows_, shownRows_, changes.rows, [this](int left, int right) {
        return shownBefore(left, right, {});
    }));
}

void TagListSortModel::sortAll() {
    // The rates are made once per row, not once per comparison.
    std::vector<double> rates;
    if (sortColumn_ == TagListModel::PerSecond) {
        const auto& rows = source_->list().rows();
        const Millis now = source_->now();
        rates.reserve(sourceRows_.size());
        for (std::size_t row = 0; row < sourceRows_.size(); ++row) {
            // Stored by the list's row number, which is how shownBefore() looks them up, not by
            // the place shown.
            rates.push_back(rows[row].recent.perSecond(now));
        }
    }
    // Starting from the order now shown, with a stable sort, rows that compare equal keep their
    // places and do not jump about at each refresh.
    std::vector<int> order = sourceRows_;
    std::stable_sort(order.begin(), order.end(),
                     [&](int left, int right) { return shownBefore(left, right, rates); });
    reorder(std::move(order));
}

// Takes row numbers of the list, not places shown. `rates` must hold one for each row when the
// sort column is PerSecond and may otherwise be empty.
bool TagListSortModel::shownBefore(int left, int right, std::span<const double> rates) const {
    // Descending order swaps the two sides rather than negating the result: two tags with 5 reads
    // each still give false both ways, which the sort requires of equal elements.
    if (sortOrder_ != Qt::AscendingOrder) std::swap(left, right);
    const auto& rows = source_->list().rows();
    const TagRow& a = rows[static_cast<std::size_t>(left)];
    const TagRow& b = rows[static_cast<std::size_t>(right)];
    switch (sortColumn_) {
        case TagListModel::CardNumber:
            // Compared as text, so "10" comes before "9". The first sort by this column works out
            // each number still missing from the cache.
            return source_->cardNumber(left) < source_->cardNumber(right);
        case TagListModel::Reads:
            return a.reads < b.reads;
        case TagListModel::FirstSeen:
            return a.firstSeen < b.firstSeen;
        case TagListModel::LastSeen:
            return a.lastSeen < b.lastSeen;
        case TagListModel::PerSecond:
            return rates[static_cast<std::size_t>(left)] < rates[static_cast<std::size_t>(right)];
        case TagListModel::Tid: {
            const ReadingMode mode = source_->readingMode();
            return columnsOf(*a.line, mode).tid < columnsOf(*b.line, mode).tid;
        }
        default:
            // EPC: the line itself, which begins with it.
            return *a.line < *b.line;
    }
}

// Puts a new order in place, which must hold the same rows as the old one. If a persistent index,
// such as a view's selection, would move, it announces a change of layout; otherwise it only
// announces as changed the places that now show another row, which spares the view a new layout.
void TagListSortModel::reorder(std::vector<int> order) {
    if (order == sourceRows_) return;
    const auto place = [this](const std::vector<int>& rows) {
        for (std::size_t shown = 0; shown < rows.size(); ++shown) {
            shownRows_[static_cast<std::size_t>(rows[shown])] = static_cast<int>(shown);
        }
    };
    if (movesAPersistentIndex(order)) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read after layoutAboutToBeChanged, since listeners may make persistent indexes in answer
        // to it.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            // Translated to the list's rows while the old order is still in force, then back
            // through the new one below, so that each index stays with its tag.
            after << mapToSource(index);
        }
        sourceRows_ = std::move(order);
        place(sourceRows_);
        for (QModelIndex& index : after) index = mapFromSource(index);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    // After the swap `order` holds the old order, against which the loop below compares.
    std::swap(sourceRows_, order);
    place(sourceRows_);
    const std::vector<int>& before = order;
    const int lastColumn = TagListModel::ColumnCount - 1;
    // Announces each run of differing places at once: going from 0 1 2 3 4 to 0 2 1 3 4 announces
    // places 1 to 2 only.
    for (std::size_t shown = 0; shown < sourceRows_.size();) {
        if (sourceRows_[shown] == before[shown]) {
            ++shown;
            continue;
        }
        std::size_t end = shown + 1;
        while (end < sourceRows_.size() && sourceRows_[end] != before[end]) ++end;
        emit dataChanged(index(static_cast<int>(shown), 0),
                         index(static_cast<int>(end) - 1, lastColumn));
        shown = end;
    }
}

bool TagListSortModel::movesAPersistentIndex(const std::vector<int>& order) const {
    for (const QModelIndex& index : persistentIndexList()) {
        const auto shown = static_cast<std::size_t>(index.row());
        // An invalid index has row -1, so its validity is tested before `shown` is used to look
        // anything up.
        if (index.isValid() && order[shown] != sourceRows_[shown]) return true;
    }
    return false;
}

void TagListSortModel::forwardDataChanged(const QModelIndex& topLeft,
                                          const QModelIndex& bottomRight, const QList<int>& roles) {
    // A signal without cells, or one that comes before any row is shown here, has nothing to pass
    // on.
    if (!topLeft.isValid() || sourceRows_.empty()) return;
    if (topLeft.row() == bottomRight.row()) {
        // One row of the list is one row here, so its signal stays as narrow as it was. This is
        // what makes announcing row by row in advanceTo() worthwhile.
        const int shown = shownRows_[static_cast<std::size_t>(topLeft.row())];
        emit dataChanged(index(shown, topLeft.column()), index(shown, bottomRight.column()), roles);
        return;
    }
    // Several rows: wherever they are shown now.
    emit dataChanged(index(0, topLeft.column()),
                     index(static_cast<int>(sourceRows_.size()) - 1, bottomRight.column()), roles);
}

QModelIndex TagListSortModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid()) return {};
    return source_->index(sourceRows_[static_cast<std::size_t>(proxyIndex.row())],
                          proxyIndex.column());
}

QModelIndex TagListSortModel::mapFromSource(const QModelIndex& sourceIndex) const {
    // A row the list has already announced but this model has not yet taken in has no place here
    // and gives an invalid index.
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(shownRows_.size())) {
        return {};
    }
    return index(shownRows_[static_cast<std::size_t>(sourceIndex.row())], sourceIndex.column());
}

QModelIndex TagListSortModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex TagListSortModel::parent(const QModelIndex&) const {
    return {};
}

int TagListSortModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(sourceRows_.size());
}

int TagListSortModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TagListModel::ColumnCount;
}

QVariant TagListSortModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The columns are the list's own, with or without rows.
    if (orientation == Qt::Horizontal) return source_->headerData(section, orientation, role);
    return QAbstractProxyModel::headerData(section, orientation, role);
}

}  // namespace tags
