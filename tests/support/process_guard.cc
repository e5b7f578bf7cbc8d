#include "process_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {
namespace {

std::vector<Restorer (*)()>& snapshots() {
  static std::vector<Restorer (*)()> list;
  return list;
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

void restore_environment(const std::vector<std::string>& saved) {
  if (environment() == saved) return;
  clearenv();
  for (const std::string& entry : saved) {
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
  }
}

bool same_disposition(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

// Saves all of it when made, puts it back when it goes.
class ProcessGuard {
 public:
  ProcessGuard() : environment_(environment()) {
    std::error_code ignored;
    cwd_ = std::filesystem::current_path(ignored);
    // A file a test writes by a relative name lands here, never in the build folder.
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ignored);
    std::string pattern =
        (tmp.empty() ? std::filesystem::path("/tmp") : tmp) / "folioscope-cwd-XXXXXX";
    if (mkdtemp(pattern.data())) {
      own_folder_ = pattern;
      std::filesystem::current_path(own_folder_, ignored);
    }
    for (int sig = 1; sig < NSIG; ++sig)
      saved_[sig].valid = sigaction(sig, nullptr, &saved_[sig].action) == 0;
    sigprocmask(SIG_SETMASK, nullptr, &mask_);
    umask_ = umask(077);
    umask(umask_);
    for (int r = 0; r < RLIM_NLIMITS; ++r) getrlimit(r, &limits_[r]);
    for (auto snapshot : snapshots()) restorers_.push_back(snapshot());
  }

  ~ProcessGuard() {
    for (auto r = restorers_.rbegin(); r != restorers_.rend(); ++r) (*r)();
    for (int r = 0; r < RLIM_NLIMITS; ++r) {
      rlimit now{};
      if (getrlimit(r, &now) == 0 &&
          (now.rlim_cur != limits_[r].rlim_cur || now.rlim_max != limits_[r].rlim_max))
        setrlimit(r, &limits_[r]);
    }
    umask(umask_);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now {};
      if (!saved_[sig].valid || sigaction(sig, nullptr, &now) != 0) continue;
      const struct sigaction& before = saved_[sig].action;
      // A handler set where the default was stays: the program sets its handlers once for
      // the life of the process (the completion notice, the viewers' end, the quit signals)
      // and would not set them again.
      bool installed_once =
          before.sa_handler == SIG_DFL && now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
      if (!same_disposition(before, now) && !installed_once) sigaction(sig, &before, nullptr);
    }
    std::error_code ignored;
    if (!cwd_.empty()) std::filesystem::current_path(cwd_, ignored);
    if (!own_folder_.empty()) std::filesystem::remove_all(own_folder_, ignored);
    restore_environment(environment_);
  }

  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

 private:
  struct Disposition {
    bool valid = false;
    struct sigaction action {};
  };
  std::vector<std::string> environment_;
  std::filesystem::path cwd_, own_folder_;
  Disposition saved_[NSIG];
  sigset_t mask_{};
  mode_t umask_ = 0;
  rlimit limits_[RLIM_NLIMITS]{};
  std::vector<Restorer> restorers_;
};

// A suite's own set-up and tear-down (SetUpTestSuite) are guarded as a whole, as each test is.
class GuardEachTest : public testing::EmptyTestEventListener {
  void OnTestSuiteStart(const testing::TestSuite&) override {
    suite_ = std::make_unique<ProcessGuard>();
  }
  void OnTestSuiteEnd(const testing::TestSuite&) override { suite_.reset(); }
  void OnTestStart(const testing::TestInfo&) override { test_ = std::make_unique<ProcessGuard>(); }
  void OnTestEnd(const testing::TestInfo&) override { test_.reset(); }
  std::unique_ptr<ProcessGuard> suite_, test_;
};

}  // namespace

void guard_each_test() { testing::UnitTest::GetInstance()->listeners().Append(new GuardEachTest); }

void also_restore(Restorer (*snapshot)()) { snapshots().push_back(snapshot); }

}  // namespace test_support
