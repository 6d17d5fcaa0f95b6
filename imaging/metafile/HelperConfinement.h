#pragma once

#include <QString>
#include <QStringList>

// The bounds the metafile helper (velmoro-metafile) puts on itself before it
// hands a file's bytes to the drawing libraries, so that a crafted file that
// takes over the process finds nothing to do with it: whoever started the
// helper (the library's MetafileRenderer sets the same limits from outside,
// but a user may run it alone on any file).
//
// Linux only; linked into the helper only.
class HelperConfinement
{
public:
    // Processor time and address space of this process, each lowered to the
    // helper's bound (never raised where the caller set a lower one):
    // kMetafileCpuSeconds of processor time, kMetafileAddressSpaceBytes of
    // address space (not under AddressSanitizer, which reserves terabytes of
    // address space for itself at start), and no core dump.
    static void limitResources();

    // Confines this process for the rest of its life: closes every
    // descriptor but standard input, output and error, forbids new
    // privileges, and installs the system-call filter and, where the kernel
    // has it, the Landlock ruleset (see the .cpp for what each enforces).
    // After it the process can still write to the descriptors it has (its
    // answer goes to standard output) and read the fonts and Qt's own files,
    // and nothing else: no file is opened for writing, created, removed or
    // renamed, no socket made, no program run. False with a reason in
    // problem when the filter could not be installed; the caller then draws
    // nothing. A kernel without Landlock is not a failure (reads stay open;
    // everything else is still refused by the filter).
    static bool confine(QString *problem);

    // What confine() leaves readable: the font folders, fontconfig's
    // configuration and caches, Qt's libraries, plug-ins and data, and the
    // system's libraries that those plug-ins load. Folders that do not exist
    // are left out by confine().
    static QStringList readableFolders();

    // For the tests: runs confine(), then tries what a confined helper must
    // not do, in folder (a folder of the caller's, which it watches from
    // outside) and with existing (a file in it, which must stay as it is):
    // create a file, open existing for writing, remove and rename it, make
    // a folder, open an Internet and a local socket, run a program, and read
    // existing (refused only where Landlock is there). Writes one line per
    // attempt to standard output, "refused NAME" or "allowed NAME", the
    // limits in force ("limit processor-seconds N", "limit address-space N",
    // -1 for none), and "landlock yes" or "landlock no". Returns the exit status: 0 when every
    // attempt that must fail failed, 1 otherwise, 2 when confine() failed.
    // It can do nothing the confined helper cannot do anyway, so it opens no
    // way around the confinement.
    static int probe(const QString &folder, const QString &existing);
};
