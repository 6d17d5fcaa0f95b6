#pragma once

#include <QByteArray>

// One Long Binary (OLE) value of a row as read from a Jet file, with what
// the field's own header states about it.
class JetLongBinary
{
public:
    enum class State {
        Null,        // the field is NULL (no header at all)
        Whole,       // every byte the header states was read (0 bytes included)
        Short,       // fewer bytes than the header states: the page chain ends early or loops
        BadHeader,   // the field is too short to hold a header
    };

    State state = State::Null;
    qint64 statedLength = 0;   // the length the field's header states
    QByteArray bytes;          // what was read (for Short: as much as could be)
};
