#include "app/tags/tag_list_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace tags {

namespace {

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
    const int before = announcedRows_;
    for (const FedLine& line : lines) {
        list_.add(line.text, line.seen);
    }
    now_ = std::max(now_, now);
    const int after = static_cast<int>(list_.rows().size());
    if (after > before) {
        cardCache_.resize(static_cast<std::size_t>(after));
        firstSeenTexts_.resize(static_cast<std::size_t>(after));
        lastSeenTexts_.resize(static_cast<std::size_t>(after));
        beginInsertRows({}, before, after - 1);
        announcedRows_ = after;
        endInsertRows();
    }
}

void TagListModel::advanceTo(Millis now) {
    now_ = std::max(now_, now);
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
    }
}

void TagListModel::advanceTo(Millis now, std::span<const int> rowsInView) {
    now_ = std::max(now_, now);
    for (const int row : rowsInView) {
        if (row >= 0 && row < rowCount()) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        }
    }
}

void TagListModel::clear() {
    beginResetModel();
    list_.clear();
    announcedRows_ = 0;
    cardCache_.clear();
    firstSeenTexts_.clear();
    lastSeenTexts_.clear();
    endResetModel();
}

void TagListModel::setHeaders(const QStringList& headers) {
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TagListModel::setCardNumbers(CardNumberFunction function, const QString& settingsKey) {
    cardNumbers_ = std::move(function);
    if (settingsKey == settingsKey_) return;
    settingsKey_ = settingsKey;
    for (QString& text : cardCache_) text = QString();
    if (rowCount() > 0) {
        emit dataChanged(index(0, CardNumber), index(rowCount() - 1, CardNumber));
    }
}

void TagListModel::setReadingMode(ReadingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (rowCount() > 0) emit dataChanged(index(0, Epc), index(rowCount() - 1, Tid));
}

const QString& TagListModel::cardNumber(int row) const {
    QString& text = cardCache_.at(static_cast<std::size_t>(row));
    if (text.isNull()) {
        text = cardNumbers_ ? cardNumbers_(*list_.rows()[static_cast<std::size_t>(row)].line)
                            : QString();
        if (text.isNull()) text = QLatin1String("");
    }
    return text;
}

const QString& TagListModel::timeOfDay(std::vector<TimeText>& cache, int row, Millis time) const {
    TimeText& cached = cache.at(static_cast<std::size_t>(row));
    if (cached.time != time) {
        cached.time = time;
        cached.text = localTime(time).toString(QStringLiteral("HH:mm:ss"));
    }
    return cached.text;
}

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
    return section >= 0 && section < headers_.size() ? QVariant(headers_[section]) : QVariant();
}

TagListSortModel::TagListSortModel(TagListModel* source, QObject* parent)
    : QAbstractProxyModel(parent), source_(source) {
    setObjectName(QStringLiteral("tagListSortModel"));
    // The list only appends rows, changes their values and empties: nothing else to follow.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                const int shown = static_cast<int>(sourceRows_.size());
                beginInsertRows({}, shown, shown + last - first);
            });
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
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
    if (column < 0) {
        std::vector<int> order(sourceRows_.size());
        std::iota(order.begin(), order.end(), 0);
        reorder(std::move(order));
        return;
    }
    resort();
}

void TagListSortModel::resort() {
    if (sortColumn_ < 0) return;
    const auto& rows = source_->list().rows();
    const Millis now = source_->now();
    const ReadingMode mode = source_->readingMode();
    // The rates and card numbers are made once per row, not once per comparison.
    std::vector<double> rates;
    if (sortColumn_ == TagListModel::PerSecond) {
        rates.reserve(sourceRows_.size());
        for (std::size_t row = 0; row < sourceRows_.size(); ++row) {
            rates.push_back(rows[row].recent.perSecond(now));
        }
    }
    const auto less = [&](int left, int right) {
        const TagRow& a = rows[static_cast<std::size_t>(left)];
        const TagRow& b = rows[static_cast<std::size_t>(right)];
        switch (sortColumn_) {
            case TagListModel::CardNumber:
                return source_->cardNumber(left) < source_->cardNumber(right);
            case TagListModel::Reads:
                return a.reads < b.reads;
            case TagListModel::FirstSeen:
                return a.firstSeen < b.firstSeen;
            case TagListModel::LastSeen:
                return a.lastSeen < b.lastSeen;
            case TagListModel::PerSecond:
                return rates[static_cast<std::size_t>(left)] <
                       rates[static_cast<std::size_t>(right)];
            case TagListModel::Tid:
                return columnsOf(*a.line, mode).tid < columnsOf(*b.line, mode).tid;
            default:
                // EPC: the line itself, which begins with it.
                return *a.line < *b.line;
        }
    };
    std::vector<int> order = sourceRows_;
    if (sortOrder_ == Qt::AscendingOrder) {
        std::stable_sort(order.begin(), order.end(), less);
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](int left, int right) { return less(right, left); });
    }
    reorder(std::move(order));
}

void TagListSortModel::reorder(std::vector<int> order) {
    if (order == sourceRows_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        after << mapToSource(index);
    }
    sourceRows_ = std::move(order);
    for (std::size_t shown = 0; shown < sourceRows_.size(); ++shown) {
        shownRows_[static_cast<std::size_t>(sourceRows_[shown])] = static_cast<int>(shown);
    }
    for (QModelIndex& index : after) index = mapFromSource(index);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TagListSortModel::forwardDataChanged(const QModelIndex& topLeft,
                                          const QModelIndex& bottomRight, const QList<int>& roles) {
    if (!topLeft.isValid() || sourceRows_.empty()) return;
    if (topLeft.row() == bottomRight.row()) {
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
