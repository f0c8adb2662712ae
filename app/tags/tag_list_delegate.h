#pragma once

// Draws the tag list's cells as the style does, each text laid out once and kept: laying out
// the same few hundred texts again at every refresh was most of what the shown page cost.

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace tags {

class TagListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TagListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // A text laid out in the cell's font for a column's width and alignment.
    const QStaticText& laidOut(const QString& text, const QStyleOptionViewItem& option,
                               int width) const;

    mutable QHash<QString, QStaticText> texts_;
    mutable QFont font_;
};

}  // namespace tags
