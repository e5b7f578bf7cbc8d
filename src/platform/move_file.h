// Putting a finished file in place at a path whose folder other users may write: the path
// names the old file or the new one whole, and nothing is ever written through a link.
// Plain C library calls only, since folioscope-rename, which must load nothing else, is
// built from it too.
#pragma once

#include <csignal>

namespace platform {

// Moves the file from to the path to. On one file system that is one rename(2); across file
// systems from is copied into a new file beside to, made exclusively (O_CREAT|O_EXCL|
// O_NOFOLLOW) under a name nobody can foresee and with from's mode less the umask, and that
// file is renamed over to. Either way a link at to is replaced itself, never followed. 0 when
// done (from is gone then); else the errno, with to as it was, from where it was and no
// temporary file left. stop, when given, is looked at between the pieces of a copy: once it
// is not 0 the copy ends so, with EINTR.
int move_file(const char* from, const char* to, const volatile std::sig_atomic_t* stop = nullptr);

}  // namespace platform
