// The D-Bus form of event parameters, a{s(sv)}, both ways through libdbus's message
// iterators: the client's counterpart of bus_codec.h (Qt's, on the server), and read with the
// same checks: the signature before anything is read, then the limits of
// platform/events/wire.h, stopping at the first fault. Writing refuses any string the bus
// cannot carry, which libdbus would otherwise treat as a fatal programming error.
#pragma once

#include <dbus/dbus.h>

#include <string>
#include <vector>

#include "platform/events/wire.h"

namespace platform {

// Appends a string at iter: false, with a reason, when bus_can_carry refuses it or memory
// runs out.
bool append_bus_string(DBusMessageIter* iter, const std::string& text, std::string* problem);

// Appends a{s(sv)} at iter in the order given. Wire values of kind Other go out as a double,
// which every reader refuses. False, with a reason, for a string the bus cannot carry or when
// memory runs out; the message is then unusable.
bool append_bus_parameters(DBusMessageIter* iter, const std::vector<WireParameter>& wire,
                           std::string* problem);

// Reads the a{s(sv)} at iter: false, with a reason, for another signature, lists nested
// deeper than kMaxListDepth, or more than kMaxDescriptors descriptors or kMaxEventBytes
// bytes of text.
bool read_bus_parameters(DBusMessageIter* iter, std::vector<WireParameter>* wire,
                         std::string* problem);

}  // namespace platform
