// The D-Bus form of event parameters, a{s(sv)}, both ways. Reading never trusts the
// message: every step checks the signature before it reads, and the walk stops at the
// first thing past the limits of platform/events/wire.h, so a hostile message costs no more
// than its own size and cannot make the reader crash. However the reading ends, it holds
// nothing of the message afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>

#include "platform/events/wire.h"

namespace platform {

// (sv): one descriptor as it travels.
struct BusDescriptor {
  QString type;
  QDBusVariant value;
};

// a{s(sv)} in the order given; unlike a map it can hold a key twice (as a hostile sender's
// message can), so that the reader's check can be tested.
struct BusParameters {
  QList<std::pair<QString, BusDescriptor>> entries;
};

// Registers the types with Qt's D-Bus marshalling; safe to call more than once.
void register_bus_event_types();

// Wire values of kind Other go out as a double, which every reader refuses.
BusParameters to_bus(const std::vector<WireParameter>& wire);

// Reads a received a{s(sv)}: false, with a reason, for another signature, lists nested
// deeper than kMaxListDepth, or more than kMaxDescriptors descriptors or kMaxEventBytes
// bytes of text.
bool from_bus(const QDBusArgument& argument, std::vector<WireParameter>* wire,
              std::string* problem);

}  // namespace platform

Q_DECLARE_METATYPE(platform::BusDescriptor)
Q_DECLARE_METATYPE(platform::BusParameters)

QDBusArgument& operator<<(QDBusArgument& argument, const platform::BusDescriptor& desc);
const QDBusArgument& operator>>(const QDBusArgument& argument, platform::BusDescriptor& desc);
QDBusArgument& operator<<(QDBusArgument& argument, const platform::BusParameters& parameters);
const QDBusArgument& operator>>(const QDBusArgument& argument, platform::BusParameters& parameters);
