// The server side of scripting on the session bus (Qt's connection):
//   name org.torvane.Folioscope, object /org/torvane/Folioscope,
//   interface org.torvane.Folioscope.AppleEvents (their constants are in wire.h), one method
//   Send(s class, s id, a{s(sv)} parameters, b replyWanted) -> (i result, a{s(sv)} reply)
// Each call is checked (signature, sender, every part of the event; platform/events/wire.h)
// and handed to the handler table (platform/events/handler_table.h) on the main thread; its
// answer goes back when the handler returns, so a handler that runs a job in a nested loop
// answers when the job is done, while later calls are dispatched inside that loop.
#pragma once

#include <string>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/wire.h"

namespace platform {

enum class ServiceClaim {
  Claimed,         // this process now owns the name and answers on it
  OwnedElsewhere,  // another process owns the name
  NoBus,           // no session bus (problem says why): the program runs without scripting
};

// Registers the object, then asks for the name, neither queued nor replaceable.
// Needs a QCoreApplication. Calling it again after a claim returns Claimed.
ServiceClaim claim_event_service(std::string* problem);

// Waits (a bounded time) until every answer given so far has left for the bus: at quit the
// answers of the last requests are given as the loops unwind, just before the process ends,
// and would otherwise be lost with it.
void finish_event_service();

// One Send after its transport: checks the event, dispatches it and returns its result,
// with the reply's parameters in *reply when one is wanted. A malformed event gives -1702
// and, when a reply is wanted, "errs" with the reason; it reaches no handler.
int answer_event(const WireEvent& wire, bool reply_wanted, std::vector<WireParameter>* reply);

// Only messages from processes of this user are answered: calls from other users get
// -10004 and an "errs" text; one whose user the bus cannot name (its sender is gone) gets
// -1708 and the bus's reason. The bus is asked without waiting on it.
inline constexpr char kForeignSenderText[] = "Folioscope takes events only from its own user.";

}  // namespace platform
