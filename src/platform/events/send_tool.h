// folioscope-send, the command-line client of the scripting events:
//
//   folioscope-send [--timeout SECONDS] [--wait[=SECONDS]] [-n|--no-clobber] VERB ARGUMENTS...
//     odoc FILE...  conv FILE...  epsf|etif|epic|pdfp FILE...   ('----': list of fsrf)
//     cdoc INPUT OUTPUT            ('----': list of fsrf INPUT, fss OUTPUT)
//     dscs PDF OUTPUT              ('----': fsrf PDF, 'dest': fss OUTPUT)
//     exec TEXT [FOLDER]           ('----': TEXT, 'dest': fss FOLDER, else the working folder)
//     quit | oapp | pdoc | done    (no parameters)
//     raw CLASS ID [KEY=TYPE:VALUE ...]   TYPE is TEXT, long, fsrf or fss; a KEY given
//                                  more than once becomes a list of its values
//
// Relative paths are made absolute first; the verbs of FILE... need one at least. The reply's
// "----" goes to standard output (and 0 when a request that succeeded has none, so that every
// verb answers alike), its "errs" text to standard error. Exit status: 0 when the result is
// 0; 1 with "error N (WORDS)" on standard error when it is not (the request ran and failed);
// 2, with a message, when nothing was sent or no answer came: a usage error, a name the bus
// cannot carry, no Folioscope answering on the bus (none runs and the bus has no service file
// to start one, or the start failed), and no answer within --timeout (then the request may
// still be running, and the message says so). A start by the bus counts
// within --timeout. Without --timeout it waits as long as the request takes. With --wait a
// busy refusal is not the end: the request is sent again, after pauses that grow from 5 ms
// to 50 ms (each lengthened by a random part, so that many waiting clients do not come back
// together), until it is taken or the --wait seconds are up. -n (--no-clobber) sends the
// parameter 'keep' (long 1) with a conversion verb (conv, cdoc, dscs, epsf, etif, epic,
// pdfp): an existing output is kept, not replaced; with another verb it is a usage error.
//
// --password PASS (--password=PASS) and --password-file FILE (--password-file=FILE; "-" for
// standard input, whose first line is the password, as qpdf reads one) give the password of
// an encrypted PDF to folioscope --batch, once, with the conversion verbs alone, before the
// verb or among its files. folioscope-send refuses both as a usage error: a password does not
// travel over the bus.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/wire.h"

namespace platform {

struct SendRequest {
  WireEvent event;
  int timeout_ms = -1;  // -1: no limit
  bool wait = false;    // send again while Folioscope is busy
  int wait_ms = -1;     // how long to go on sending; -1: no limit
  bool help = false;
  bool version = false;
  // The password option given ("--password" or "--password-file"; "" for none), with its
  // value, and where --password's value stands among the arguments (-1: nowhere).
  std::string password_option;
  std::string password_value;
  int password_at = -1;
};

// The longest password taken, far more than the 127 bytes a PDF's own security handler reads.
inline constexpr std::size_t kMaxPassword = 4096;

// The arguments after the program name. Relative paths are completed with cwd; an empty cwd
// (the working folder could not be read) refuses them. Names are bytes and stay as they are,
// UTF-8 or not. False with *problem on a usage error.
bool parse_send_arguments(const std::vector<std::string>& args, const std::string& cwd,
                          SendRequest* request, std::string* problem);

// False, with *problem naming the first string that is not UTF-8 and its first such byte
// ("the name "/a/caf\xE9.ps" is not UTF-8 (byte 0xE9); ..."), when the bus cannot carry the
// event.
bool bus_can_carry_event(const WireEvent& event, std::string* problem);

const char* send_tool_usage();

// The password of the request: --password's value, or the first line of --password-file's
// file read now, without its line end; "" when neither was given. False with *problem when
// the file cannot be read, or when the password is empty, longer than kMaxPassword bytes or
// holds a zero byte.
bool read_password(const SendRequest& request, std::string* password, std::string* problem);

// Overwrites --password's value in args, the program's own argument strings that
// parse_send_arguments was given, with x's: /proc/PID/cmdline, which every user may read,
// shows it no longer (only for the moment of the program's start, which --password-file
// avoids).
void hide_password(const SendRequest& request, char** args);

// Prints an answer as folioscope-send does: each "----" value on out, then the "errs" text
// (a byte in it that is not UTF-8 as \xNN) and, when result is not 0, "error N (WORDS)" on
// err (result_words; "error N" alone for a number without words). Returns the exit status,
// 0 or 1.
int print_answer(int result, const Parameters& reply, std::FILE* out, std::FILE* err);

// The whole tool; returns the exit status. Needs no Qt: the bus call is libdbus's.
int run_send_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace platform
