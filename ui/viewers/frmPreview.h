#pragma once

#include <QWidget>

class FramePlacement;
class QLabel;

// A window showing one picture at its natural size, titled with the
// picture's title; fixed in size, with no controls but its close button
// (and Esc, which closes it too). A window of its own beside the main
// window, not kept above it: the main window comes in front of it when the
// user brings it forward. Its parent (the main window) takes it along when
// it goes.
class frmPreview : public QWidget
{
    Q_OBJECT
public:
    explicit frmPreview(QWidget *parent = nullptr);

    // Shows picture in Picture1 at its natural size and sizes and places the
    // window for it.
    void setPicture(const QImage &picture);

    QLabel *picture() const { return Picture1; }

protected:
    // Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();

    QLabel *Picture1; // the picture, at the window's top left
    FramePlacement *m_placement;
};
