#pragma once

// Owners of libmdb and GLib handles (see sys/handles.h for the POSIX ones).

#include <cstdlib>
#include <glib.h>
#include <mdbtools.h>
#include <memory>

namespace quillora::jet {

struct MdbCloser {
    void operator()(MdbHandle* m) const noexcept { mdb_close(m); }
};
struct MdbTableFreer {
    void operator()(MdbTableDef* t) const noexcept { mdb_free_tabledef(t); }
};
struct GFreer {
    void operator()(void* p) const noexcept { g_free(p); }
};
struct CFreer {
    void operator()(void* p) const noexcept { std::free(p); }
};

using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;
using MdbTablePtr = std::unique_ptr<MdbTableDef, MdbTableFreer>;
// A string or block GLib (or libmdb through GLib) allocated.
using GCharPtr = std::unique_ptr<char, GFreer>;
// A block from malloc/calloc.
template <class T> using CPtr = std::unique_ptr<T, CFreer>;

} // namespace quillora::jet
