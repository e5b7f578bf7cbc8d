#include "platform/events/event_service.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <limits>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>

#include "platform/events/bus_codec.h"
#include "platform/events/handler_table.h"

namespace platform {
namespace {

// handleMessage picks arguments by position, so a change here must go with the args.at(0) to
// args.at(3) reads and with the XML below.
constexpr char kSendSignature[] = "ssa{s(sv)}b";

const char kInterfaceXml[] =
    "  <interface name=\"org.torvane.Folioscope.AppleEvents\">\n"
    "    <method name=\"Send\">\n"
    "      <arg name=\"class\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"id\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"parameters\" type=\"a{s(sv)}\" direction=\"in\"/>\n"
    "      <arg name=\"replyWanted\" type=\"b\" direction=\"in\"/>\n"
    "      <arg name=\"result\" type=\"i\" direction=\"out\"/>\n"
    "      <arg name=\"reply\" type=\"a{s(sv)}\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

const char kIntrospectableXml[] =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// Gives a refusal made here the same form as one from the handler table: a single "errs" text
// parameter.
std::vector<WireParameter> error_text_reply(const std::string& text) {
  return encode_parameters({{kKeyErrorString, Descriptor::text(text)}});
}

// A Send, once the bus has said whose its sender is (owner: its answer, or the error instead).
void answer_send(const QDBusMessage& message, const QDBusConnection& bus,
                 const QDBusMessage& owner) {
  const QVariantList args = message.arguments();
  bool reply_wanted = args.at(3).toBool();
  int result;
  std::vector<WireParameter> reply;
  if (owner.type() != QDBusMessage::ReplyMessage || owner.signature() != "u") {
    result = kEventNotHandled;
    if (reply_wanted)
      reply =
          error_text_reply("Folioscope could not learn from the bus which user sent the event (" +
                           owner.errorMessage().toStdString() + ").");
  } else if (owner.arguments().at(0).toUInt() != static_cast<uint>(getuid())) {
    result = kPrivilegeError;
    if (reply_wanted) reply = error_text_reply(kForeignSenderText);
  } else {
    WireEvent wire;
    wire.event_class = args.at(0).toString().toStdString();
    wire.event_id = args.at(1).toString().toStdString();
    std::string problem;
    if (from_bus(args.at(2).value<QDBusArgument>(), &wire.parameters, &problem)) {
      result = answer_event(wire, reply_wanted, &reply);
    } else {
      result = kCorruptData;
      if (reply_wanted) reply = error_text_reply("The event cannot be read: " + problem + ".");
    }
  }
  if (message.isReplyRequired())
    bus.send(message.createReply({result, QVariant::fromValue(to_bus(reply))}));
}

class EventObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return QString::fromLatin1(kInterfaceXml); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    QString interface = message.interface();
    if (interface == "org.freedesktop.DBus.Introspectable" && message.member() == "Introspect") {
      QString xml = QStringLiteral(
                        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                        "1.0//EN\"\n\"http://www.freedesktop.org/standards/dbus/1.0/"
                        "introspect.dtd\">\n<node>\n") +
                    QString::fromLatin1(kInterfaceXml) + QString::fromLatin1(kIntrospectableXml) +
                    QStringLiteral("</node>\n");
      bus.send(message.createReply(xml));
      return true;
    }
    if ((!interface.isEmpty() && interface != kEventInterface) ||
        message.member() != kEventMethod) {
      bus.send(message.createErrorReply(QDBusError::UnknownMethod,
                                        "No such method; the one method is " +
                                            QString(kEventInterface) + ".Send."));
      return true;
    }
    if (message.signature() != kSendSignature) {
      bus.send(message.createErrorReply(
          QDBusError::InvalidArgs,
          "Send takes (s class, s id, a{s(sv)} parameters, b replyWanted), not (" +
              message.signature() + ")."));
      return true;
    }
    // The bus knows whose the sender is; the question waits for its answer on the main loop
    // rather than holding the loop up.
    QDBusMessage ask =
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetConnectionUnixUser");
    ask << message.service();
    auto* owner = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    QObject::connect(owner, &QDBusPendingCallWatcher::finished, this,
                     [message, bus](QDBusPendingCallWatcher* answered) {
                       answered->deleteLater();
                       answer_send(message, bus, answered->reply());
                     });
    return true;
  }
};

}  // namespace

// Joins the bus to the in-process path: answer_event_here decodes and dispatches, and the typed
// answer is put back into wire form here.
int answer_event(const WireEvent& wire, bool reply_wanted, std::vector<WireParameter>* reply) {
  Parameters answer;
  int result = answer_event_here(wire, reply_wanted, &answer);
  *reply = encode_parameters(answer);
  return result;
}

ServiceClaim claim_event_service(std::string* problem) {
  static EventObject* object = nullptr;
  static bool claimed = false;
  if (claimed) return ServiceClaim::Claimed;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    *problem = bus.lastError().message().toStdString();
    if (problem->empty()) *problem = "there is no session bus";
    return ServiceClaim::NoBus;
  }
  // libdbus stops reading a connection while the messages read from it and not yet freed
  // hold more than a limit (63 MiB), and starts again in whichever thread frees the one that
  // brings them below it. Qt can start its connection again only from the connection's own
  // thread, and our messages are freed on the main thread: past the limit (one large request
  // is enough) the application would never hear the bus again. Without the limit a message
  // still holds at most the protocol's 128 MiB, and only until it is answered.
  dbus_connection_set_max_received_size(static_cast<DBusConnection*>(bus.internalPointer()),
                                        std::numeric_limits<long>::max());
  register_bus_event_types();
  if (!object) object = new EventObject;
  if (!bus.registerVirtualObject(kEventObjectPath, object)) {
    *problem = std::string("the object ") + kEventObjectPath + " is taken in this process";
    return ServiceClaim::NoBus;
  }
  if (!bus.registerService(kEventServiceName)) {
    bus.unregisterObject(kEventObjectPath);
    QDBusConnectionInterface* daemon = bus.interface();
    if (daemon && daemon->isServiceRegistered(kEventServiceName).value()) {
      *problem = std::string(kEventServiceName) + " is owned by another process";
      return ServiceClaim::OwnedElsewhere;
    }
    *problem = "the bus refused the name " + std::string(kEventServiceName) + ": " +
               bus.lastError().message().toStdString();
    return ServiceClaim::NoBus;
  }
  claimed = true;
  return ServiceClaim::Claimed;
}

void finish_event_service() {
  // QDBus::Block waits without an event loop, so no new event is dispatched during the wait, and
  // the 2000 ms limit bounds how long it can delay quitting.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // A connection sends in order: once the bus has answered this call, every answer queued
  // before it has been delivered to the bus.
  bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.Peer", "Ping"),
           QDBus::Block, 2000);
}

}  // namespace platform
