#pragma once

#include <QList>
#include <QString>

// What the check of a whole catalog ("velmoro check") found.
struct [[nodiscard]] IntegrityReport
{
    struct Finding
    {
        enum Kind {
            Engine,  // the engine's integrity check: what says what
            Damaged, // a record: title names it, what says how its bytes differ or why they cannot be read
        };
        Kind kind = Engine;
        QString title;
        QString what;
    };
    QList<Finding> findings; // the engine's first, then the records' in key order
    int records = 0;         // records checked
    bool ok() const { return findings.isEmpty(); }
};

// Checks the catalog: the engine's own integrity check (its structure and
// indexes), then every record's stored bytes against the size and checksum
// recorded with them at import, read piece by piece. A record whose bytes
// cannot be read is a finding, and the others are still checked. Reads
// only. Throws AppError when the catalog cannot be opened or its records
// listed. Costs one read of the whole catalog.
IntegrityReport CheckIntegrity(const QString &catalogPath);
