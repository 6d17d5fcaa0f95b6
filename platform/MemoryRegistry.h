#pragma once

#include "platform/Registry.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>

// A registry held in memory, for tests: keys and values set by the test,
// with the byte-level answers of the Windows registry (a value longer than
// the caller's buffer gives MoreData). It counts the keys left open, and can
// behave as for a user who is not an administrator: a key opened with any
// right to change it is refused.
class MemoryRegistry : public Registry
{
public:
    // Stores value valueName of key keyName below root as these bytes, kept
    // exactly (a string's terminating zero byte only when bytes holds one).
    void setValue(quint32 root, const QString &keyName, const QString &valueName, quint32 type,
                  const QByteArray &bytes);
    // A string value stored the usual way: the text and a terminating zero.
    void setString(quint32 root, const QString &keyName, const QString &valueName, const QString &text);
    // A key with no values.
    void addKey(quint32 root, const QString &keyName);

    // True: opening a key with a right to change it (set values, create
    // subkeys or links) is refused, as for a standard user.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Keys opened and not yet closed.
    int openKeys() const { return int(m_open.size()); }
    // The access rights asked for by the last openKey.
    quint32 lastAccess() const { return m_lastAccess; }

    Status openKey(quint32 root, const QString &keyName, quint32 options, quint32 access, Key &key) override;
    Status queryValue(Key key, const QString &valueName, quint32 &type, char *buffer, quint32 &size) override;
    void closeKey(Key key) override;

private:
    struct Value
    {
        quint32 type = RegNone;
        QByteArray bytes;
    };
    using Values = QMap<QString, Value>; // by value name in lower case

    static QString path(quint32 root, const QString &keyName);

    QHash<QString, Values> m_keys;    // by root and key name in lower case
    QHash<Key, QString> m_open;       // open key -> its path
    Key m_nextKey = 1;
    quint32 m_lastAccess = 0;
    bool m_readOnly = false;
};
