#include "app/tags/tag_list_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace tags {

namespace {

// Enough for every text of a few screens of rows; beyond it the cache starts again.
constexpr qsizetype kMostTextsKept = 4096;

}  // namespace

TagListDelegate::TagListDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    setObjectName(QStringLiteral("tagListDelegate"));
}

const QStaticText& TagListDelegate::laidOut(const QString& text, const QStyleOptionViewItem& option,
                                            int width) const {
    const Qt::Alignment alignment =
        QStyle::visualAlignment(option.direction, option.displayAlignment);
    if (option.font != font_ || texts_.size() >= kMostTextsKept) {
        texts_.clear();
        font_ = option.font;
    }
    // Each column has its own width and alignment.
    const QString key = QStringLiteral("%1|%2|").arg(width).arg(alignment.toInt()) + text;
    auto found = texts_.find(key);
    if (found == texts_.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(option.direction);
        textOption.setAlignment(alignment);
        laid.setTextOption(textOption);
        laid.setTextWidth(width);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), option.font);
        found = texts_.insert(key, laid);
    }
    return *found;
}

void TagListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& base,
                            const QModelIndex& index) const {
    QStyleOptionViewItem option = base;
    initStyleOption(&option, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const bool plain = !option.text.isEmpty() && option.icon.isNull() &&
                       !(option.features & QStyleOptionViewItem::WrapText) &&
                       !(option.features & QStyleOptionViewItem::HasCheckIndicator) &&
                       !(option.state & QStyle::State_Editing) &&
                       // The focus frame goes over the text: the one current cell is the
                       // style's to draw.
                       !(option.state & QStyle::State_HasFocus);
    if (!plain) {
        QStyledItemDelegate::paint(painter, base, index);
        return;
    }
    // The cell without its text: the style's rectangle for the text does not depend on it, and
    // measuring the text is what the style would lay it out for.
    QStyleOptionViewItem withoutText = option;
    withoutText.text.clear();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &withoutText, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect inner = textRect.adjusted(margin, 0, -margin, 0);
    const QStaticText& text = laidOut(option.text, option, inner.width());
    const QFontMetrics metrics(option.font);
    // A text too wide is elided, which the style does best.
    if (text.size().width() > inner.width() || text.size().height() > metrics.height() + 1) {
        QStyledItemDelegate::paint(painter, base, index);
        return;
    }
    // Background, selection and focus as the style draws them.
    style->drawControl(QStyle::CE_ItemViewItem, &withoutText, painter, widget);

    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) {
        group = QPalette::Inactive;
    }
    painter->save();
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const int height = static_cast<int>(text.size().height());
    const QRect line =
        QStyle::alignedRect(option.direction, option.displayAlignment & Qt::AlignVertical_Mask,
                            QSize(inner.width(), height), inner);
    painter->drawStaticText(QPoint(inner.x(), line.top()), text);
    painter->restore();
}

}  // namespace tags
