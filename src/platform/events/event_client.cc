/*
 * Carries one event over its own session-bus connection and sorts what comes back into an outcome.
 * The call is built by append_call, sent with a blocking wait, and its answer read in two stages:
 * bus arguments to wire parameters, then wire parameters to the reply. The status follows the
 * progress made: NoAnswer until a connection exists, Refused from then on, Answered only once the
 * whole reply has been decoded. Small owner types release the connection, the messages and the
 * error on each early return.
 */
#include "platform/events/event_client.h"

#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/events/client_codec.h"

namespace platform {
namespace {

// The bus's own "no such receiver" and "no answer" errors, and its failures to start
// Folioscope for a request (org.freedesktop.DBus.Error.Spawn.ChildExited, ...).
bool means_no_answer(std::string_view name) {
  if (name.starts_with("org.freedesktop.DBus.Error.Spawn.")) return true;
  for (std::string_view no_answer :
       {DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_NO_REPLY,
        DBUS_ERROR_TIMEOUT, DBUS_ERROR_TIMED_OUT, DBUS_ERROR_DISCONNECTED, DBUS_ERROR_NO_SERVER,
        DBUS_ERROR_UNKNOWN_OBJECT})
    if (name == no_answer) return true;
  return false;
}

// Copying is deleted because two copies would free the same name and message strings.
struct Error : DBusError {
  Error() { dbus_error_init(this); }
  ~Error() { dbus_error_free(this); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
};

// libdbus requires a private connection to be closed before its last reference is dropped; unref
// alone is not enough.
struct CloseConnection {
  void operator()(DBusConnection* bus) const {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
  }
};
using Connection = std::unique_ptr<DBusConnection, CloseConnection>;

struct UnrefMessage {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

bool append_call(DBusMessage* call, const WireEvent& event, bool reply_wanted,
                 std::string* problem) {
  // The order of the appends is the signature the service compares with: s, s, a{s(sv)}, b.
  DBusMessageIter args;
  dbus_message_iter_init_append(call, &args);
  // libdbus reads a boolean through a pointer to its 32-bit dbus_bool_t, so the address of a
  // one-byte bool would not do.
  dbus_bool_t wanted = reply_wanted;
  if (!append_bus_string(&args, event.event_class, problem) ||
      !append_bus_string(&args, event.event_id, problem) ||
      !append_bus_parameters(&args, event.parameters, problem))
    return false;
  if (dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &wanted)) return true;
  *problem = "out of memory";
  return false;
}

}  // namespace

SendOutcome send_event(const WireEvent& event, bool reply_wanted, int timeout_ms) {
  SendOutcome outcome;
  Error error;
  Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
  if (!bus) {
    outcome.problem = dbus_error_is_set(&error) ? error.message : "there is no session bus";
    return outcome;
  }
  // libdbus would otherwise end the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  outcome.status = SendOutcome::Status::Refused;
  Message call(dbus_message_new_method_call(kEventServiceName, kEventObjectPath, kEventInterface,
                                            kEventMethod));
  if (!call) {
    outcome.problem = "out of memory";
    return outcome;
  }
  std::string problem;
  if (!append_call(call.get(), event, reply_wanted, &problem)) {
    outcome.problem = "the event cannot be sent: " + problem;
    return outcome;
  }
  const auto sent = std::chrono::steady_clock::now();
  // A negative limit has to be translated, since libdbus takes -1 as its own default timeout and
  // not as endless.
  Message answer(dbus_connection_send_with_reply_and_block(
      bus.get(), call.get(), timeout_ms < 0 ? DBUS_TIMEOUT_INFINITE : timeout_ms, &error));
  if (!answer) {
    std::string name = dbus_error_is_set(&error) ? error.name : DBUS_ERROR_NO_REPLY;
    // A NoReply also comes when the receiver goes away; only a full wait is the time running out.
    bool waited_out = timeout_ms >= 0 && std::chrono::steady_clock::now() - sent >=
                                             std::chrono::milliseconds(timeout_ms);
    if (means_no_answer(name)) outcome.status = SendOutcome::Status::NoAnswer;
    // Runs after the NoAnswer test and overrides it. With timeout_ms 1000, a NoReply after 1000 ms
    // becomes TimedOut, while one after 200 ms stays NoAnswer.
    if (waited_out &&
        (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT))
      outcome.status = SendOutcome::Status::TimedOut;
    outcome.problem = name + ": " + (dbus_error_is_set(&error) ? error.message : "no answer");
    return outcome;
  }
  const char* signature = dbus_message_get_signature(answer.get());
  // The reads below trust the argument types: get_basic writes whatever type it finds into result,
  // so only this exact signature may pass.
  if (std::string_view(signature) != "ia{s(sv)}") {
    outcome.problem =
        "the answer is \"" + std::string(signature) + "\", not (i result, a{s(sv)} reply)";
    return outcome;
  }
  DBusMessageIter args;
  dbus_message_iter_init(answer.get(), &args);
  dbus_int32_t result = 0;
  dbus_message_iter_get_basic(&args, &result);
  dbus_message_iter_next(&args);
  std::vector<WireParameter> wire;
  if (!read_bus_parameters(&args, &wire, &problem) ||
      decode_parameters(wire, &outcome.reply, &problem) != kNoError) {
    outcome.problem = "the reply cannot be read: " + problem;
    return outcome;
  }
  // Answered says nothing about success: a nonzero result, such as that for an unhandled event,
  // arrives this way too.
  outcome.status = SendOutcome::Status::Answered;
  outcome.result = result;
  return outcome;
}

}  // namespace platform
