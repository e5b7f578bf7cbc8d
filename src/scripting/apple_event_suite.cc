/*
 * Receives the scripting requests sent to the application and turns them into jobs, answering
 * through the return code and the reply. A request that starts a job is refused while another is
 * running or queued, because jobs take their input from shared globals such as in_file, the myJobs
 * queue, curr_dir and command_line. Parameters are read and checked before anything runs, and the
 * missed-parameter check has to follow the last read, since it refuses whatever is still unread.
 * For the conversion requests begin_job_report comes before the job and answer_for_jobs after it,
 * so the return code speaks for that request. DoAEInstallation ties the handlers to their event
 * codes.
 */
#include "scripting/apple_event_suite.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/fixed_text.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "convert/custom_command.h"
#include "convert/job_queue.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "convert/viewer.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/events/handler_table.h"

using platform::Descriptor;
using platform::Event;
using platform::four_char_code;
using platform::Reply;

// HandleAppleScript's working copy of the command, which it cuts in place at the " -@ " marker. It
// holds at most 2047 bytes and the closing NUL.
char tmpcomline[2048];

namespace {

constexpr platform::FourCharCode kCoreClass = four_char_code("aevt");
constexpr platform::FourCharCode kOurClass = four_char_code("TRVN");
constexpr platform::FourCharCode kKeyDestination = four_char_code("dest");
constexpr platform::FourCharCode kKeyKeep = four_char_code("keep");
using platform::kUserCanceled;

// A queue that a handler further out is still working through counts as a running job, and
// so does a menu command's job that waits for the user's answer about its output.
bool busy() { return inRun || numberOfJobs != 0 || replace_question_open(); }

// Gives the reason in the reply but prints no console line, unlike refuse_request. The caller
// still has to return the error code itself when this gives true.
bool refuse_when_busy(Reply& reply, const char* message) {
  if (!busy()) return false;
  if (reply.wanted()) reply.put_parameter(platform::kKeyErrorString, Descriptor::text(message));
  return true;
}

// The success answer: a 0 as the reply's direct object. Senders that want no reply get none, so
// each write to a reply is guarded by wanted().
void status_reply(Reply& reply) {
  if (reply.wanted()) reply.put_parameter(platform::kKeyDirectObject, Descriptor::integer(0));
}

// What the request's jobs came to: 0 when every one completed, else -10000 (a failure) or
// -128 (a cancel) with the report's lines in "errs", so that the caller knows nothing was
// made.
int answer_for_jobs(Reply& reply) {
  JobResult result = job_report_result();
  if (result == JobResult::Completed) return 0;
  if (reply.wanted())
    reply.put_parameter(platform::kKeyErrorString, Descriptor::text(job_report_text()));
  return result == JobResult::Cancelled ? kUserCanceled : platform::kEventFailed;
}

// A request refused as it is read: the reason in "errs", and the same line in the console.
int refuse_request(Reply& reply, int err, const std::string& text) {
  text_printf("\n%s\n", text.c_str());
  if (reply.wanted()) reply.put_parameter(platform::kKeyErrorString, Descriptor::text(text));
  return err;
}

// A path is never cut to fit: it is refused, in the console and in the reply.
int refuse_long_path(Reply& reply, const std::string& path, std::size_t size) {
  // When the message with the whole path in it does not fit in this buffer, the second wording
  // gives just the sizes. The limit shown is size - 1 because the closing NUL takes one byte of
  // the destination.
  char text[2048];
  if (!text_format(text, sizeof text,
                   "The path %s is too long (%zu bytes, at most %zu). Nothing was run.",
                   path.c_str(), path.size(), size - 1))
    text_format(text, sizeof text,
                "A path of %zu bytes is too long (at most %zu). Nothing was run.", path.size(),
                size - 1);
  return refuse_request(reply, platform::kEventFailed, text);
}

std::string type_name(platform::FourCharCode type) {
  return "'" + platform::four_char_string(type) + "'";
}

const char* wanted_name(platform::FourCharCode type) {
  switch (type) {
    case platform::kTypeList: return "a list of files";
    case platform::kTypeFileRef: return "an existing file";
    // For an output, the file itself need not exist yet; its folder must.
    case platform::kTypeFileSpec: return "a file in an existing folder";
    default: return "a text";
  }
}

// Why what ("the direct parameter ('----')", "item 2 of the list") could not be read as wanted;
// sent is what arrived, when anything did.
int refuse_parameter(Reply& reply, int err, std::string what, const Descriptor* sent,
                     platform::FourCharCode wanted) {
  std::string why;
  if (err == platform::kFileNotFound && sent) {
    why = "The file " + sent->data + " does not exist";
  } else if (err == platform::kFolderNotFound && sent) {
    // The search starts at the last character but one, so that a trailing slash is not taken for
    // the separator: "/a/b/" gives "/a", as "/a/b" does. A file directly under the root leaves an
    // empty folder, which is shown as "/".
    std::string folder = sent->data.substr(0, sent->data.find_last_of('/', sent->data.size() - 2));
    why = "The folder " + (folder.empty() ? "/" : folder) + " of " + sent->data + " does not exist";
  } else if (err == platform::kDescriptorNotFound || err == platform::kIllegalIndex) {
    // A parameter that was not sent and a list index with no item are worded alike, as something
    // the request lacks.
    why = "The request lacks " + what + ", " + wanted_name(wanted);
  } else {
    // The phrase now opens the sentence, so "item 2 of the list" becomes "Item 2 of the list";
    // what is taken by value for this and must not be empty. The cast is needed because toupper is
    // undefined for negative char values, which bytes of UTF-8 text can be.
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    why = what + (sent ? ", of type " + type_name(sent->type) + "," : "") + " cannot be read as " +
          wanted_name(wanted);
    // For these two types the data is a path, which tells the user which file was meant. Data of
    // other types is left out of the message.
    if (sent && (sent->type == platform::kTypeFileRef || sent->type == platform::kTypeFileSpec))
      why += " (" + sent->data + ")";
  }
  return refuse_request(reply, err, why + ". Nothing was run.");
}

// The missed-parameter check, with the parameter that was not read named.
int check_missed(Event& event, Reply& reply) {
  // Call this after the handler has read all the parameters it takes, optional ones included; one
  // read later would be refused here as unknown.
  int err = RequiredCheck(event);
  if (!err) return 0;
  platform::FourCharCode key = 0;
  // A second query, for the name of the unread parameter. If that fails, the refusal is worded
  // without a name.
  if (event.missed_keyword(&key) != 0)
    return refuse_request(reply, err, "The request could not be read. Nothing was run.");
  return refuse_request(reply, err,
                        "The request holds the parameter " + type_name(key) +
                            ", which it does not take. Nothing was run.");
}

// The parameter key read as wanted into *out: an absent one refused unless optional (then
// -1701 comes back alone); for 'fsrf' and 'fss ', *path is the path it names.
int read_parameter(Event& event, Reply& reply, platform::FourCharCode key,
                   platform::FourCharCode wanted, const char* what, bool optional, Descriptor* out,
                   std::string* path = nullptr) {
  // Fetched as whatever type was sent and converted in a separate step, so that a failed
  // conversion can still name the type or path that arrived.
  Descriptor sent;
  int err = event.parameter(key, platform::kTypeAny, &sent);
  // Optional covers absence alone: a parameter that was sent but cannot be read is refused below,
  // even when it is optional.
  if (err == platform::kDescriptorNotFound)
    return optional ? err : refuse_parameter(reply, err, what, nullptr, wanted);
  if (!err) err = platform::coerce_descriptor(sent, wanted, out);
  if (!err && path) err = platform::descriptor_path(*out, path);
  return err ? refuse_parameter(reply, err, what, &sent, wanted) : 0;
}

// The optional 'keep' (long) of the conversion requests: not 0 keeps an existing output
// (folioscope-send --no-clobber); absent or 0, it is replaced, as scripts expect.
int read_existing_output(Event& event, Reply& reply, ExistingOutput* rule) {
  // Has to run before the missed-parameter check, and so before read_document_list or
  // queue_documents, which make that check themselves. Otherwise a request with 'keep' would be
  // refused as holding an unknown parameter.
  Descriptor keep;
  int err = read_parameter(event, reply, kKeyKeep, platform::kTypeLong, "the parameter 'keep'",
                           true, &keep);
  *rule = !err && keep.number != 0 ? ExistingOutput::keep : ExistingOutput::replace;
  // Absence is not an error to the callers, and the rule has already been set to replace by then.
  return err == platform::kDescriptorNotFound ? 0 : err;
}

// N comes from the array itself, so the limit cannot disagree with the buffer. A path of exactly N
// bytes is refused, since the NUL needs a place: a 512-byte buffer takes 511. On refusal dst is
// unchanged.
template <std::size_t N>
int copy_path(char (&dst)[N], const std::string& path, Reply& reply) {
  if (path.size() >= N) return refuse_long_path(reply, path, N);
  text_copy(dst, path);
  return 0;
}

// The index counts from 1. HandleConvert asks for items 1 and 2 without looking at the count, so a
// list that is too short is refused here.
int item_path(const Descriptor& list, int32_t index, platform::FourCharCode type, std::string* path,
              Reply& reply) {
  Descriptor item;
  int err = platform::get_item(list, index, type, &item);
  if (!err) err = platform::descriptor_path(item, path);
  if (!err) return 0;
  // Looked up only to describe the item in the refusal. An index outside the list has no item to
  // describe, hence the bounds test before items is touched.
  const Descriptor* sent = index >= 1 && static_cast<std::size_t>(index) <= list.items.size()
                               ? &list.items[index - 1]
                               : nullptr;
  return refuse_parameter(reply, err, "item " + std::to_string(index) + " of the list", sent, type);
}

// The direct parameter as a list, the missed-parameter check and the count.
int read_document_list(Event& event, Reply& reply, Descriptor* list, int32_t* count) {
  Descriptor sent;
  int err = event.parameter(platform::kKeyDirectObject, platform::kTypeAny, &sent);
  if (!err) err = platform::coerce_descriptor(sent, platform::kTypeList, list);
  if (err)
    return refuse_parameter(reply, err, "the direct parameter ('----')",
                            err == platform::kDescriptorNotFound ? nullptr : &sent,
                            platform::kTypeList);
  // The direct parameter counts as read from here on. Any other parameter the request takes must
  // have been read by the caller before this point.
  err = check_missed(event, reply);
  if (err) return err;
  return platform::count_items(*list, count);
}

// Puts the queue back to empty. The count must return to 0 because busy() takes any other value
// for a running job and would refuse the requests that follow.
void discard_queue() {
  free_queued_jobs();
  myJobs.path[0] = '\0';
  numberOfJobs = 0;
}

// Builds myJobs from the direct parameter. On any error the entries built so far are
// discarded, so that nothing half-read is ever run, and in_file is as it was.
int queue_documents(Event& event, Reply& reply) {
  Descriptor list;
  int32_t count = 0;
  int err = read_document_list(event, reply, &list, &count);
  if (err) return err;
  discard_queue();
  // in_file serves below as the buffer each path is copied through, so its old content is kept for
  // the error exit. On success it is left holding the path of the last document.
  char chosen[sizeof in_file];
  std::memcpy(chosen, in_file, sizeof chosen);
  JobEntry* last = nullptr;
  for (int32_t i = 1; i <= count; ++i) {
    std::string path;
    err = item_path(list, i, platform::kTypeFileRef, &path, reply);
    if (!err) err = copy_path(in_file, path, reply);
    // The path has to fit an entry as well as in_file; the two buffers are declared elsewhere and
    // are checked separately, so that text_copy below has room for it.
    if (!err && path.size() >= sizeof myJobs.path)
      err = refuse_long_path(reply, path, sizeof myJobs.path);
    if (err) {
      discard_queue();
      std::memcpy(in_file, chosen, sizeof in_file);
      return err;
    }
    // The first document uses the static head myJobs and later ones are allocated, so three
    // documents give myJobs followed by two new entries, with numberOfJobs at 3. An empty list
    // allocates nothing and leaves the count at 0.
    JobEntry* entry = i == 1 ? &myJobs : new JobEntry{};
    text_copy(entry->path, in_file);
    entry->next = nullptr;
    if (last) last->next = entry;
    last = entry;
    ++numberOfJobs;
  }
  return 0;
}

// The first-document requests up to the path of item 1 (*found false for an empty list).
int read_first_document(Event& event, Reply& reply, char (&document)[512], bool* found) {
  // Items after the first are ignored. The path goes to the caller's buffer, not to in_file, so a
  // refused request leaves the chosen document as it was.
  Descriptor list;
  int32_t count = 0;
  int err = read_document_list(event, reply, &list, &count);
  if (err) return err;
  *found = count >= 1;
  if (!*found) return 0;
  std::string path;
  err = item_path(list, 1, platform::kTypeFileRef, &path, reply);
  return err ? err : copy_path(document, path, reply);
}

// The first-document requests: item 1 into in_file, then run (not for an empty list), then
// the status reply when every job completed.
int first_document_request(Event& event, Reply& reply, void (*run)()) {
  if (refuse_when_busy(reply, kBusyWithAnother)) return platform::kEventNotHandled;
  char document[512];
  bool found = false;
  ExistingOutput existing;
  // 'keep' is read first because read_first_document ends with the missed-parameter check.
  int err = read_existing_output(event, reply, &existing);
  if (!err) err = read_first_document(event, reply, document, &found);
  if (err) return err;
  // A named object, so that it lives until the function returns; an unnamed temporary would be
  // destroyed at the end of this statement, before run() starts.
  ExistingOutputRule rule(existing);
  begin_job_report();
  if (found) {
    // The run functions take no arguments: in_file is how they learn which document to convert, so
    // it must be set before the call.
    text_copy(in_file, document);
    run();
  }
  err = answer_for_jobs(reply);
  if (!err) status_reply(reply);
  return err;
}

}  // namespace

// The sense is inverted: missed_keyword succeeding means that a parameter was left unread, which
// is the failure here, while "not found" means that all were read. Other errors are passed on.
int RequiredCheck(const Event& event) {
  int err = event.missed_keyword();
  if (err == platform::kDescriptorNotFound) return 0;
  if (err == 0) return platform::kEventNotHandled;
  return err;
}

// A new request needs a handler and a row in this table. The 'aevt' rows are the standard
// application events, the 'TRVN' rows the application's own.
void DoAEInstallation() {
  struct Entry {
    platform::FourCharCode event_class, event_id;
    platform::EventHandler handler;
  };
  const Entry table[] = {
      {kCoreClass, four_char_code("oapp"), HandleOAPP},
      {kCoreClass, four_char_code("odoc"), HandleODOC},
      {kCoreClass, four_char_code("pdoc"), HandlePDOC},
      {kCoreClass, four_char_code("quit"), HandleQUIT},
      {kOurClass, four_char_code("done"), HandleDone},
      {kOurClass, four_char_code("exec"), HandleAppleScript},
      {kOurClass, four_char_code("dscs"), HandleDSC},
      {kOurClass, four_char_code("epsf"), HandleEPS},
      {kOurClass, four_char_code("etif"), HandleEPS2TIFF},
      {kOurClass, four_char_code("epic"), HandleEPS2PICT},
      {kOurClass, four_char_code("conv"), HandlePS2PDF},
      {kOurClass, four_char_code("pdfp"), HandlePDF2PS},
      {kOurClass, four_char_code("cdoc"), HandleConvert},
  };
  for (const Entry& e : table)
    platform::install_event_handler(e.event_class, e.event_id, e.handler, 0);
}

// Opening the application takes no parameters and does nothing here, so the only possible answer
// besides success is a refusal of unexpected ones.
int HandleOAPP(Event& event, Reply& reply, long) { return check_missed(event, reply); }

// Starts no job report and does not wait on one for its answer: 0 means that the documents were
// queued and doOpenDoc returned, not that each was shown. 'keep' is not read, so a request holding
// it is refused.
int HandleODOC(Event& event, Reply& reply, long) {
  if (refuse_when_busy(reply, kBusyWithAnother)) return platform::kEventNotHandled;
  int err = queue_documents(event, reply);
  if (err) return err;
  // Documents opened from elsewhere (a second start, a file manager) show their console.
  BringConsoleToFront();
  doOpenDoc();
  return 0;
}

int HandlePDOC(Event&, Reply& reply, long) {
  return refuse_request(reply, platform::kEventNotHandled,
                        "Folioscope does not print documents ('pdoc').");
}

// Has no busy test, so a quit is accepted while jobs are running; HandlePS2PDF looks for that
// after its queue returns.
int HandleQUIT(Event& event, Reply& reply, long) {
  int err = check_missed(event, reply);
  if (err) return err;
  QuitApplication();
  return 0;
}

// Must get through while a job is running, so it has neither the busy test nor a parameter check.
int HandleDone(Event&, Reply&, long) {
  NoteCompletion();
  return 0;
}

int HandlePS2PDF(Event& event, Reply& reply, long) {
  if (refuse_when_busy(reply, kBusyWithAnother)) return platform::kEventNotHandled;
  ExistingOutput existing;
  // 'keep' comes first because queue_documents makes the missed-parameter check. If reading it
  // fails, the queue is not touched.
  int err = read_existing_output(event, reply, &existing);
  if (!err) err = queue_documents(event, reply);
  if (err) return err;
  ExistingOutputRule rule(existing);
  begin_job_report();
  doOpenConvert();
  // A quit can end the queue with documents still to do, while the report knows just the jobs that
  // ran. The answer is therefore a cancel whatever the report says, so that the caller does not
  // take a part of the work for the whole.
  if (quitting()) {
    if (reply.wanted())
      reply.put_parameter(platform::kKeyErrorString,
                          Descriptor::text("Folioscope quit before every document was converted."));
    return kUserCanceled;
  }
  err = answer_for_jobs(reply);
  if (!err) status_reply(reply);
  return err;
}

// The list is a pair: item 1 the existing input, item 2 the output, whose folder must exist. Later
// items are ignored. Success returns 0 without the status reply that the other conversion requests
// send.
int HandleConvert(Event& event, Reply& reply, long) {
  if (refuse_when_busy(reply, kBusyWithAnother)) return platform::kEventNotHandled;
  Descriptor list;
  int32_t count = 0;
  ExistingOutput existing;
  int err = read_existing_output(event, reply, &existing);
  if (!err) err = read_document_list(event, reply, &list, &count);
  if (err) return err;
  std::string input_path, output_path;
  err = item_path(list, 1, platform::kTypeFileRef, &input_path, reply);
  if (err) return err;
  err = item_path(list, 2, platform::kTypeFileSpec, &output_path, reply);
  if (err) return err;
  // Both paths are checked against local buffers before the report begins, so an overlong one is
  // refused with nothing run.
  char input[512], output[512];
  err = copy_path(input, input_path, reply);
  if (!err) err = copy_path(output, output_path, reply);
  if (err) return err;
  ExistingOutputRule rule(existing);
  begin_job_report();
  do_ps2pdf1(input, output);
  return answer_for_jobs(reply);
}

// Runs a command line in a folder. The folder is the part after " -@ " in the command if there is
// one, else 'dest', else the application's own folder. The shared curr_dir and command_line are
// set after all the checks on the parameters have passed.
int HandleAppleScript(Event& event, Reply& reply, long) {
  if (refuse_when_busy(reply, kBusyWithPrevious)) return platform::kEventNotHandled;
  Descriptor command;
  int err = read_parameter(event, reply, platform::kKeyDirectObject, platform::kTypeText,
                           "the direct parameter ('----')", false, &command);
  if (err) return err;
  const std::string& text = command.data;
  // A command cut to fit would be another command: one that does not fit is refused.
  if (text.size() >= sizeof tmpcomline) {
    // Goes through the job report rather than refuse_request, so that an overlong command is
    // answered as a failed job; its first 60 bytes serve as the job's name.
    begin_job_report();
    text_printf("\nThe command is too long to run (%zu bytes; at most %zu). Nothing was run.\n",
                text.size(), sizeof tmpcomline - 1);
    note_job_failure(text.substr(0, 60).c_str(), "the command is too long to run");
    return answer_for_jobs(reply);
  }
  std::memcpy(tmpcomline, text.data(), text.size());
  tmpcomline[text.size()] = '\0';
  char folder[1024];
  std::string dest;
  Descriptor dest_spec;
  err = read_parameter(event, reply, kKeyDestination, platform::kTypeFileSpec,
                       "the parameter 'dest'", true, &dest_spec, &dest);
  if (err == platform::kDescriptorNotFound) {
    text_copy(folder, appPath);
  } else if (err) {  // NOLINT(bugprone-branch-clone): the copy below runs only without one
    return err;
  } else if ((err = copy_path(folder, dest, reply))) {
    return err;
  }
  // Cuts the command in two at the first marker: "gs a.ps -@ /tmp/out" leaves "gs a.ps" to run and
  // "/tmp/out" as the folder. The marker is four characters long, spaces included, hence the + 4.
  if (char* marker = std::strstr(tmpcomline, " -@ ")) {
    *marker = '\0';
    const char* rest = marker + 4;
    // With nothing after the marker, the marker is still removed and the folder chosen above
    // stays.
    if (*rest) {
      // Smaller than folder on purpose of the check below: a folder given this way may have at
      // most 511 bytes, against 1023 for one from 'dest'.
      char marked[512];
      if ((err = copy_path(marked, rest, reply))) return err;
      text_copy(folder, marked);
    }
  }
  // Both parameters have been read by now. check_missed repeats the test in order to name the
  // parameter in the reply and supply the return code.
  if (RequiredCheck(event)) {
    text_printf("I missed something.\n");
    return check_missed(event, reply);
  }
  text_copy(curr_dir, folder);
  // Ghostscript's options alone ("-q ...") get the program's name in front.
  bool fits = std::strncmp(tmpcomline, "-q", 2) == 0
                  ? text_format(command_line, sizeof command_line, "gs %s", tmpcomline)
                  : text_copy(command_line, tmpcomline);
  // Begun before the length test, so that a command that does not fit is noted in this request's
  // report and answer_for_jobs returns it as a failure. Adding "gs " lengthens the command by
  // three bytes, so passing the first length check is not enough.
  begin_job_report();
  if (!fits) {
    text_printf("\nThe command is too long to run (at most %zu bytes). Nothing was run.\n",
                sizeof command_line - 1);
    note_job_failure(tmpcomline, "the command is too long to run");
  } else {
    DoAppleScript();
  }
  err = answer_for_jobs(reply);
  if (!err) status_reply(reply);
  return err;
}

// Takes the PDF, a required 'dest' for the file to write, and the optional 'keep'. Unlike 'exec',
// it has no folder to fall back on when 'dest' is absent.
int HandleDSC(Event& event, Reply& reply, long) {
  if (refuse_when_busy(reply, kBusyWithPrevious)) return platform::kEventNotHandled;
  std::string pdf_path, dsc_path;
  Descriptor pdf_ref, dsc_spec;
  int err = read_parameter(event, reply, platform::kKeyDirectObject, platform::kTypeFileRef,
                           "the direct parameter ('----')", false, &pdf_ref, &pdf_path);
  if (err) return err;
  err = read_parameter(event, reply, kKeyDestination, platform::kTypeFileSpec,
                       "the parameter 'dest'", false, &dsc_spec, &dsc_path);
  ExistingOutput existing;
  if (!err) err = read_existing_output(event, reply, &existing);
  if (err) return err;
  // Placed after the third read, since 'keep' would count as unread any earlier.
  if (RequiredCheck(event)) {
    text_printf("I missed something.\n");
    return check_missed(event, reply);
  }
  char pdf[1024], dsc[1024];
  err = copy_path(pdf, pdf_path, reply);
  if (!err) err = copy_path(dsc, dsc_path, reply);
  if (err) return err;
  ExistingOutputRule rule(existing);
  begin_job_report();
  do_pdf2dsc(pdf, dsc);
  err = answer_for_jobs(reply);
  if (!err) status_reply(reply);
  return err;
}

// The lambda captures nothing, which is what lets it be passed as a plain function pointer; the
// document reaches it through in_file.
int HandleEPS(Event& event, Reply& reply, long) {
  return first_document_request(event, reply, [] { do_ps2eps(nullptr); });
}

int HandleEPS2TIFF(Event& event, Reply& reply, long) {
  return first_document_request(event, reply, [] {
    // The lambda returns nothing, so a refusal of the wrong kind of document can reach the sender
    // only through the job report, which answer_for_jobs reads afterwards.
    if (!refuse_kind(in_file, kPdfDocument, "'etif' converts EPS to TIFF"))
      epstotiff(nullptr, nullptr);
  });
}

int HandleEPS2PICT(Event& event, Reply& reply, long) {
  return first_document_request(event, reply, [] {
    if (!refuse_kind(in_file, kPdfDocument, "'epic' converts EPS to PICT"))
      epstopict(nullptr, nullptr);
  });
}

int HandlePDF2PS(Event& event, Reply& reply, long) {
  // Both kinds are given in one mask, so an EPS file is turned away like any other PostScript.
  return first_document_request(event, reply, [] {
    if (refuse_kind(in_file, kPostScriptDocument | kEpsDocument,
                    "'pdfp' converts PDF to PostScript"))
      return;
    // out_file has to be set before pdf_to_ps is called, as no output name is passed to it.
    if (!derive_output_name(out_file, in_file, ".ps")) {
      // This is a different function from the refuse_long_path above, which needs a Reply; a
      // lambda without captures has none to give it.
      refuse_long_path(in_file, sizeof out_file);
      return;
    }
    pdf_to_ps(nullptr);
  });
}
