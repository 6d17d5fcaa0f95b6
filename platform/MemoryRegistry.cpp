/*
 * Keeps registry keys in a hash indexed by a normalized path, each holding a map of its values,
 * and answers queries from it. openKey turns a path into a numbered handle, queryValue follows
 * that handle back to the path and its values, and closeKey forgets it. Keys and values must be
 * stored before they are looked up.
 */
#include "platform/MemoryRegistry.h"

#include <cstring>

QString MemoryRegistry::path(quint32 root, const QString &keyName)
{
    // Root 0x80000002 with "Software\Demo" gives "80000002\software\demo", so lookups ignore case.
    return QString::number(root, 16) + QLatin1Char('\\') + keyName.toLower();
}

void MemoryRegistry::setValue(quint32 root, const QString &keyName, const QString &valueName, quint32 type,
                              const QByteArray &bytes)
{
    // The [] creates a missing key, so addKey need not come first; an existing value is replaced.
    m_keys[path(root, keyName)].insert(valueName.toLower(), Value{type, bytes});
}

void MemoryRegistry::setString(quint32 root, const QString &keyName, const QString &valueName, const QString &text)
{
    QByteArray bytes = text.toLocal8Bit();
    bytes.append('\0');
    setValue(root, keyName, valueName, RegSz, bytes);
}

void MemoryRegistry::addKey(quint32 root, const QString &keyName)
{
    m_keys[path(root, keyName)];
}

Registry::Status MemoryRegistry::openKey(quint32 root, const QString &keyName, quint32 options, quint32 access,
                                         Key &key)
{
    Q_UNUSED(options);
    m_lastAccess = access;
    const QString p = path(root, keyName);
    // Tested before the rights, so a missing key gives NotFound even when read-only.
    if (!m_keys.contains(p))
        return Status::NotFound;
    if (m_readOnly && (access & (KeySetValue | KeyCreateSubKey | KeyCreateLink)))
        return Status::AccessDenied;
    // Numbers are not reused, so a closed handle fails in queryValue.
    key = m_nextKey++;
    m_open.insert(key, p);
    return Status::Success;
}

Registry::Status MemoryRegistry::queryValue(Key key, const QString &valueName, quint32 &type, char *buffer,
                                            quint32 &size)
{
    const auto open = m_open.constFind(key);
    if (open == m_open.constEnd())
        return Status::Failed;
    const Values &values = m_keys.value(*open);
    const auto found = values.constFind(valueName.toLower());
    if (found == values.constEnd())
        return Status::NotFound;
    const quint32 length = quint32(found->bytes.size());
    type = found->type;
    if (length > size) {
        // Reports the size needed and leaves the buffer untouched: 10 bytes into a buffer of 4
        // sets size to 10.
        size = length;
        return Status::MoreData;
    }
    if (length > 0)
        std::memcpy(buffer, found->bytes.constData(), length);
    size = length;
    return Status::Success;
}

void MemoryRegistry::closeKey(Key key)
{
    m_open.remove(key);
}
