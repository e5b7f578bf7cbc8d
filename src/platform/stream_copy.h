// Copying a stream that may be slow, a pipe or a terminal (standard input into a file,
// a finished file onto standard output) without becoming deaf to the rest of the program:
// both ends are waited on with poll, and between the waits the caller is asked whether
// to go on, so that a signal's handler on the main loop can end the copy.
#pragma once

#include <functional>

namespace platform {

// Copies from the descriptor from into to until from ends. go_on is asked at least every
// tenth of a second; once it says false the copy stops with EINTR. 0 when from has ended and
// everything was written; else the errno of the read or write that failed (EPIPE when to's
// reader has gone).
int copy_stream(int from, int to, const std::function<bool()>& go_on);

}  // namespace platform
