// folioscope-send's way to Folioscope: the request over the session bus, sent again while
// Folioscope is busy when asked. The rest of the tool (send_tool.cc) is shared with
// folioscope --batch, which has no bus and so links no bus library.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "platform/events/event_client.h"
#include "platform/events/send_tool.h"

namespace platform {
namespace {

// A busy refusal costs Folioscope a few microseconds: a waiting client may come back often,
// so that the next request starts soon after a job ends. (A make -j8 of 16 files: 1.86 times
// a plain loop with pauses up to 1 s, 1.2 times with 50 ms; 100 clients were served sooner.)
constexpr int kFirstPauseMs = 5;
constexpr int kLongestPauseMs = 50;

bool busy_refusal(const SendOutcome& outcome) {
  if (outcome.status != SendOutcome::Status::Answered || outcome.result != kEventNotHandled)
    return false;
  for (const auto& [key, desc] : outcome.reply)
    if (key == kKeyErrorString && desc.type == kTypeText &&
        (desc.data == kBusyWithAnother || desc.data == kBusyWithPrevious))
      return true;
  return false;
}

// Sends the event; with --wait, again after each busy refusal until it is taken or the time
// is up. The pauses grow, and a random part keeps waiting clients from coming back in step.
SendOutcome send_until_taken(const SendRequest& request) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + std::chrono::milliseconds(request.wait_ms);
  std::minstd_rand jitter(static_cast<unsigned>(getpid()) ^
                          static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  auto pause = std::chrono::milliseconds(kFirstPauseMs);
  for (;;) {
    SendOutcome outcome = send_event(request.event, true, request.timeout_ms);
    if (!request.wait || !busy_refusal(outcome)) return outcome;
    auto next = pause + std::chrono::milliseconds(jitter() % (pause.count() / 2 + 1));
    if (request.wait_ms >= 0 && Clock::now() + next > give_up) return outcome;
    std::this_thread::sleep_for(next);
    pause = std::min(pause * 3 / 2, std::chrono::milliseconds(kLongestPauseMs));
  }
}

}  // namespace

int run_send_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), std::free);
  SendRequest request;
  std::string problem;
  if (!parse_send_arguments(args, cwd ? cwd.get() : "", &request, &problem)) {
    std::fprintf(err, "folioscope-send: %s.\nTry \"folioscope-send --help\".\n", problem.c_str());
    return 2;
  }
  if (request.help) {
    std::fputs(send_tool_usage(), out);
    return 0;
  }
  if (request.version) {
    std::fprintf(out, "folioscope-send %s\n", FOLIOSCOPE_VERSION);
    return 0;
  }
  if (!request.password_option.empty()) {
    std::fprintf(err,
                 "folioscope-send: %s is for folioscope --batch: a password does not travel "
                 "over the bus.\nTry \"folioscope-send --help\".\n",
                 request.password_option.c_str());
    return 2;
  }
  // Refused as a usage error is: nothing was sent.
  if (!bus_can_carry_event(request.event, &problem)) {
    std::fprintf(err, "folioscope-send: %s.\n", problem.c_str());
    return 2;
  }
  SendOutcome outcome = send_until_taken(request);
  if (outcome.status == SendOutcome::Status::TimedOut) {
    std::fprintf(err,
                 "folioscope-send: no answer came within %g second%s; Folioscope may still be "
                 "running the request.\n",
                 request.timeout_ms / 1000.0, request.timeout_ms == 1000 ? "" : "s");
    return 2;
  }
  if (outcome.status == SendOutcome::Status::NoAnswer) {
    std::fprintf(err, "folioscope-send: no Folioscope answers on the session bus (%s).\n",
                 outcome.problem.c_str());
    return 2;
  }
  if (outcome.status == SendOutcome::Status::Refused) {
    std::fprintf(err, "folioscope-send: the event was refused (%s).\n", outcome.problem.c_str());
    return 1;
  }
  return print_answer(outcome.result, outcome.reply, out, err);
}

}  // namespace platform
