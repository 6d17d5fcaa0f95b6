#pragma once

// mdbtools' libmdb, for the Jet reader's own .cpp files only. Its 1.0 header
// uses glib's types without including <glib.h> first when compiled as C++.
#include <glib.h>
#include <mdbtools.h>

// Owns the libmdb handle of one JetDatabase; closes it when destroyed.
struct JetHandle
{
    MdbHandle *mdb = nullptr;
    JetHandle() = default;
    JetHandle(const JetHandle &) = delete;
    JetHandle &operator=(const JetHandle &) = delete;
    ~JetHandle()
    {
        if (mdb)
            mdb_close(mdb);
    }
};
