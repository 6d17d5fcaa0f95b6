#pragma once

#include <QString>

// Reading and writing single keys of an INI file: "[Section]" header lines,
// then "key=value" lines. Section and key names match regardless of case and
// of blanks around them; lines starting with ';' are comments. Each call reads
// (and a write rewrites) the whole file: nothing is cached between calls, so
// two running copies share the file and the last write of a key wins.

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
// written, and also, changing nothing, when it exists but cannot be read (it
// would otherwise be rewritten holding the new key alone); callers may
// ignore it, a refused write is simply not stored.
bool WriteIniValue(const QString &filePath, const QString &section, const QString &key,
                   const QString &value);
