#pragma once

#include <QString>

#include <exception>

// How the core reports failure: one way for each kind of outcome.
//
// - Environmental failures throw AppError: the catalog cannot be opened or
//   read, the disk is full, a file cannot be written, the engine fails. The
//   caller need not test anything to notice them; windows and the command
//   line catch AppError where they decide what the user sees.
// - Per-item outcomes a caller branches on are result values: a picture
//   stored, a duplicate, a file skipped with its reason (ImportOutcome); a
//   picture not found (ExtractResult, StoredPicture); a file that is no
//   catalog (CatalogCheck). They carry the text to show with them.
// - Drawing code that must not throw across its process boundary (the
//   metafile helper and its players, imaging/) answers a null QImage for a
//   picture it cannot draw and puts the reason, a text to show, into a
//   QString *problem the caller passes: the null image is the failure, the
//   reason is read only then. Its callers outside the helper turn that into
//   one of the outcomes above.
// - Nothing returns a code that can be ignored silently: every function whose
//   result says whether it did its work is [[nodiscard]], and so is every
//   result type; a caller that may go on after a failure says why in a
//   comment where it drops the result.
// - Functions that promise never to throw say so in their header and turn
//   every AppError into their result value.
//
// The one error of the core libraries: a number, the routine or module that
// raised it, and a description a user can read. Core code throws it; windows
// catch it where they decide what the user sees.
class AppError : public std::exception
{
public:
    // Numbers in use. File errors keep the runtime's usual numbers (53, 75);
    // the thumbnail scaler's 999 is the picture decoder's.
    enum Number : int {
        FileNotFound = 53,
        DiskFull = 61,
        FileAccess = 75,
        PictureLoad = 999,
        CatalogEngine = 3000,     // an engine call failed; description tells why
        NotACatalog = 3001,       // the file is no catalog (not a database, or no table images)
        TargetExists = 3002,      // a compaction or copy would overwrite a file
        NoCurrentRecord = 3021,
        TooLarge = 3003,          // a picture longer than the catalog can hold in one record
        NotRegularFile = 3004,    // a pipe, device or folder where a file was expected
        NotWritable = 3005,       // the user may not change the file (or it has other names)
        CatalogMoved = 3006,      // the catalog file was replaced while a write waited for it
        Ambiguous = 3007,         // a title that several records bear
        NeedsPassword = 3008,     // the catalog's server asks for a password the program has not got
        Unreachable = 3009,       // the catalog's server cannot be reached, or the connection was lost
        OutcomeUnknown = 3010,    // the connection was lost during a commit: whether it took is not known
        Cancelled = 3011,         // the user stopped a long routine; it left nothing behind
    };

    AppError(int number, QString source, QString description)
        : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
          m_what(m_description.toUtf8())
    {
    }

    int number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};
