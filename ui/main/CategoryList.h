#pragma once

#include <QListWidget>

// The category list: single selection, entries in the order they were
// added. It starts drags of its chosen entry (as text) by itself and takes
// drops of plain text, which it reports without changing any entry. A drag
// only ever copies the entry's text: no drop, not even onto the list itself
// or one ending as a move, removes the entry.
class CategoryList : public QListWidget
{
    Q_OBJECT
public:
    explicit CategoryList(QWidget *parent = nullptr);

signals:
    void textDropped(const QString &text);
    // A click on the entry that was already the chosen one (which changes no
    // selection, so itemSelectionChanged does not tell of it).
    void chosenAgain();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QListWidgetItem *m_pressedChosen = nullptr; // the chosen entry the button went down on
};
