#pragma once

#include <QString>

// Reading and writing single keys of an INI file: "[Section]" header lines,
// then "key=value" lines. Section and key names match regardless of case and
// of blanks around them; lines starting with ';' are comments. Each call reads
// (and a write rewrites) the whole file: nothing is cached between calls, so
// two running copies share the file and the last write of a key wins.
//
// Only a regular file (after links) of at most kMaxIniFileBytes is read, and
// never by waiting: a named pipe, a device, a folder or a larger file reads
// as a missing one and is never written (IniFileProblem says why).

inline constexpr qint64 kMaxIniFileBytes = 1024 * 1024;

// Why the file is not read, as the end of a sentence naming it ("is a named
// pipe, not a regular file", "is larger than 1 MiB", "cannot be read
// (Permission denied)"); empty when it is read or simply missing.
QString IniFileProblem(const QString &filePath);

// The key's value, or defaultValue when the file, section or key is missing.
// A key present with an empty value gives the empty text. The result is cut to
// its first 511 characters (so is a longer default). Blanks around the value
// are dropped, and so is one pair of double quotes enclosing it.
QString ReadIniValue(const QString &filePath, const QString &section, const QString &key,
                     const QString &defaultValue);

// Sets the key, replacing its value in place, or appending the key at the end
// of its section, or appending the section at the end of the file, creating
// the file if needed. The file is replaced atomically: a crash leaves either
// the old or the new file whole. Returns false when the file could not be
// written, and also, changing nothing, when it exists but is not read (it
// would otherwise be rewritten holding the new key alone) or is read-only by
// its mode (for the superuser too, who could rename over it); reason, when
// given, then receives why ("the file is read-only"). A caller that goes on
// after a refused write says in a comment why it may.
[[nodiscard]] bool WriteIniValue(const QString &filePath, const QString &section, const QString &key,
                   const QString &value, QString *reason = nullptr);
