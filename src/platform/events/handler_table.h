// The table of event handlers, keyed by class and ID. An event for which no handler is
// installed is answered with -1708. Main thread only; a handler may run nested event loops,
// during which further events are dispatched (handlers must be safe to enter then).
#pragma once

#include <vector>

#include "platform/events/event.h"
#include "platform/events/wire.h"

namespace platform {

// Returns the event's result code (0 for success). refcon is the value given at install.
using EventHandler = int (*)(Event& event, Reply& reply, long refcon);

struct InstalledHandler {
  FourCharCode event_class;
  FourCharCode event_id;
  EventHandler handler;
  long refcon;
};

// Installs the handler, or replaces the one installed for that class and ID (which keeps
// its place in the order).
void install_event_handler(FourCharCode event_class, FourCharCode event_id, EventHandler handler,
                           long refcon);

// In the order of their first install.
const std::vector<InstalledHandler>& installed_event_handlers();

void remove_all_event_handlers();

// Runs the installed handler: its result, or -1708 when there is none.
int dispatch_event(Event& event, Reply& reply);

// The event as it travels, decoded and dispatched in this process (the bus's answer, and
// folioscope --batch's, which has no bus): the reply as the handler left it, in *reply when
// one is wanted. A malformed event gives -1702 and, when a reply is wanted, "errs" with the
// reason; it reaches no handler.
int answer_event_here(const WireEvent& wire, bool reply_wanted, Parameters* reply);

}  // namespace platform
