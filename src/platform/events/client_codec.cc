/*
 * Writes and reads event parameters directly on libdbus message iterators. Writing nests
 * append_container calls, each opening a container, running a lambda to fill it and closing it, so
 * a failure deep inside unwinds through every level and abandons each open container. Reading
 * checks the whole signature once in read_bus_parameters, then descends through read_descriptor
 * and read_value, which call each other for nested lists. One WireBudget is shared by that whole
 * descent. The reason for a failure travels in *problem, set where the fault is found.
 */
#include "platform/events/client_codec.h"

#include <memory>

namespace platform {
namespace {

constexpr char kParametersSignature[] = "a{s(sv)}";
constexpr char kListSignature[] = "a(sv)";

// Opens a container, fills it and closes it; abandons it when filling fails, which leaves
// the message unusable but frees what the container held.
template <typename Fill>
bool append_container(DBusMessageIter* parent, int type, const char* signature, Fill fill) {
  // Until sub is closed or abandoned, parent must not be used; both ways out of the fill see to
  // that.
  DBusMessageIter sub;
  if (!dbus_message_iter_open_container(parent, type, signature, &sub)) return false;
  if (!fill(&sub)) {
    dbus_message_iter_abandon_container(parent, &sub);
    return false;
  }
  return dbus_message_iter_close_container(parent, &sub);
}

bool append_descriptor(DBusMessageIter* iter, const WireDescriptor& desc, std::string* problem);

// Each value is wrapped in a variant whose signature must match what is appended inside. A list
// becomes a variant holding an array of structs, and each struct holds a string and another
// variant, which brings the code back here.
bool append_value(DBusMessageIter* iter, const WireValue& value, std::string* problem) {
  switch (value.kind) {
    case WireValue::Kind::Text:
      return append_container(iter, DBUS_TYPE_VARIANT, "s", [&](DBusMessageIter* v) {
        return append_bus_string(v, value.text, problem);
      });
    case WireValue::Kind::Int32:
      return append_container(iter, DBUS_TYPE_VARIANT, "i", [&](DBusMessageIter* v) {
        dbus_int32_t n = value.number;
        return dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &n);
      });
    case WireValue::Kind::List:
      // The variant is given the full type a(sv), while the array inside it is given only its
      // element type, (sv).
      return append_container(iter, DBUS_TYPE_VARIANT, kListSignature, [&](DBusMessageIter* v) {
        return append_container(v, DBUS_TYPE_ARRAY, "(sv)", [&](DBusMessageIter* items) {
          for (const WireDescriptor& item : value.items)
            if (!append_descriptor(items, item, problem)) return false;
          return true;
        });
      });
    case WireValue::Kind::Other: break;
  }
  return append_container(iter, DBUS_TYPE_VARIANT, "d", [&](DBusMessageIter* v) {
    double d = 0.0;
    return dbus_message_iter_append_basic(v, DBUS_TYPE_DOUBLE, &d);
  });
}

bool append_descriptor(DBusMessageIter* iter, const WireDescriptor& desc, std::string* problem) {
  // A struct takes no signature in libdbus; its type follows from the fields appended.
  return append_container(iter, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
    return append_bus_string(s, desc.type, problem) && append_value(s, desc.value, problem);
  });
}

// The signature of the value at iter, empty at the end of a container. libdbus allocates the
// string, so it is released with dbus_free after being copied.
std::string signature_at(DBusMessageIter* iter) {
  if (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_INVALID) return "";
  std::unique_ptr<char, decltype(&dbus_free)> signature(dbus_message_iter_get_signature(iter),
                                                        dbus_free);
  return signature ? signature.get() : "";
}

// The iterator must stand on a string: libdbus stores a pointer into the message, which is copied
// here so that the result outlives it.
std::string string_at(DBusMessageIter* iter) {
  const char* text = "";
  dbus_message_iter_get_basic(iter, &text);
  return text;
}

bool read_value(DBusMessageIter* variant, int depth, WireBudget& budget, WireValue* out,
                std::string* problem);

// Reads the (sv) at the iterator's position.
bool read_descriptor(DBusMessageIter* iter, int depth, WireBudget& budget, WireDescriptor* out,
                     std::string* problem) {
  // Charged before the fields are read, so the walk stops at the first descriptor too many.
  if (!budget.take_descriptor(problem)) return false;
  DBusMessageIter fields, variant;
  dbus_message_iter_recurse(iter, &fields);
  out->type = string_at(&fields);
  if (!budget.take_bytes(out->type.size(), problem)) return false;
  dbus_message_iter_next(&fields);
  // Steps inside the variant, so read_value sees the type of the contained value and not the
  // variant's own.
  dbus_message_iter_recurse(&fields, &variant);
  return read_value(&variant, depth, budget, &out->value, problem);
}

// Fills out by the type found. Anything but a string, an int32 or an a(sv) succeeds as Other with
// its signature kept, so refusing it is left to the caller.
bool read_value(DBusMessageIter* variant, int depth, WireBudget& budget, WireValue* out,
                std::string* problem) {
  int type = dbus_message_iter_get_arg_type(variant);
  if (type == DBUS_TYPE_STRING) {
    out->kind = WireValue::Kind::Text;
    out->text = string_at(variant);
    return budget.take_bytes(out->text.size(), problem);
  }
  if (type == DBUS_TYPE_INT32) {
    dbus_int32_t n = 0;
    dbus_message_iter_get_basic(variant, &n);
    out->kind = WireValue::Kind::Int32;
    out->number = n;
    return true;
  }
  out->kind = WireValue::Kind::Other;
  std::string signature = signature_at(variant);
  if (signature != kListSignature) {
    out->signature = signature;
    return true;
  }
  // Items are read at depth + 1 from a start of 0, so the list with kMaxListDepth lists around it
  // is the first refused.
  if (depth >= kMaxListDepth) {
    *problem = "lists are nested more than " + std::to_string(kMaxListDepth) + " deep";
    return false;
  }
  out->kind = WireValue::Kind::List;
  DBusMessageIter items;
  dbus_message_iter_recurse(variant, &items);
  for (; dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID;
       dbus_message_iter_next(&items)) {
    WireDescriptor item;
    if (!read_descriptor(&items, depth + 1, budget, &item, problem)) return false;
    out->items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

bool append_bus_string(DBusMessageIter* iter, const std::string& text, std::string* problem) {
  if (!bus_can_carry(text)) {
    *problem = "the text \"" + text + "\" is not valid UTF-8, which the bus cannot carry";
    return false;
  }
  // For strings libdbus wants the address of the pointer, not the pointer itself.
  const char* s = text.c_str();
  if (dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &s)) return true;
  *problem = "out of memory";
  return false;
}

bool append_bus_parameters(DBusMessageIter* iter, const std::vector<WireParameter>& wire,
                           std::string* problem) {
  // Emptied first so that an empty problem after a failure means no string was refused, which
  // leaves memory as the cause; see the end of the function.
  problem->clear();
  bool ok = append_container(iter, DBUS_TYPE_ARRAY, "{s(sv)}", [&](DBusMessageIter* map) {
    for (const WireParameter& p : wire) {
      bool entry = append_container(map, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* e) {
        return append_bus_string(e, p.key, problem) && append_descriptor(e, p.descriptor, problem);
      });
      if (!entry) return false;
    }
    return true;
  });
  if (!ok && problem->empty()) *problem = "out of memory";
  return ok;
}

bool read_bus_parameters(DBusMessageIter* iter, std::vector<WireParameter>* wire,
                         std::string* problem) {
  // This check is what lets the loop below call string_at and step between fields without testing
  // each type: every entry is then a string followed by an (sv).
  std::string signature = signature_at(iter);
  if (signature != kParametersSignature) {
    *problem = "the parameters are \"" + signature + "\", not a{s(sv)}";
    return false;
  }
  WireBudget budget;
  // Collected apart, so *wire is untouched unless the whole map was read.
  std::vector<WireParameter> result;
  DBusMessageIter map;
  dbus_message_iter_recurse(iter, &map);
  for (; dbus_message_iter_get_arg_type(&map) != DBUS_TYPE_INVALID; dbus_message_iter_next(&map)) {
    WireParameter p;
    DBusMessageIter entry;
    dbus_message_iter_recurse(&map, &entry);
    p.key = string_at(&entry);
    if (!budget.take_bytes(p.key.size(), problem)) return false;
    dbus_message_iter_next(&entry);
    if (!read_descriptor(&entry, 0, budget, &p.descriptor, problem)) return false;
    result.push_back(std::move(p));
  }
  *wire = std::move(result);
  return true;
}

}  // namespace platform
