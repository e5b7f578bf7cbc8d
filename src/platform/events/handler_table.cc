/*
 * Keeps the installed handlers in one process-wide list and runs the one whose class and ID match
 * an event. answer_event_here is the way in for events in wire form: it decodes, calls
 * dispatch_event and copies out the reply. The list holds at most one entry for a class and ID,
 * because installing searches before it appends.
 */
#include "platform/events/handler_table.h"

#include <string>

namespace platform {
namespace {
// Built on first use, so a handler can be installed even during static initialisation.
std::vector<InstalledHandler>& table() {
  static std::vector<InstalledHandler> handlers;
  return handlers;
}
}  // namespace

void install_event_handler(FourCharCode event_class, FourCharCode event_id, EventHandler handler,
                           long refcon) {
  for (InstalledHandler& h : table())
    if (h.event_class == event_class && h.event_id == event_id) {
      h.handler = handler;
      h.refcon = refcon;
      return;
    }
  table().push_back(InstalledHandler{event_class, event_id, handler, refcon});
}

const std::vector<InstalledHandler>& installed_event_handlers() { return table(); }

void remove_all_event_handlers() { table().clear(); }

int dispatch_event(Event& event, Reply& reply) {
  // Copied out: the handler may run nested loops in which the table could change.
  EventHandler handler = nullptr;
  long refcon = 0;
  for (const InstalledHandler& h : table())
    if (h.event_class == event.event_class() && h.event_id == event.event_id()) {
      handler = h.handler;
      refcon = h.refcon;
      break;
    }
  // An entry installed with a null handler ends here too, as if nothing were installed.
  if (!handler) {
    reply.put_parameter(kKeyErrorString,
                        Descriptor::text("Folioscope has no handler for the event '" +
                                         four_char_string(event.event_class()) + "' '" +
                                         four_char_string(event.event_id()) + "'."));
    return kEventNotHandled;
  }
  return handler(event, reply, refcon);
}

int answer_event_here(const WireEvent& wire, bool reply_wanted, Parameters* reply) {
  // The zero class and ID are placeholders for decode_event to fill in.
  Event event(0, 0);
  std::string problem;
  // Cleared first, so that a failed decode with no reply wanted leaves nothing from an earlier
  // call.
  reply->clear();
  int result = decode_event(wire, &event, &problem);
  if (result != kNoError) {
    if (reply_wanted)
      reply->emplace_back(kKeyErrorString,
                          Descriptor::text("The event cannot be read: " + problem + "."));
    return result;
  }
  Reply answer(reply_wanted);
  result = dispatch_event(event, answer);
  *reply = answer.parameters();
  return result;
}

}  // namespace platform
