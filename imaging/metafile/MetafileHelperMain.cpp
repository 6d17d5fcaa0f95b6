// velmoro-metafile: draws one Windows or enhanced metafile and writes the
// picture to its standard output. It runs as a process of its own because
// the libraries that read metafiles (libwmf, libemf2svg) are old C code that
// has crashed and looped on crafted files: here such a file can only end
// this process, which the caller (MetafileRenderer) bounds in time and
// memory and reports as a picture that does not load.
//
// Usage: velmoro-metafile PATH [WIDTH HEIGHT]
// Draws the metafile at PATH scaled to WIDTH x HEIGHT pixels, or at its
// natural size without them. On success writes the answer (see
// MetafileProtocol.h) and exits with 0; on any failure writes a reason to
// standard error and exits with a non-zero status, having written nothing
// to standard output. A picture of more than kMetafileMostPixels is
// refused, whoever asks for it.
//
// Whoever starts it, the helper bounds itself (HelperConfinement) before
// anything reads the file's records: its processor time and memory, and,
// once the file is in memory, no writes, no network, no other program, and
// reads of the fonts and Qt's own files only.
//
// velmoro-metafile --probe-confinement FOLDER FILE: for the tests, confines
// itself as above and reports what it may still do (HelperConfinement::probe).

#include "imaging/metafile/HelperConfinement.h"
#include "imaging/metafile/MetafileHeader.h"
#include "imaging/metafile/MetafileProtocol.h"
#include "imaging/metafile/MetafileRendering.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

int fail(const char *why)
{
    std::fprintf(stderr, "velmoro-metafile: %s\n", why);
    return 2;
}

bool fitsAnswer(QSize size)
{
    return !size.isValid() || qint64(size.width()) * size.height() <= kMetafileMostPixels;
}

bool writeAll(const char *data, size_t size)
{
    return std::fwrite(data, 1, size, stdout) == size;
}

} // namespace

int main(int argc, char **argv)
{
    HelperConfinement::limitResources();
    if (argc == 4 && std::strcmp(argv[1], "--probe-confinement") == 0)
        return HelperConfinement::probe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2 && argc != 4)
        return fail("usage: velmoro-metafile PATH [WIDTH HEIGHT]");
    QByteArray bytes;
    {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly))
            return fail("cannot open the file");
        if (file.size() > kMetafileMostBytes)
            return fail("the file is larger than any metafile drawn here");
        bytes = file.readAll();
        if (bytes.size() != file.size())
            return fail("cannot read the whole file");
    }
    // From here on the file's bytes are in memory and nothing else is needed.
    QString problem;
    if (!HelperConfinement::confine(&problem))
        return fail(("cannot confine itself: " + problem).toLocal8Bit().constData());
    // The libraries print messages on standard output (libwmf does, on a
    // record it finds bizarre), which would spoil the answer: while they
    // draw, standard output goes to standard error, and the answer's own
    // channel is kept aside until the picture is there (after the
    // confinement, which closes every other descriptor).
    std::fflush(stdout);
    const int answerChannel = dup(STDOUT_FILENO);
    if (answerChannel < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return fail("cannot set the answer's channel aside");
    const MetafileHeader header = MetafileHeader::parse(bytes, bytes.size());
    if (!header.isMetafile())
        return fail("not a metafile, or a broken header");

    QSize size;
    if (argc == 4) {
        bool okW = false;
        bool okH = false;
        size = QSize(QByteArray(argv[2]).toInt(&okW), QByteArray(argv[3]).toInt(&okH));
        if (!okW || !okH || size.isEmpty())
            return fail("the size must be two whole numbers above 0");
    }
    if (!fitsAnswer(size.isEmpty() ? header.size() : size))
        return fail("the picture would be larger than any drawn here");
    const QImage image = header.kind() == MetafileHeader::Wmf ? RenderWmf(bytes, header.size(), size, &problem)
                                                              : RenderEmf(bytes, header.size(), size, &problem);
    if (image.isNull())
        return fail(problem.isEmpty() ? "the metafile does not draw" : problem.toLocal8Bit().constData());

    std::fflush(stdout);
    if (dup2(answerChannel, STDOUT_FILENO) < 0)
        return fail("cannot write the answer");
    close(answerChannel);
    // The answer: a fixed header, then the rows of 32-bit ARGB pixels.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    char head[kMetafileAnswerHeadBytes];
    std::memcpy(head, kMetafileAnswerMagic, 4);
    qToLittleEndian<quint32>(quint32(argb.width()), head + 4);
    qToLittleEndian<quint32>(quint32(argb.height()), head + 8);
    if (!writeAll(head, sizeof head))
        return fail("cannot write the answer");
    for (int y = 0; y < argb.height(); ++y) {
        if (!writeAll(reinterpret_cast<const char *>(argb.constScanLine(y)), size_t(argb.width()) * 4))
            return fail("cannot write the answer");
    }
    if (std::fflush(stdout) != 0)
        return fail("cannot write the answer");
    return 0;
}
