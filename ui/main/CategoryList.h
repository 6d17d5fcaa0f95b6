#pragma once

#include <QListWidget>

// The category list: single selection, entries in the order they were
// added. It starts drags of its chosen entry (as text) by itself and takes
// drops of plain text, which it reports without changing any entry.
class CategoryList : public QListWidget
{
    Q_OBJECT
public:
    explicit CategoryList(QWidget *parent = nullptr);

signals:
    void textDropped(const QString &text);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
