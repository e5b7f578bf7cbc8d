// The client side: one event sent to the Folioscope that owns the bus name (event_service.h),
// waiting for its answer. Plain libdbus on a private connection of its own, opened and closed
// by each call: no Qt needed, and safe beside Qt's connection in the application. Blocks the
// calling thread.
#pragma once

#include <string>

#include "platform/events/event.h"
#include "platform/events/wire.h"

namespace platform {

struct SendOutcome {
  enum class Status {
    Answered,  // result and reply hold the handler's answer
    NoAnswer,  // no bus, nobody owns the name and the bus cannot start its owner, or the
               // start failed (problem says which)
    TimedOut,  // the time given ran out before an answer came; the request may still run
    Refused,   // the call itself was refused, or its answer was unreadable, or the event holds
               // a string the bus cannot carry (problem)
  };
  Status status = Status::NoAnswer;
  int result = 0;
  Parameters reply;
  std::string problem;
};

// The wire event goes out as it is (tests send malformed ones). timeout_ms < 0 waits
// without limit, as the answer comes only once a job has run.
SendOutcome send_event(const WireEvent& event, bool reply_wanted, int timeout_ms);

}  // namespace platform
