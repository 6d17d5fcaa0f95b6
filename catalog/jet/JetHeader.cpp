#include "JetHeader.h"

#include <QFile>

#include <utility>

// The header (page 0) is masked from offset 0x18 with RC4 under a key that
// is the same in every file (the format notes of mdbtools describe it); the
// code page (0x3c) and the encryption key (0x3e) lie inside the mask.

namespace {

QByteArray unmask(QByteArray data)
{
    static const quint8 key[4] = {0xc7, 0xda, 0x39, 0x6b};
    quint8 s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return data;
}

} // namespace

JetHeader JetHeader::read(const QString &path)
{
    JetHeader header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const QByteArray head = file.read(0x18 + 128);
    if (head.size() < 0x18 + 128 || head[0] != 0 || head.mid(4, 16) != QByteArray("Standard Jet DB", 16))
        return header;
    const int masked = head[0x14] == 0 ? 126 : 128;
    switch (head[0x14]) {
    case 0:
        header.version = Version::Jet3;
        header.pageSize = 2048;
        break;
    case 1:
        header.version = Version::Jet4;
        header.pageSize = 4096;
        break;
    default:
        return header;
    }
    const QByteArray plain = unmask(head.mid(0x18, masked));
    auto at = [&](int offset) { return quint8(plain[offset - 0x18]); };
    header.codePage = quint16(at(0x3c) | (at(0x3d) << 8));
    header.encrypted = (at(0x3e) | at(0x3f) | at(0x40) | at(0x41)) != 0;
    return header;
}
