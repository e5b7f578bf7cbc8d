// pdf2ps_bench FOLDER PDF: converts PDF to the PostScript beside it (the input cut at its
// last "." plus ".ps") with pdf_to_ps, as the 'pdfp' request does, with FOLDER's preference
// store and FOLDER/tmp as the private folder. The stand-in for `folioscope-send pdfp` where
// that request is not answered. Exit status 0 when the job completed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/pdf2ps.h"
#include "jobs/job_report.h"
#include "prefs/pref_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pdf2ps_bench FOLDER PDF\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string tmp = std::string(argv[1]) + "/tmp";
  mkdir(tmp.c_str(), 0700);
  if (!text_copy(prefsPath, argv[1]) || !text_copy(tmpPath, tmp) ||
      !text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath) ||
      !text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS) ||
      !derive_output_name(out_file, argv[2], ".ps"))
    return 2;
  check_config();
  make_config();
  appPID = getpid();
  std::string path =
      std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin:" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  inBackground = true;
  install_completion_notice();
  begin_job_report();
  pdf_to_ps(argv[2]);
  if (job_report_result() == JobResult::Completed) return 0;
  std::fprintf(stderr, "pdf2ps_bench: %s\n", job_report_text().c_str());
  return 1;
}
