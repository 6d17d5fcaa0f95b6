#pragma once

#include <QPushButton>

// A push button whose caption breaks between words onto as many lines as
// its height holds, as the captions of the options dialog's catalog buttons
// do in their designed size. text() is the caption as given.
class WrappingButton : public QPushButton
{
    Q_OBJECT
public:
    WrappingButton(const QString &caption, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
