#include "platform/Registry.h"

#include <QStandardPaths>
#include <QStringList>

#include <cstring>

// Systems without the Windows registry: the one key the program reads there,
// the path of the system information tool, is answered from the search path.
// Every other key is missing, like a Windows system without the tool.
namespace {

const QString kMsInfoKey = QStringLiteral("software\\microsoft\\shared tools\\msinfo");

// The common system information tools, the first found on the path wins.
const char *const kTools[] = {"hardinfo2", "hardinfo", "kinfocenter", "lshw-gtk", "cpu-x", "i-nex"};

QString FindTool()
{
    for (const char *tool : kTools) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

class PathRegistry : public Registry
{
public:
    Status openKey(quint32 root, const QString &keyName, quint32, quint32, Key &key) override
    {
        // The path is looked up when the key is opened, so a tool installed
        // while the program runs is found.
        if (root != HKeyLocalMachine || keyName.toLower() != kMsInfoKey)
            return Status::NotFound;
        m_tool = FindTool();
        if (m_tool.isEmpty())
            return Status::NotFound;
        key = 1;
        return Status::Success;
    }

    Status queryValue(Key, const QString &valueName, quint32 &type, char *buffer, quint32 &size) override
    {
        if (valueName.compare(QLatin1String("PATH"), Qt::CaseInsensitive) != 0)
            return Status::NotFound;
        QByteArray bytes = m_tool.toLocal8Bit();
        bytes.append('\0');
        type = RegSz;
        if (quint32(bytes.size()) > size) {
            size = quint32(bytes.size());
            return Status::MoreData;
        }
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
        size = quint32(bytes.size());
        return Status::Success;
    }

    void closeKey(Key) override {}

private:
    QString m_tool;
};

} // namespace

std::unique_ptr<Registry> SystemRegistry()
{
    return std::make_unique<PathRegistry>();
}
