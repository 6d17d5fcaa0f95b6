#include "platform/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kMsInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kToolsLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

// Closes the key on every way out of GetKeyValue.
class OpenKey
{
public:
    OpenKey(Registry &registry, Registry::Key key) : m_registry(registry), m_key(key) {}
    ~OpenKey() { m_registry.closeKey(m_key); }
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

private:
    Registry &m_registry;
    Registry::Key m_key;
};

} // namespace

bool GetKeyValue(Registry &registry, quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                 QString &KeyVal)
{
    KeyVal.clear();
    // Reading asks for read rights only: asking for the rights to set values
    // and create keys as well, as the tool's own sample code does, is
    // refused under HKeyLocalMachine to every user who is not an
    // administrator, and the tool would then be "unavailable" to them.
    Registry::Key key = 0;
    if (registry.openKey(KeyRoot, KeyName, 0, Registry::KeyRead, key) != Registry::Status::Success)
        return false;
    const OpenKey closer(registry, key);

    QByteArray buffer(int(kKeyValueBuffer), '\0');
    quint32 size = kKeyValueBuffer;
    quint32 type = Registry::RegNone;
    if (registry.queryValue(key, SubKeyRef, type, buffer.data(), size) != Registry::Status::Success)
        return false;
    if (size > kKeyValueBuffer) // a registry that claims more than the buffer holds
        return false;
    buffer.truncate(int(size));
    if (!buffer.isEmpty() && buffer.back() == '\0')
        buffer.chop(1);
    // Only strings are read: the one caller wants a path, and a number or
    // binary value read as text would be a path that names nothing.
    if (type != Registry::RegSz)
        return false;
    KeyVal = QString::fromLocal8Bit(buffer);
    return true;
}

QString SysInfoToolPath(Registry &registry)
{
    QString value;
    if (GetKeyValue(registry, Registry::HKeyLocalMachine, kMsInfoKey, QStringLiteral("PATH"), value))
        return value;
    if (!GetKeyValue(registry, Registry::HKeyLocalMachine, kToolsLocationKey, QStringLiteral("MSINFO"), value))
        return QString();
    if (value.isEmpty())
        return QString();
    // The folder and the file name are joined with one separator, whether or
    // not the stored folder ends in one.
    QString folder = QDir::fromNativeSeparators(value);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString tool = folder + QStringLiteral("/MSINFO32.EXE");
    const QFileInfo info(tool);
    return info.isFile() ? QDir::toNativeSeparators(tool) : QString();
}
