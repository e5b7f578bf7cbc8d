/*
 * Turns event parameters into the Qt types that marshal as a{s(sv)}, and walks a received argument
 * back into wire values. On the way out, to_bus builds nested BusDescriptor values, and the stream
 * operators at the end write them once the types are registered. On the way in, from_bus checks
 * the outer signature, then read_descriptor and read_value call each other down through nested
 * lists. One WireBudget is handed along the whole walk, so its limits hold for the message and not
 * for each parameter.
 */
#include "platform/events/bus_codec.h"

#include <QDBusMetaType>

namespace platform {
namespace {

constexpr char kParametersSignature[] = "a{s(sv)}";
constexpr char kListSignature[] = "a(sv)";

// One container of a received argument, entered for the life of this object and left
// however the reading ends: a container left open keeps the message it reads alive, and
// with it every byte of the message.
class Entered {
 public:
  using Step = void (QDBusArgument::*)() const;
  // enter and leave must be a matching begin and end pair. Only a reference to arg is kept, so the
  // argument must outlive this object.
  Entered(const QDBusArgument& arg, Step enter, Step leave) : arg_(arg), leave_(leave) {
    (arg_.*enter)();
  }
  ~Entered() { (arg_.*leave_)(); }
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  const QDBusArgument& arg_;
  Step leave_;
};

// Calls itself for the items of a list, so a list within a list becomes a variant within a
// variant.
QDBusVariant to_bus_value(const WireValue& value) {
  switch (value.kind) {
    case WireValue::Kind::Text: return QDBusVariant(QString::fromStdString(value.text));
    case WireValue::Kind::Int32: return QDBusVariant(static_cast<int>(value.number));
    case WireValue::Kind::List: {
      QList<BusDescriptor> items;
      for (const WireDescriptor& item : value.items)
        items.append(BusDescriptor{QString::fromStdString(item.type), to_bus_value(item.value)});
      return QDBusVariant(QVariant::fromValue(items));
    }
    case WireValue::Kind::Other: break;
  }
  return QDBusVariant(0.0);
}

bool read_value(const QVariant& v, int depth, WireBudget& budget, WireValue* out,
                std::string* problem);

// Reads the (sv) at the argument's position.
bool read_descriptor(const QDBusArgument& arg, int depth, WireBudget& budget, WireDescriptor* out,
                     std::string* problem) {
  // Counted before anything is read, so an item past the limit is refused before its strings are
  // copied.
  if (!budget.take_descriptor(problem)) return false;
  QString type;
  QDBusVariant value;
  {
    // The structure is left before the value is followed: the variant has been taken out by then,
    // and a list inside it is read through a QDBusArgument of its own.
    Entered structure(arg, &QDBusArgument::beginStructure, &QDBusArgument::endStructure);
    arg >> type >> value;
  }
  out->type = type.toStdString();
  if (!budget.take_bytes(out->type.size(), problem)) return false;
  return read_value(value.variant(), depth, budget, &out->value, problem);
}

// Text and 32-bit integers are the only scalars taken. Another type, such as a double, is kept as
// Other with its signature and still returns true: only a limit ends the walk here, not an
// unsupported type.
bool read_value(const QVariant& v, int depth, WireBudget& budget, WireValue* out,
                std::string* problem) {
  int id = v.metaType().id();
  if (id == QMetaType::QString) {
    out->kind = WireValue::Kind::Text;
    out->text = v.toString().toStdString();
    return budget.take_bytes(out->text.size(), problem);
  }
  if (id == QMetaType::Int) {
    out->kind = WireValue::Kind::Int32;
    out->number = v.toInt();
    return true;
  }
  out->kind = WireValue::Kind::Other;
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const auto arg = v.value<QDBusArgument>();
    QString signature = arg.currentSignature();
    if (signature != kListSignature) {
      out->signature = signature.toStdString();
      return true;
    }
    // depth counts the lists already around this value, and a parameter's own value starts at 0.
    // Were the limit 2, a list in a list (depth 1) would pass and a third one inside it (depth 2)
    // would be refused.
    if (depth >= kMaxListDepth) {
      *problem = "lists are nested more than " + std::to_string(kMaxListDepth) + " deep";
      return false;
    }
    out->kind = WireValue::Kind::List;
    Entered array(arg, &QDBusArgument::beginArray, &QDBusArgument::endArray);
    while (!arg.atEnd()) {
      WireDescriptor item;
      if (!read_descriptor(arg, depth + 1, budget, &item, problem)) return false;
      out->items.push_back(std::move(item));
    }
    return true;
  }
  const char* signature = QDBusMetaType::typeToSignature(v.metaType());
  // The D-Bus signature when Qt knows one ("d" for a double), else the name of the Qt type, else
  // "", because a std::string cannot be assigned from null.
  out->signature = signature ? signature : v.metaType().name() ? v.metaType().name() : "";
  return true;
}

}  // namespace

// The initialiser of a local static runs once, so later calls do nothing. It must have run before
// a result of to_bus is marshalled, as Qt cannot write a type it has no operators for.
void register_bus_event_types() {
  static const bool registered = [] {
    qDBusRegisterMetaType<BusDescriptor>();
    qDBusRegisterMetaType<QList<BusDescriptor>>();
    qDBusRegisterMetaType<BusParameters>();
    return true;
  }();
  (void)registered;
}

BusParameters to_bus(const std::vector<WireParameter>& wire) {
  BusParameters p;
  for (const WireParameter& w : wire)
    p.entries.append(
        {QString::fromStdString(w.key), BusDescriptor{QString::fromStdString(w.descriptor.type),
                                                      to_bus_value(w.descriptor.value)}});
  return p;
}

// The result gathers in a local vector and is moved out at the end, so *wire is unchanged on
// false. A repeated key yields two entries, and an empty map yields an empty vector and true.
bool from_bus(const QDBusArgument& arg, std::vector<WireParameter>* wire, std::string* problem) {
  QString signature = arg.currentSignature();
  if (signature != kParametersSignature) {
    *problem = "the parameters are \"" + signature.toStdString() + "\", not a{s(sv)}";
    return false;
  }
  WireBudget budget;
  std::vector<WireParameter> result;
  Entered map(arg, &QDBusArgument::beginMap, &QDBusArgument::endMap);
  while (!arg.atEnd()) {
    WireParameter p;
    QString key;
    // Left at the end of each pass, so that the next atEnd() asks about the map and not about this
    // entry.
    Entered entry(arg, &QDBusArgument::beginMapEntry, &QDBusArgument::endMapEntry);
    arg >> key;
    p.key = key.toStdString();
    if (!budget.take_bytes(p.key.size(), problem)) return false;
    if (!read_descriptor(arg, 0, budget, &p.descriptor, problem)) return false;
    result.push_back(std::move(p));
  }
  *wire = std::move(result);
  return true;
}

}  // namespace platform

// The structure calls make type and value one (sv) instead of two separate values.
QDBusArgument& operator<<(QDBusArgument& arg, const platform::BusDescriptor& desc) {
  arg.beginStructure();
  arg << desc.type << desc.value;
  arg.endStructure();
  return arg;
}

// Another signature leaves desc unchanged. from_bus does not come through here: it walks the
// message itself, so that it can count against its budget.
const QDBusArgument& operator>>(const QDBusArgument& arg, platform::BusDescriptor& desc) {
  if (arg.currentSignature() != "(sv)") return arg;
  arg.beginStructure();
  arg >> desc.type >> desc.value;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const platform::BusParameters& parameters) {
  // The key and value types are named up front, so even a map without entries carries the full
  // signature.
  arg.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<platform::BusDescriptor>());
  for (const auto& [key, desc] : parameters.entries) {
    arg.beginMapEntry();
    arg << key << desc;
    arg.endMapEntry();
  }
  arg.endMap();
  return arg;
}

// Cleared before the signature check, so a mismatch leaves an empty list and not the entries of an
// earlier read.
const QDBusArgument& operator>>(const QDBusArgument& arg, platform::BusParameters& parameters) {
  parameters.entries.clear();
  if (arg.currentSignature() != "a{s(sv)}") return arg;
  arg.beginMap();
  while (!arg.atEnd()) {
    std::pair<QString, platform::BusDescriptor> entry;
    arg.beginMapEntry();
    arg >> entry.first >> entry.second;
    arg.endMapEntry();
    parameters.entries.append(entry);
  }
  arg.endMap();
  return arg;
}
