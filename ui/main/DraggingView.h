#pragma once

#include <QAbstractItemView>

#include <functional>
#include <utility>

// One of the item list's views (View: QListView or QTreeView) whose drags its
// owner runs. A press on a selected row and a move of the mouse past the
// drag distance (Qt's own rule, which also keeps a selection of several rows
// when the press lands on one of them) calls startRowDrag, which runs the
// drag to its end. The model's own drag is not used: it would offer the rows
// in a form only item views read and, ending as a move, remove them.
template <typename View>
class DraggingView : public View
{
public:
    DraggingView(QWidget *parent, std::function<void()> startRowDrag)
        : View(parent), m_startRowDrag(std::move(startRowDrag))
    {
    }

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        Q_UNUSED(supportedActions); // a drag of pictures only ever copies them
        m_startRowDrag();
    }

private:
    std::function<void()> m_startRowDrag;
};
