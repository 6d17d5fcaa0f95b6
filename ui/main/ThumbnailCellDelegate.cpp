#include "ui/main/ThumbnailCellDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

QSize ThumbnailCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_uniform)
        return QStyledItemDelegate::sizeHint(option, index);
    // The margins Qt's delegate puts around a decoration and its text, so a
    // cell is as large as the one it would draw for a two-line title no
    // wider than the thumbnail (or than ten average characters, for small
    // thumbnails).
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) + 1;
    const QFontMetrics &metrics = option.fontMetrics;
    const QSize icon = option.decorationSize;
    const int width = qMax(icon.width() + 2 * margin, 10 * metrics.averageCharWidth() + 2 * margin);
    const int height = icon.height() + 2 * metrics.lineSpacing() + 4 * margin;
    return QSize(width, height);
}
