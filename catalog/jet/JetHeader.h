#pragma once

#include <QString>

// What the first page of a file says about it as a Jet database, read
// without mdbtools: the callers that must tell "this is a Jet catalog"
// before they offer to convert it use this alone.
class JetHeader
{
public:
    enum class Version { NotJet, Jet3, Jet4 };

    // Reads the file's first bytes (opened read-only, nothing locked).
    // Never throws: a file that cannot be read, is shorter than a header or
    // has another signature (an Access 2007 .accdb included) is NotJet.
    static JetHeader read(const QString &path);
    static Version versionOf(const QString &path) { return read(path).version; }

    Version version = Version::NotJet;
    int pageSize = 0;             // 2048 (Jet 3) or 4096 (Jet 4); 0 when not Jet
    quint16 codePage = 0;         // the database's code page as the header states it
    bool encrypted = false;       // the pages are RC4-encrypted (the header holds a key)
};
