#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What the first bytes of a Windows metafile (WMF, with or without its
// placeable header) or an enhanced metafile (EMF, EMF+ included) say about
// it: its kind and its natural size in pixels at 96 dots per inch. Reads the
// header only (and, for a WMF without a placeable header, the records up to
// its first window extent); decodes nothing and draws nothing, so it is safe
// on any bytes.
class MetafileHeader
{
public:
    enum Kind {
        NotMetafile, // no metafile signature: some other kind of file
        Wmf,
        Emf,
        Broken,      // a metafile signature whose header contradicts itself or the file
    };

    // Reads the header of the file at path. A file that cannot be opened is
    // NotMetafile (the caller's ordinary decoder then reports it).
    static MetafileHeader read(const QString &path);
    // The same over bytes already in memory (the whole file, or at least its
    // first kHeadBytes and its true length in fileLength).
    static MetafileHeader parse(const QByteArray &bytes, qint64 fileLength);

    // How much of a file parse needs to see for a placeable WMF or an EMF; a
    // WMF without a placeable header may need its records further on.
    static constexpr int kHeadBytes = 88;

    Kind kind() const { return m_kind; }
    bool isMetafile() const { return m_kind == Wmf || m_kind == Emf; }
    // The natural size; invalid when the header does not give it (a WMF
    // without a placeable header and without a window extent: its size is
    // that of its drawing, which only the renderer can measure).
    QSize size() const { return m_size; }
    // "wmf" or "emf"; empty for anything else.
    QByteArray format() const;
    // Why the header is Broken, for diagnostics.
    const QString &problem() const { return m_problem; }

private:
    Kind m_kind = NotMetafile;
    QSize m_size;
    QString m_problem;
};
