/*
 * Inspects the controls of a window and returns one line of text for each problem, so an empty
 * list means none was found. CutCaptions compares the size a caption needs with the room the
 * control or its style leaves for it. AccessibilityProblems asks the accessibility interface for
 * the names of the controls a user works with, and reports blank names and names shared within one
 * role. Both walk all descendants of the window and keep nothing between calls.
 */
#include "DialogChecks.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace {

// The caption as drawn: without its mnemonic marks, and without the
// blanks at its end, which show nothing.
QString Drawn(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    // A double mark stands for one ampersand that is drawn, so it is set aside as \x01 while the
    // single marks are removed: "&Cut && Paste" becomes "Cut & Paste".
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString Cut(const QWidget &control, const QString &caption, QSize need, QSize room)
{
    return QStringLiteral("%1 \"%2\": needs %3 x %4 px, has %5 x %6")
        .arg(control.objectName(), caption)
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

// The room the style gives a check box's or option button's caption: the
// control less its indicator and the gap beside it.
QRect CaptionRoom(const QAbstractButton &button, QStyle::SubElement contents)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    return button.style()->subElementRect(contents, &option, &button);
}

} // namespace

QStringList CutCaptions(const QWidget &window)
{
    QStringList cut;
    // With word wrap the text is broken at the room's width, so a caption that is too long shows
    // up as too much height, and a single word wider than the room as too much width. Without it
    // the caption is measured as one line.
    const auto check = [&cut](const QWidget &control, const QString &caption, const QRect &room, int flags) {
        const QFontMetrics metrics = control.fontMetrics();
        const QString drawn = Drawn(caption);
        QSize need;
        if (flags & Qt::TextWordWrap)
            need = metrics.boundingRect(room, flags, drawn).size();
        else
            need = QSize(metrics.horizontalAdvance(drawn), metrics.height());
        if (need.width() > room.width() || need.height() > room.height())
            cut << Cut(control, caption, need, room.size());
    };
    for (const QWidget *control : window.findChildren<QWidget *>()) {
        // This asks whether the control would show once the window does, so the window itself need
        // not be on screen.
        if (!control->isVisibleTo(&window))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(control)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const int margin = label->margin();
            // contentsRect leaves out the label's frame but not its margin, which is taken off
            // each side here.
            const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
            check(*label, label->text(), room, label->wordWrap() ? int(Qt::TextWordWrap | label->alignment()) : 0);
        } else if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
            check(*box, box->text(), CaptionRoom(*box, QStyle::SE_CheckBoxContents), 0);
        } else if (const auto *option = qobject_cast<const QRadioButton *>(control)) {
            check(*option, option->text(), CaptionRoom(*option, QStyle::SE_RadioButtonContents), 0);
        } else if (const auto *button = qobject_cast<const QPushButton *>(control)) {
            QStyleOptionButton styleOption;
            styleOption.initFrom(button);
            styleOption.text = button->text();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &styleOption, button);
            // A caption of several words may break onto as many lines as
            // the button holds where the button wraps it (WrappingButton).
            const bool wraps = button->metaObject()->className() == QByteArray("WrappingButton");
            // The class name has to match exactly: a subclass of WrappingButton with a meta-object
            // of its own is measured as one line.
            check(*button, button->text(), room, wraps ? int(Qt::TextWordWrap | Qt::AlignCenter) : 0);
        } else if (const auto *frame = qobject_cast<const QGroupBox *>(control)) {
            QStyleOptionGroupBox styleOption;
            styleOption.initFrom(frame);
            styleOption.text = frame->title();
            styleOption.textAlignment = frame->alignment();
            styleOption.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect title =
                frame->style()->subControlRect(QStyle::CC_GroupBox, &styleOption, QStyle::SC_GroupBoxLabel, frame);
            // The part of the title beyond the group box's edge is not drawn, so it does not count
            // as room.
            check(*frame, frame->title(), title.intersected(frame->rect()), 0);
        }
    }
    return cut;
}

QStringList AccessibilityProblems(const QWidget &window)
{
    QStringList problems;
    QHash<QString, QString> named; // role and name: the control that has them
    for (QWidget *control : window.findChildren<QWidget *>()) {
        if (!control->isVisibleTo(&window))
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
        if (!node)
            continue;
        const QAccessible::Role role = node->role();
        // Other roles, such as static text, are passed over and may have no name or share one.
        const bool worked = role == QAccessible::EditableText || role == QAccessible::ScrollBar
                            || role == QAccessible::PushButton || role == QAccessible::CheckBox
                            || role == QAccessible::RadioButton || role == QAccessible::SpinBox
                            || role == QAccessible::Graphic;
        if (!worked)
            continue;
        const QString name = node->text(QAccessible::Name);
        // A name of blanks counts as missing. Such a control is left out of the table, so two
        // unnamed ones are not also reported as a pair.
        if (name.trimmed().isEmpty()) {
            problems << QStringLiteral("%1 (role %2) has no name").arg(control->objectName()).arg(int(role));
            continue;
        }
        // With the role in the key, a push button and a check box may both be called "Open", but
        // two push buttons may not.
        const QString key = QString::number(int(role)) + QLatin1Char('|') + name;
        // The first holder of a name stays in the table, so three controls sharing one give two
        // lines, both naming the first.
        if (named.contains(key))
            problems << QStringLiteral("%1 and %2 (role %3) are both \"%4\"")
                            .arg(named.value(key), control->objectName())
                            .arg(int(role))
                            .arg(name);
        else
            named.insert(key, control->objectName());
    }
    return problems;
}
