/*
 * Implements typed descriptors, the coercions between them, and the keyed parameters of events and
 * replies. A handler's read goes through Event::parameter, which finds the key and marks it as
 * read, then coerce_descriptor, and for paths on to descriptor_path, which asks the file system.
 * These reads return a result code and write their out argument only on success. Event keeps read_
 * in step with parameters_, index by index, and missed_keyword depends on that.
 */
#include "platform/events/event.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

bool is_file_type(FourCharCode type) { return type == kTypeFileRef || type == kTypeFileSpec; }

// realpath of a folder that must exist and be one; false otherwise.
bool resolve_folder(const std::string& folder, std::string* resolved) {
  // With a null buffer realpath allocates the result itself, hence the free as deleter.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), std::free);
  struct stat st;
  if (!real || stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *resolved = real.get();
  return true;
}

// stat follows links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool parse_four_char_code(std::string_view text, FourCharCode* code) {
  if (text.size() != 4) return false;
  FourCharCode value = 0;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second.
    if (c < 0x20 || c > 0x7E) return false;
    // Each character pushes the earlier ones up a byte: "TEXT" goes 0x54, 0x5445, 0x544558,
    // 0x54455854.
    value = value << 8 | static_cast<unsigned char>(c);
  }
  *code = value;
  return true;
}

std::string four_char_string(FourCharCode code) {
  std::string s(4, ' ');
  // Shifts of 24, 16, 8 and 0 take the high byte first, the reverse of parse_four_char_code. Bytes
  // are not checked for being printable.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

const char* result_words(int result) {
  switch (result) {
    case kFileNotFound: return "file not found";
    case kFolderNotFound: return "folder not found";
    case kUserCanceled: return "cancelled";
    case kCoercionFailed: return "a parameter of the wrong type";
    case kDescriptorNotFound: return "a parameter is missing";
    case kCorruptData: return "the request is damaged";
    case kEventNotHandled: return "not handled: busy, or not a request Folioscope takes";
    case kIllegalIndex: return "no such item in the list";
    case kEventFailed: return "the request failed";
    case kPrivilegeError: return "sent by another user";
    default: return "";
  }
}

// kTypeAny is left out, since it is something a reader asks for and not a type a descriptor has.
bool is_known_descriptor_type(FourCharCode type) {
  return type == kTypeText || type == kTypeLong || is_file_type(type) || type == kTypeList;
}

Descriptor Descriptor::text(std::string text) {
  Descriptor d;
  d.type = kTypeText;
  d.data = std::move(text);
  return d;
}

Descriptor Descriptor::integer(int32_t value) {
  Descriptor d;
  d.type = kTypeLong;
  d.number = value;
  return d;
}

// The path is stored unchecked; descriptor_path judges it when it is read.
Descriptor Descriptor::file(std::string path) {
  Descriptor d;
  d.type = kTypeFileRef;
  d.data = std::move(path);
  return d;
}

Descriptor Descriptor::file_spec(std::string path) {
  Descriptor d;
  d.type = kTypeFileSpec;
  d.data = std::move(path);
  return d;
}

Descriptor Descriptor::list(std::vector<Descriptor> items) {
  Descriptor d;
  d.type = kTypeList;
  d.items = std::move(items);
  return d;
}

// The exact match comes first, so a list asked for as a list is not wrapped in another one.
// Between the two file types only the label changes, not the path. Nothing is converted by
// content: the text "12" asked for as kTypeLong gives kCoercionFailed, and so does a one-item list
// asked for as its item's type.
int coerce_descriptor(const Descriptor& desc, FourCharCode wanted, Descriptor* out) {
  if (wanted == kTypeAny || wanted == desc.type) {
    *out = desc;
    return kNoError;
  }
  if (wanted == kTypeList) {
    *out = Descriptor::list({desc});
    return kNoError;
  }
  if (is_file_type(wanted) && is_file_type(desc.type)) {
    *out = desc;
    out->type = wanted;
    return kNoError;
  }
  return kCoercionFailed;
}

int count_items(const Descriptor& list, int32_t* count) {
  if (list.type != kTypeList) return kCoercionFailed;
  *count = static_cast<int32_t>(list.items.size());
  return kNoError;
}

int get_item(const Descriptor& list, int32_t index, FourCharCode wanted, Descriptor* out) {
  if (list.type != kTypeList) return kCoercionFailed;
  // Index 0 has to be caught by the first test: it would pass the second, and the subtraction
  // below would then wrap round. Of three items, 1 to 3 are valid, while 0 and 4 give
  // kIllegalIndex.
  if (index < 1 || static_cast<std::size_t>(index) > list.items.size()) return kIllegalIndex;
  return coerce_descriptor(list.items[static_cast<std::size_t>(index) - 1], wanted, out);
}

// An embedded NUL is refused because the system calls would stop at it and look at a shorter path
// than the one returned.
int descriptor_path(const Descriptor& desc, std::string* path) {
  if (!is_file_type(desc.type) || desc.data.empty() || desc.data[0] != '/' ||
      desc.data.find('\0') != std::string::npos)
    return kCoercionFailed;
  bool ref = desc.type == kTypeFileRef;
  std::string p = desc.data;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "/a/b/" has been trimmed to "/a/b", which splits into folder "/a" and leaf "b"; "/b" has its
  // slash at 0 and gets folder "/". For "/" itself the leaf is empty.
  std::size_t slash = p.rfind('/');
  std::string leaf = p.substr(slash + 1);
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  std::string resolved;
  if (leaf.empty() || leaf == "." || leaf == "..") {
    // The path names a folder by itself ("/", "/a/.."): only an existing one can be meant.
    if (!resolve_folder(p, &resolved)) return ref ? kFileNotFound : kFolderNotFound;
    *path = resolved;
    return kNoError;
  }
  if (!resolve_folder(folder, &resolved)) return ref ? kFileNotFound : kFolderNotFound;
  // A resolved root contributes nothing, so that "/" and "b" join as "/b" and not "//b".
  std::string full = (resolved == "/" ? "" : resolved) + "/" + leaf;
  // Only kTypeFileRef needs the item to exist; a kTypeFileSpec may name a file still to be
  // created.
  if (ref && !exists(full)) return kFileNotFound;
  *path = full;
  return kNoError;
}

// read_ takes its size from parameters_, not from the argument, which has been moved from by then.
// This relies on parameters_ being declared before read_ in the class.
Event::Event(FourCharCode event_class, FourCharCode event_id, Parameters parameters)
    : class_(event_class),
      id_(event_id),
      parameters_(std::move(parameters)),
      read_(parameters_.size(), false) {}

void Event::put_parameter(FourCharCode key, Descriptor desc) {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].first == key) {
      parameters_[i].second = std::move(desc);
      // The new value has not been seen by the handler, so it counts as unread again.
      read_[i] = false;
      return;
    }
  parameters_.emplace_back(key, std::move(desc));
  read_.push_back(false);
}

// Marked as read before the coercion, so a parameter of the wrong type is not also reported as
// missed. If the constructor was given a key twice, the first entry answers and the second stays
// unread.
int Event::parameter(FourCharCode key, FourCharCode wanted, Descriptor* out) {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].first == key) {
      read_[i] = true;
      return coerce_descriptor(parameters_[i].second, wanted, out);
    }
  return kDescriptorNotFound;
}

int Event::text_parameter(FourCharCode key, std::string* text) {
  Descriptor d;
  int err = parameter(key, kTypeText, &d);
  if (err == kNoError) *text = std::move(d.data);
  return err;
}

int Event::path_parameter(FourCharCode key, FourCharCode wanted, std::string* path) {
  // Checked before the lookup, so a wrong wanted type does not mark the parameter as read. Since
  // the coercion relabels the descriptor, wanted and not the sender's type decides whether the
  // item must exist.
  if (!is_file_type(wanted)) return kCoercionFailed;
  Descriptor d;
  int err = parameter(key, wanted, &d);
  return err == kNoError ? descriptor_path(d, path) : err;
}

// kNoError here means that an unread parameter was found, the first in order; an event without
// parameters gives kDescriptorNotFound.
int Event::missed_keyword(FourCharCode* key) const {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (!read_[i]) {
      if (key) *key = parameters_[i].first;
      return kNoError;
    }
  return kDescriptorNotFound;
}

void Reply::put_parameter(FourCharCode key, Descriptor desc) {
  // Lets a handler fill the reply without asking wanted() first.
  if (!wanted_) return;
  for (auto& [k, d] : parameters_)
    if (k == key) {
      d = std::move(desc);
      return;
    }
  parameters_.emplace_back(key, std::move(desc));
}

}  // namespace platform
