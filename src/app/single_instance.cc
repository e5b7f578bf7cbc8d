/*
 * Decides whether this process becomes the session's one Folioscope or passes its files to the one
 * already running. become_single_instance claims the event service and, when another process owns
 * it, sends that process an 'odoc' event; open_files_at_start builds the same kind of event and
 * dispatches it in this process. Both filter their files through existing_files, each with its own
 * way of naming the missing ones.
 */
#include "app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QTimer>

#include "console/console_output.h"
#include "platform/events/event.h"
#include "platform/events/event_client.h"
#include "platform/events/event_service.h"
#include "platform/events/handler_table.h"

namespace {

// The answer to a hand-over comes as soon as the first instance has queued the documents.
constexpr int kHandOverTimeoutMs = 25000;

// The receiving process may have another working folder, so a relative path would mean a different
// file there. "a.ps" in /home becomes "/home/a.ps", and in the root "/a.ps" without a double
// slash. When getcwd fails the path is returned unchanged.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string folder = cwd;
  return (folder == "/" ? "" : folder) + "/" + path;
}

bool exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The absolute paths of the files that exist; each missing one is passed to missing.
template <typename Complain>
std::vector<std::string> existing_files(const QStringList& files, Complain missing) {
  std::vector<std::string> paths;
  for (const QString& f : files) {
    std::string path = absolute(f.toStdString());
    if (exists(path))
      paths.push_back(path);
    else
      missing(path);
  }
  return paths;
}

// The direct object is a list even for one path or none; a start without files sends an empty
// list.
platform::Event open_documents_event(const std::vector<std::string>& paths) {
  std::vector<platform::Descriptor> items;
  items.reserve(paths.size());
  for (const std::string& p : paths) items.push_back(platform::Descriptor::file(p));
  platform::Event event(platform::four_char_code("aevt"), platform::four_char_code("odoc"));
  event.put_parameter(platform::kKeyDirectObject, platform::Descriptor::list(std::move(items)));
  return event;
}

// Empty when the reply has no error string of type text; both callers then report the number
// instead.
std::string error_text(const platform::Parameters& reply) {
  for (const auto& [key, desc] : reply)
    if (key == platform::kKeyErrorString && desc.type == platform::kTypeText) return desc.data;
  return {};
}

}  // namespace

int become_single_instance(const QStringList& files) {
  std::string problem;
  std::vector<std::string> paths;
  // Twice at most: the owner may end between our claim and our hand-over, and then this
  // process takes its place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string no_bus;
    platform::ServiceClaim claim = platform::claim_event_service(&no_bus);
    if (claim == platform::ServiceClaim::Claimed) return -1;
    if (claim == platform::ServiceClaim::NoBus) {
      std::fprintf(stderr, "folioscope: scripting is not available (%s).\n", no_bus.c_str());
      return -1;
    }
    // Reached when the first send got no answer and the name is still owned by another process. No
    // second send is tried, and the message below uses the first one's problem.
    if (attempt > 0) break;
    paths = existing_files(files, [](const std::string& path) {
      std::fprintf(stderr, "folioscope: %s does not exist; it was not opened.\n", path.c_str());
    });
    // Files were named but none exists, so there is nothing to hand over. A start without
    // arguments passes this test and still contacts the owner.
    if (paths.empty() && !files.isEmpty()) return 1;
    platform::SendOutcome outcome = platform::send_event(
        platform::encode_event(open_documents_event(paths)), true, kHandOverTimeoutMs);
    problem = outcome.problem;
    // No answer may mean that the owner has ended, so the claim is tried again; this process may
    // now get the name.
    if (outcome.status == platform::SendOutcome::Status::NoAnswer ||
        outcome.status == platform::SendOutcome::Status::TimedOut)
      continue;
    if (outcome.status == platform::SendOutcome::Status::Refused) break;
    // The event was delivered, so this is the handler's own result, not a failure to reach it.
    if (outcome.result == 0) return 0;
    std::string why = error_text(outcome.reply);
    if (why.empty()) why = "error " + std::to_string(outcome.result);
    std::fprintf(stderr, "folioscope: the running Folioscope did not open the documents: %s\n",
                 why.c_str());
    return 1;
  }
  std::fprintf(stderr, "folioscope: the running Folioscope could not be reached (%s).\n",
               problem.c_str());
  return 1;
}

void open_files_at_start(const QStringList& files) {
  if (files.isEmpty()) return;
  // The list is captured by value because the lambda runs after this function has returned.
  QTimer::singleShot(0, [files] {
    std::vector<std::string> paths = existing_files(files, [](const std::string& path) {
      text_printf("\nThe file %s does not exist, so it was not opened.\n", path.c_str());
    });
    if (paths.empty()) return;
    platform::Event event = open_documents_event(paths);
    platform::Reply reply(true);
    int result = platform::dispatch_event(event, reply);
    if (result == 0) return;
    std::string text = error_text(reply.parameters());
    if (text.empty())
      text_printf("\nThe documents given on the command line were not opened (error %d).\n",
                  result);
    else
      text_printf("\nThe documents given on the command line were not opened: %s\n", text.c_str());
  });
}
