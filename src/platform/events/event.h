// The scripting event model: an event of a class and an ID (four-character codes) carrying
// keyed parameters, each a typed descriptor; the reply a handler fills; and the reads a
// handler makes, with the result codes that other programs know from Apple events.
//
// Descriptor types: 'TEXT' (text), 'long' (32-bit integer), 'fsrf' (the absolute path of an
// existing item), 'fss ' (an absolute path whose folder exists; the item need not), 'list'
// (descriptors in order). '****' asks for any type. Plain C++; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A four-character code, first character in the high byte ('TEXT' is 0x54455854).
using FourCharCode = uint32_t;

constexpr FourCharCode four_char_code(const char (&code)[5]) {
  return static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

// Exactly four printable ASCII characters (space to tilde); false otherwise.
bool parse_four_char_code(std::string_view text, FourCharCode* code);
std::string four_char_string(FourCharCode code);

inline constexpr FourCharCode kTypeText = four_char_code("TEXT");
inline constexpr FourCharCode kTypeLong = four_char_code("long");
inline constexpr FourCharCode kTypeFileRef = four_char_code("fsrf");
inline constexpr FourCharCode kTypeFileSpec = four_char_code("fss ");
inline constexpr FourCharCode kTypeList = four_char_code("list");
inline constexpr FourCharCode kTypeAny = four_char_code("****");

inline constexpr FourCharCode kKeyDirectObject = four_char_code("----");
inline constexpr FourCharCode kKeyErrorString = four_char_code("errs");

// Result codes (the handler's result travels back to the sender unchanged).
inline constexpr int kNoError = 0;
inline constexpr int kFileNotFound = -43;          // an 'fsrf' path names nothing
inline constexpr int kFolderNotFound = -120;       // the folder of an 'fss ' path does not exist
inline constexpr int kUserCanceled = -128;         // a job was cancelled (also by quitting)
inline constexpr int kCoercionFailed = -1700;      // a descriptor cannot be read as the type asked
inline constexpr int kDescriptorNotFound = -1701;  // no such parameter; nothing was missed
inline constexpr int kCorruptData = -1702;         // the event itself is malformed
inline constexpr int kEventNotHandled = -1708;
inline constexpr int kIllegalIndex = -1719;     // a list item number out of range
inline constexpr int kEventFailed = -10000;     // the handler could not do what was asked
inline constexpr int kPrivilegeError = -10004;  // the sender is not this user

// Each result code above in words ("file not found"), for the messages that name one beside
// its number; "" for 0 and for any other number.
const char* result_words(int result);

// The two busy refusals (kEventNotHandled with one of these in "errs"): the request was not
// run, and may be sent again once the running job is over.
inline constexpr char kBusyWithPrevious[] = "Folioscope is busy with a previous request.";
inline constexpr char kBusyWithAnother[] = "Folioscope is busy with another request.";

bool is_known_descriptor_type(FourCharCode type);

struct Descriptor {
  FourCharCode type = kTypeText;
  std::string data;               // TEXT: the text; fsrf and fss: the path
  int32_t number = 0;             // long
  std::vector<Descriptor> items;  // list

  static Descriptor text(std::string text);
  static Descriptor integer(int32_t value);
  static Descriptor file(std::string path);       // fsrf
  static Descriptor file_spec(std::string path);  // fss
  static Descriptor list(std::vector<Descriptor> items);
  bool operator==(const Descriptor&) const = default;
};

using Parameters = std::vector<std::pair<FourCharCode, Descriptor>>;

// Reads desc as type wanted into *out: the same type, any type for '****', a one-item list
// when a list is asked for something else, and 'fsrf' and 'fss ' as each other (both name
// items by path; whether the item exists is checked by descriptor_path). Else -1700.
int coerce_descriptor(const Descriptor& desc, FourCharCode wanted, Descriptor* out);

// Number of items of a list (-1700 when desc is no list).
int count_items(const Descriptor& list, int32_t* count);

// Item index (1 to the count) read as type wanted: -1719 outside that range, -1700 when
// desc is no list or the item cannot be read so.
int get_item(const Descriptor& list, int32_t index, FourCharCode wanted, Descriptor* out);

// The path an 'fsrf' or 'fss ' descriptor names, its folder resolved (links, "." and "..")
// and its last component kept as written, so that a linked document keeps its own name:
// A path that names a folder by itself ("/", "/a/..") is that folder when it exists. -43
// when an 'fsrf' names nothing, -120 when the folder of an 'fss ' does not exist, -1700 for
// other types.
int descriptor_path(const Descriptor& desc, std::string* path);

class Event {
 public:
  Event(FourCharCode event_class, FourCharCode event_id, Parameters parameters = {});

  FourCharCode event_class() const { return class_; }
  FourCharCode event_id() const { return id_; }
  const Parameters& parameters() const { return parameters_; }

  // Replaces a parameter of the same key, or adds one.
  void put_parameter(FourCharCode key, Descriptor desc);

  // The parameter read as type wanted (coerce_descriptor): -1701 when absent. Any read of a
  // present parameter counts it as read for missed_keyword.
  int parameter(FourCharCode key, FourCharCode wanted, Descriptor* out);
  int text_parameter(FourCharCode key, std::string* text);
  // As 'fsrf' or 'fss ' (wanted), then descriptor_path.
  int path_parameter(FourCharCode key, FourCharCode wanted, std::string* path);

  // The missed-keyword attribute: 0 (and the key, when asked) while a parameter has not
  // been read, -1701 once every one has.
  int missed_keyword(FourCharCode* key = nullptr) const;

 private:
  FourCharCode class_;
  FourCharCode id_;
  Parameters parameters_;
  std::vector<bool> read_;
};

// What goes back to the sender beside the result. A sender that wants no reply gets none:
// wanted() tells the handler whether to fill it.
class Reply {
 public:
  explicit Reply(bool wanted) : wanted_(wanted) {}
  bool wanted() const { return wanted_; }
  // Replaces a parameter of the same key, or adds one; ignored when no reply is wanted.
  void put_parameter(FourCharCode key, Descriptor desc);
  const Parameters& parameters() const { return parameters_; }

 private:
  bool wanted_;
  Parameters parameters_;
};

}  // namespace platform
