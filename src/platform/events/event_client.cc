#include "platform/events/event_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <climits>

#include "platform/events/bus_codec.h"
#include "platform/events/event_service.h"

namespace platform {
namespace {

// The bus's own "no such receiver" and "no answer" errors.
bool means_no_answer(QDBusError::ErrorType type, const QString& name) {
  switch (type) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::UnknownObject:
      return true;
    default:
      return name == "org.freedesktop.DBus.Error.NameHasNoOwner";
  }
}

}  // namespace

SendOutcome send_event(const WireEvent& event, bool reply_wanted, int timeout_ms) {
  SendOutcome outcome;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    outcome.problem = bus.lastError().message().toStdString();
    if (outcome.problem.empty()) outcome.problem = "there is no session bus";
    return outcome;
  }
  register_bus_event_types();
  QDBusMessage call = QDBusMessage::createMethodCall(kEventServiceName, kEventObjectPath,
                                                     kEventInterface, kEventMethod);
  call << QString::fromStdString(event.event_class) << QString::fromStdString(event.event_id)
       << QVariant::fromValue(to_bus(event.parameters)) << reply_wanted;
  // INT_MAX is the bus library's "no time limit".
  QDBusMessage answer = bus.call(call, QDBus::Block, timeout_ms < 0 ? INT_MAX : timeout_ms);
  if (answer.type() == QDBusMessage::ErrorMessage) {
    QDBusError error(answer);
    outcome.status = means_no_answer(error.type(), answer.errorName())
                         ? SendOutcome::Status::NoAnswer
                         : SendOutcome::Status::Refused;
    outcome.problem = (answer.errorName() + ": " + answer.errorMessage()).toStdString();
    return outcome;
  }
  outcome.status = SendOutcome::Status::Refused;
  if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != "ia{s(sv)}") {
    outcome.problem = "the answer is \"" + answer.signature().toStdString() +
                      "\", not (i result, a{s(sv)} reply)";
    return outcome;
  }
  const QVariantList args = answer.arguments();
  std::vector<WireParameter> wire;
  std::string problem;
  if (!from_bus(args.at(1).value<QDBusArgument>(), &wire, &problem) ||
      decode_parameters(wire, &outcome.reply, &problem) != kNoError) {
    outcome.problem = "the reply cannot be read: " + problem;
    return outcome;
  }
  outcome.status = SendOutcome::Status::Answered;
  outcome.result = args.at(0).toInt();
  return outcome;
}

}  // namespace platform
