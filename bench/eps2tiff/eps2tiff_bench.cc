// eps2tiff_bench FOLDER [KEY=VALUE...] [EPS]: sets each preference in FOLDER's store (made
// from the bundle's template when missing), as the preferences dialog would, so that ./run
// can switch a running Folioscope between plain and compressed TIFF. Given an EPS, it also
// runs epstotiff on it the way the application does, with FOLDER/tmp as the private folder:
// the stand-in for `folioscope-send etif` where that request is not answered. Exit status 0
// when everything was set and the TIFF was made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/raster.h"
#include "jobs/job_report.h"
#include "prefs/pref_store.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: eps2tiff_bench FOLDER [KEY=VALUE...] [EPS]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string folder = argv[1], tmp = folder + "/tmp";
  mkdir(folder.c_str(), 0700);
  mkdir(tmp.c_str(), 0700);
  if (!text_copy(prefsPath, folder) || !text_copy(tmpPath, tmp) ||
      !text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath) ||
      !text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS))
    return 2;
  check_config();
  make_config();
  const char* eps = nullptr;
  for (int i = 2; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals) {
      eps = argv[i];
      continue;
    }
    std::string key(argv[i], equals - argv[i]);
    if (set_str_resource(key.c_str(), equals + 1) != 1) {
      std::fprintf(stderr, "eps2tiff_bench: %s could not be set in %s\n", key.c_str(), argv[1]);
      return 1;
    }
  }
  if (!eps) return 0;
  appPID = getpid();
  std::string path = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin:";
  setenv("PATH", (path + std::getenv("PATH")).c_str(), 1);
  inBackground = true;
  install_completion_notice();
  begin_job_report();
  epstotiff(eps, nullptr);
  if (job_report_result() == JobResult::Completed) return 0;
  std::fprintf(stderr, "eps2tiff_bench: %s\n", job_report_text().c_str());
  return 1;
}
