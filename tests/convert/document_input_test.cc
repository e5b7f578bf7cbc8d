// What a document holds, told from its content, and taken as the tools are to read it: every
// conversion and the preview against a recording gs.script and gv, given files compressed by
// gzip, bzip2 and xz and files of other kinds (real JPEG, PNG and ZIP files, text) under
// our names; damaged and oversized compressed files; and the decompressed copy gone after a
// job, a failure and a Cancel.
#include "convert/document_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>

#include "base/document_password.h"
#include "base/state.h"
#include "convert/conversion_support.h"
#include "convert/file_info.h"
#include "convert/job_queue.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "convert/viewer.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;

const std::string kCorpus = FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/";
const std::string kManual = test_support::read_file(kCorpus + "man-db-manual.ps");
const std::string kEps = test_support::read_file(kCorpus + "mpl.eps");
const std::string kPdf = test_support::read_file(kCorpus + "mpl.pdf");

struct Compressor {
  const char* program;
  const char* ending;
};
constexpr Compressor kCompressors[] = {{"gzip", ".gz"}, {"bzip2", ".bz2"}, {"xz", ".xz"}};

class DocumentInputTest : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
    have103 = false;
    have105 = true;  // no X11 to launch first
    usePDFTOPS = false;
    fs::create_directory(folder.file("docs"));
  }

  // A file in docs/ holding bytes.
  std::string doc(const std::string& name, const std::string& bytes) {
    return write_file("docs/" + name, bytes);
  }
  // A file in docs/ named name plus the compressor's ending, holding bytes compressed by it.
  std::string compressed_doc(const std::string& name, const std::string& bytes,
                             const Compressor& with) {
    std::string path = doc(name, bytes);
    EXPECT_EQ(std::system((std::string(with.program) + " -f '" + path + "'").c_str()), 0);
    return path + with.ending;
  }
  // What a tool makes, in docs/.
  std::string made_by(const std::string& command, const std::string& name) {
    std::string path = folder.file("docs/" + name);
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    return test_support::read_file(path);
  }
  std::string jpeg() {
    return made_by("gs -q -dSAFER -dBATCH -dNOPAUSE -r10 -sDEVICE=jpeg -sOutputFile='" +
                       folder.file("docs/made.jpg") + "' '" + kCorpus + "mpl.eps'",
                   "made.jpg");
  }
  std::string png() {
    return made_by("gs -q -dSAFER -dBATCH -dNOPAUSE -r10 -sDEVICE=png16m -sOutputFile='" +
                       folder.file("docs/made.png") + "' '" + kCorpus + "mpl.eps'",
                   "made.png");
  }
  std::string zip() {
    return made_by("zip -q -j '" + folder.file("docs/made.zip") + "' '" + kCorpus + "mpl.eps'",
                   "made.zip");
  }

  // The decompressed copies' folders (and the job runner's) now in the private folder.
  std::vector<std::string> work_folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmpPath))
      if (e.path().filename().string().rfind(kJobFolderPrefix, 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  }

  // A gs.script and a gv that record their arguments and, for each file they are given in a
  // work folder or prepared from one (tmp1.eps), "copy:" and its first line; the script runs
  // by FAKE_GS (script_body).
  void record_tools() {
    const std::string fields =
        "\"$@\" $(for a in \"$@\"; do case $a in */job-*/*|*/tmp1.eps) "
        "echo \"copy:$(head -n 1 \"$a\")\" ;; esac; done)";
    install_stand_in("gs.script", script_body(":"), fields);
    install_stand_in("gv", "", fields);
    stand_in_mode("FAKE_GS", "ok");
  }
};

// --- Files of another kind --------------------------------------------------------------

// Each conversion and the preview, as a menu, a request or folioscope --batch starts it, on
// the file at path: refused files must never reach the script or gv.
struct Entry {
  const char* name;
  const char* ending;  // of the document it takes
  std::function<void(const std::string& path, const std::string& out)> run;
};

std::vector<Entry> entries() {
  // A conversion of in_file into out_file, as the menus start it.
  using Convert = int (*)();
  auto of_in_file = [](Convert convert) {
    return [convert](const std::string& path, const std::string& out) {
      text_copy(in_file, path);
      text_copy(out_file, out);
      convert();
    };
  };
  return {
      {"ps2pdf", ".ps", [](auto& path, auto&) { do_ps2pdf(path.c_str()); }},
      {"cdoc", ".ps", [](auto& path, auto& out) { do_ps2pdf1(path.c_str(), out.c_str()); }},
      {"epstopdf", ".eps", [](auto& path, auto&) { epstopdf(path.c_str(), nullptr); }},
      {"ps2eps", ".ps", [](auto& path, auto&) { do_ps2eps(path.c_str()); }},
      {"eps2eps", ".eps", of_in_file(do_eps2eps)},
      {"pdf2ps", ".pdf", of_in_file([] { return pdf_to_ps(nullptr); })},
      {"pdftops", ".pdf", of_in_file([] { return do_pdftops(nullptr); })},
      {"pdf2pdf", ".pdf", of_in_file(do_pdf2pdf)},
      {"ps2ascii", ".ps", of_in_file([] { return do_ps2ascii(nullptr); })},
      {"epstotiff", ".eps", [](auto& path, auto&) { epstotiff(path.c_str(), nullptr); }},
      {"epstopng", ".eps", [](auto& path, auto&) { epstopng(path.c_str(), nullptr); }},
      {"epstopict", ".eps", [](auto& path, auto&) { epstopict(path.c_str(), nullptr); }},
      {"pdf2pict", ".pdf", [](auto& path, auto&) { do_pdf2pict(path.c_str(), nullptr); }},
      {"ps2pict", ".ps", [](auto& path, auto&) { do_ps2pict(path.c_str()); }},
      {"conv queue", ".ps",
       [](auto& path, auto&) {
         text_copy(myJobs.path, path);
         myJobs.next = nullptr;
         numberOfJobs = 1;
         doOpenConvert();
       }},
      {"dsc", ".pdf",
       [](auto& path, auto& out) { do_pdf2dsc(path.c_str(), (out + ".dsc").c_str()); }},
      {"view", ".ps", [](auto& path, auto&) { do_view(path.c_str()); }},
  };
}

TEST_F(DocumentInputTest, FilesOfAnotherKindAreRefusedAsWhatTheyAreBeforeAnyToolRuns) {
  record_tools();
  struct Foreign {
    std::string bytes;
    std::string is;  // what the refusal calls it
  } kinds[] = {
      {jpeg(), "is a JPEG image"},
      {png(), "is a PNG image"},
      {zip(), "is a Zip archive"},
      {"Dear reader,\nthe meeting is at noon.\n", "is ASCII text"},
  };
  for (const Foreign& kind : kinds)
    for (const Entry& entry : entries()) {
      std::string path = doc("renamed" + std::string(entry.ending), kind.bytes);
      std::string where = entry.name + std::string(" on ") + kind.is;
      console.reset();
      begin_job_report();
      entry.run(path, folder.file("out"));
      std::string nothing = entry.name == std::string("view") ? "opened" : "converted";
      EXPECT_THAT(console.lines(),
                  HasSubstr("\n" + path + " " + kind.is +
                            ", not PostScript, EPS or PDF. Nothing was " + nothing + ".\n"))
          << where;
      EXPECT_THAT(console.lines(), testing::Not(HasSubstr("Processing:"))) << where;
      EXPECT_EQ(job_report_text(), path + ": it " + kind.is + ", not PostScript, EPS or PDF.")
          << where;
      EXPECT_THAT(calls(), IsEmpty()) << where;
      EXPECT_THAT(calls("gv"), IsEmpty()) << where;
      EXPECT_FALSE(fs::exists(folder.file("out"))) << where;
    }

  // Compressed, it holds what it is.
  std::string gz = compressed_doc("photo.ps", jpeg(), kCompressors[0]);
  console.reset();
  do_ps2pdf(gz.c_str());
  EXPECT_EQ(console.lines(),
            "\n" + gz +
                " holds a JPEG image, not PostScript, EPS or PDF. Nothing was converted.\n");
  // Compressed twice, it holds a compressed file.
  std::string twice = compressed_doc(
      "twice.ps.gz", test_support::read_file(compressed_doc("twice.ps", kManual, kCompressors[0])),
      kCompressors[1]);
  console.reset();
  do_ps2pdf(twice.c_str());
  EXPECT_EQ(console.lines(), "\n" + twice +
                                 " holds gzip compressed data, not PostScript, EPS or PDF. "
                                 "Nothing was converted.\n");
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_THAT(work_folders(), IsEmpty());
}

// What Ghostscript reads is ours, whatever the name says; content wins over the name where
// the conversion can follow it.
TEST_F(DocumentInputTest, OurKindsAreKnownByTheirContentWhateverTheirName) {
  std::string dos =
      test_support::read_file(FOLIOSCOPE_SOURCE_DIR "/tests/convert/fixtures/dos_eps.eps");
  struct Case {
    const char* name;
    std::string bytes;
    unsigned kind;  // 0: none of ours, but not refused
    bool as_eps;
  } cases[] = {
      {"a.ps", kManual, kPostScriptDocument, false},
      {"a.eps", kManual, kPostScriptDocument, true},
      {"fig.ps", kEps, kEpsDocument, true},
      {"doc.ps", kPdf, kPdfDocument, false},
      {"doc.eps", kPdf, kPdfDocument, false},
      {"dos.ps", dos, kEpsDocument, true},
      {"pjl.ps",
       "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0\nshowpage\n",
       kPostScriptDocument, false},
      {"bom.eps", "\xEF\xBB\xBF\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", kEpsDocument,
       true},
      {"headerless.ps", "/Times-Roman findfont 12 scalefont setfont\n(x) show showpage\n", 0,
       false},
      {"comment.ps", "% a program\n1 1 add pop\n", 0, false},
      {"empty.ps", "", 0, false},
      {"zeros.ps", std::string(600, '\0'), 0, false},
  };
  for (const Case& c : cases) {
    std::string path = doc(c.name, c.bytes);
    console.reset();
    begin_job_report();
    DocumentInput input;
    EXPECT_TRUE(input.take(path.c_str())) << c.name;
    EXPECT_EQ(input.kind(), c.kind) << c.name;
    EXPECT_EQ(input.reads(), path) << c.name;
    EXPECT_EQ(reads_as_eps(path.c_str()), c.as_eps) << c.name;
    EXPECT_EQ(console.lines(), "") << c.name;
    EXPECT_EQ(job_report_result(), JobResult::Completed) << c.name;
  }
  // A file that cannot be read is its conversion's to refuse.
  DocumentInput missing;
  EXPECT_TRUE(missing.take(folder.file("docs/missing.ps").c_str()));
  EXPECT_TRUE(reads_as_eps(folder.file("docs/missing.eps").c_str())) << "by its name";
  EXPECT_EQ(console.lines(), "");
}

// --- Compressed documents -----------------------------------------------------------------

// Every conversion and the preview on a compressed document of its kind: the tools read what
// it holds from a copy in the private folder, the output is named after what it holds, and
// the copy is gone when the conversion returns.
TEST_F(DocumentInputTest, EveryConversionReadsACompressedDocumentAsWhatItHolds) {
  record_tools();
  set_pdfmerge_asker([](char* in, std::size_t in_size, char* out, std::size_t out_size, char* dir,
                        std::size_t dir_size) {
    return text_copy(in, in_size, "a.pdf.xz b.pdf") && text_copy(out, out_size, "merged.pdf") &&
           text_copy(dir, dir_size, std::getenv("MERGE_DIR"));
  });
  for (const Compressor& with : kCompressors) {
    for (const Entry& entry : entries()) {
      if (entry.name == std::string("dsc")) continue;
      std::string ending = entry.ending;
      const std::string& bytes = ending == ".pdf" ? kPdf : ending == ".eps" ? kEps : kManual;
      std::string path = compressed_doc("doc" + ending, bytes, with);
      std::string where = entry.name + std::string(" on ") + path;
      forget_calls();
      console.reset();
      begin_job_report();
      entry.run(path, folder.file("out"));
      bool viewed = entry.name == std::string("view");
      // A viewer is not waited for.
      (void)QTest::qWaitFor([&] { return !calls(viewed ? "gv" : "gs.script").empty(); }, 5000);
      std::vector<Call> made = calls(viewed ? "gv" : "gs.script");
      ASSERT_FALSE(made.empty()) << where << "\n" << console.lines();
      std::string words = testing::PrintToString(made);
      if (viewed && with.ending != std::string(".xz"))
        EXPECT_THAT(made[0], testing::Contains(path)) << "gv decompresses gzip and bzip2 itself";
      else
        EXPECT_THAT(words, HasSubstr("copy:" + bytes.substr(0, bytes.find_first_of(" \r\n"))))
            << where << ": the tool reads the decompressed copy";
      for (const char* made_ending : {".pdf", ".ps", ".eps", ".tiff", ".png", ".pict"})
        EXPECT_THAT(words, testing::Not(HasSubstr("/doc" + ending + made_ending)))
            << where << ": an output is named after what the file holds";
      EXPECT_THAT(console.lines(), testing::Not(HasSubstr("Nothing was"))) << where;
      fs::remove(path);
      EXPECT_TRUE(QTest::qWaitFor([&] { return work_folders().empty(); }, 5000))
          << where << ": the copy is gone with the job, or with the viewer";
    }
    // The derived names.
    std::string ps = compressed_doc("man.ps", kManual, with);
    forget_calls();
    do_ps2pdf(ps.c_str());
    EXPECT_THAT(calls().at(0), testing::Contains(folder.file("docs/man.pdf"))) << ps;
    std::string eps = compressed_doc("fig.eps", kEps, with);
    do_ps2eps(ps.c_str());
    epstopng(eps.c_str(), nullptr);
    EXPECT_THAT(testing::PrintToString(calls()), HasSubstr(folder.file("docs/fig.png")));
    EXPECT_STREQ(out_file, folder.file("docs/man.eps").c_str());

    // A merge takes each compressed input as what it holds.
    doc("b.pdf", kPdf);
    compressed_doc("a.pdf", kPdf, kCompressors[2]);
    setenv("MERGE_DIR", folder.file("docs").c_str(), 1);
    forget_calls();
    do_pdfmerge();
    unsetenv("MERGE_DIR");
    ASSERT_EQ(calls().size(), 1u) << console.lines();
    EXPECT_THAT(calls()[0], testing::Contains(folder.file("docs/b.pdf")));
    EXPECT_THAT(testing::PrintToString(calls()[0]), HasSubstr("copy:%PDF-"));
    EXPECT_THAT(work_folders(), IsEmpty());
  }
  set_pdfmerge_asker(nullptr);
}

TEST_F(DocumentInputTest, AnXzPreviewKeepsItsCopyUntilItsViewerEnds) {
  install_stand_in("gv", "sleep 0.5\n");
  std::string xz = compressed_doc("man.ps", kManual, kCompressors[2]);
  do_view(xz.c_str());
  ASSERT_EQ(work_folders().size(), 1u) << console.lines();
  std::string copy = std::string(tmpPath) + "/" + work_folders()[0] + "/man.ps";
  EXPECT_TRUE(test_support::read_file(copy) == kManual);
  EXPECT_TRUE(QTest::qWaitFor([&] { return work_folders().empty(); }, 5000))
      << "the copy goes with its viewer";
}

// A DSC file names the PDF it is read with: it can only be made of one Ghostscript reads.
TEST_F(DocumentInputTest, ACompressedPdfGetsNoDscFile) {
  record_tools();
  std::string gz = compressed_doc("doc.pdf", kPdf, kCompressors[0]);
  EXPECT_EQ(do_pdf2dsc(gz.c_str(), folder.file("docs/doc.dsc").c_str()), -1);
  EXPECT_EQ(console.lines(), "\n" + gz +
                                 " is compressed, and a DSC file names the PDF it is read with: it "
                                 "is made for an uncompressed PDF. Nothing was converted.\n");
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(DocumentInputTest, DamagedAndOversizedCompressedFilesAreRefusedAndLeaveNothing) {
  record_tools();
  std::string whole = compressed_doc("man.ps", kManual, kCompressors[0]);
  std::string gz = test_support::read_file(whole);
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t limit;
    std::string says;
  } cases[] = {
      // Past what the first look reads: only the whole read finds it.
      {"cut.ps.gz", gz.substr(0, gz.size() * 3 / 4), kMaxDecompressedSize,
       "is damaged: the gzip data is cut short"},
      {"header.ps.gz", gz.substr(0, 3) + std::string(20, '\xFF') + gz.substr(23),
       kMaxDecompressedSize, "is damaged: the gzip data is corrupt ("},
      {"empty.ps.gz", test_support::read_file(compressed_doc("nothing.ps", "", kCompressors[0])),
       kMaxDecompressedSize, "holds nothing when decompressed"},
      // A bomb: PostScript that is mostly blanks, far beyond the bound.
      {"bomb.ps.gz",
       test_support::read_file(
           compressed_doc("bomb.ps", "%!PS\n" + std::string(3 << 20, ' '), kCompressors[0])),
       1 << 20, "holds more than 1 MB when decompressed, the most Folioscope takes"},
  };
  for (const Case& c : cases) {
    std::string path = doc(c.name, c.bytes);
    console.reset();
    begin_job_report();
    DocumentInput input;
    EXPECT_FALSE(input.take(path.c_str(), {.limit = c.limit})) << c.name;
    EXPECT_THAT(console.lines(), testing::StartsWith("\n" + path + " " + c.says)) << c.name;
    EXPECT_THAT(console.lines(), testing::EndsWith(". Nothing was converted.\n")) << c.name;
    EXPECT_THAT(job_report_text(), testing::StartsWith(path + ": it " + c.says)) << c.name;
    EXPECT_FALSE(input.compressed());
    EXPECT_THAT(work_folders(), IsEmpty()) << c.name;
  }
  // Through a conversion, nothing runs.
  std::string cut = doc("cut.ps.gz", gz.substr(0, gz.size() / 2));
  console.reset();
  EXPECT_EQ(do_ps2pdf(cut.c_str()), -1);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_FALSE(fs::exists(folder.file("docs/cut.pdf")));
}

TEST_F(DocumentInputTest, TheCopyGoesAfterAFailedOrCancelledJob) {
  install_stand_in("gs.script", script_body(":"));
  std::string gz = compressed_doc("man.ps", kManual, kCompressors[0]);
  stand_in_mode("FAKE_GS", "fail");
  do_ps2pdf(gz.c_str());
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_THAT(work_folders(), IsEmpty());

  begin_job_report();
  stand_in_mode("FAKE_GS", "slow");
  QTimer::singleShot(300, [] { CancelRunningJob(); });
  do_ps2pdf(gz.c_str());
  EXPECT_EQ(job_report_result(), JobResult::Cancelled);
  EXPECT_THAT(work_folders(), IsEmpty());
  EXPECT_FALSE(fs::exists(folder.file("docs/man.pdf")));
}

// --- Encrypted PDF files ------------------------------------------------------------------

const std::string kUserLocked = test_support::read_file(kCorpus + "encrypted-user.pdf");
const std::string kOwnerLocked = test_support::read_file(kCorpus + "encrypted-owner.pdf");
// The user password of encrypted-user.pdf (tests/corpus/make), and the password where it is
// not the start of our own name.
constexpr char kUserPassword[] = "folio";
constexpr char kUserPasswordAlone[] = "folio($|[^s])";

// The run's password while it lives; none again afterwards.
struct GivenPassword {
  explicit GivenPassword(const char* password) { set_document_password(password); }
  ~GivenPassword() { set_document_password(""); }
  GivenPassword(const GivenPassword&) = delete;
  GivenPassword& operator=(const GivenPassword&) = delete;
};

// The trailer names encryption at the end, in a cross-reference stream, or in the first
// trailer of a linearized file, where the last startxref points; only there is it looked for.
TEST_F(DocumentInputTest, TheTrailerTellsAnEncryptedPdfFromTwoShortReads) {
  const std::string far(200000, ' ');  // past both windows
  const std::string head = "%PDF-1.7\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool encrypted;
  } cases[] = {
      {"trailer", head + far + "trailer << /Size 3 /Encrypt 2 0 R >>\nstartxref\n9\n%%EOF\n", true},
      {"no space", head + far + "trailer<</Encrypt<</Filter/Standard>>>>\nstartxref\n9\n%%EOF",
       true},
      {"stream",
       head + far + "9 0 obj << /Type /XRef /Encrypt 5 0 R /Length 900 >>\nstream\n" +
           std::string(900, '\x9C') + "\nendstream\nendobj\nstartxref\n200010\n%%EOF\n",
       true},
      {"linearized",
       head + "trailer << /Encrypt 7 0 R /Prev 200100 >>\n" + far +
           "trailer << /Size 13 >>\nstartxref\n9\n%%EOF\n",
       true},
      {"elsewhere",
       head + "trailer << /Encrypt 7 0 R >>\n" + far +
           "trailer << /Size 13 >>\nstartxref\n100\n%%EOF\n",
       false},
      {"metadata only", head + "/EncryptMetadata false\ntrailer << /Size 3 >>\nstartxref\n9\n",
       false},
      {"startxref past the end", head + "trailer << /Size 3 >>\nstartxref\n999999999\n", false},
      {"startxref too large", head + "startxref\n99999999999999999999999999\n", false},
      {"no startxref", head + "trailer << /Size 3 >>\n", false},
      {"encrypted-user.pdf", kUserLocked, true},
      {"encrypted-owner.pdf", kOwnerLocked, true},
      {"mpl.pdf", kPdf, false},
      {"cairo.pdf", test_support::read_file(kCorpus + "cairo.pdf"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pdf_names_encryption(doc("case.pdf", c.bytes).c_str()), c.encrypted) << c.name;
  EXPECT_FALSE(pdf_names_encryption(folder.file("docs/missing.pdf").c_str()));
}

// Each conversion that reads a PDF, and the preview: one that needs a password is refused,
// saying so, before any tool runs; with the run's password it runs, the script finding the
// password in a file of the job's private folder that the environment names; a wrong one is
// refused too, and a PDF with only an owner password is converted as any other.
TEST_F(DocumentInputTest, APdfThatNeedsAPasswordIsRefusedOrHandedTheOneGiven) {
  const std::string password_file = "\"${FOLIOSCOPE_PASSWORD_FILE:-/dev/null}\"";
  install_stand_in("gs.script", script_body(":"),
                   "\"$@\" \"password:$(cat " + password_file + ")\" \"mode:$(stat -c %a " +
                       password_file + ")\"");
  install_stand_in("gv", "");
  stand_in_mode("FAKE_GS", "ok");
  usePDFTOPS = true;
  std::vector<Entry> reading_pdf;
  for (const Entry& entry : entries())
    for (const char* name :
         {"ps2pdf", "cdoc", "pdf2ps", "pdftops", "pdf2pdf", "ps2ascii", "pdf2pict", "dsc", "view"})
      if (entry.name == std::string(name)) reading_pdf.push_back(entry);
  ASSERT_EQ(reading_pdf.size(), 9u);
  auto run = [&](const Entry& entry, const std::string& bytes) {
    std::string path = doc(std::string("doc") + entry.ending, bytes);
    forget_calls();
    console.reset();
    begin_job_report();
    entry.run(path, folder.file("out"));
    return path;
  };

  for (const Entry& entry : reading_pdf) {
    std::string path = run(entry, kUserLocked);
    std::string nothing = entry.name == std::string("view") ? "opened" : "converted";
    EXPECT_THAT(console.lines(), testing::EndsWith("\n" + path +
                                                   " is encrypted and needs a password. Nothing "
                                                   "was " +
                                                   nothing + ".\n"))
        << entry.name;
    EXPECT_THAT(console.lines(), testing::Not(HasSubstr("Processing"))) << entry.name;
    EXPECT_EQ(job_report_text(), path + ": it is encrypted and needs a password.") << entry.name;
    EXPECT_THAT(calls(), IsEmpty()) << entry.name;
    EXPECT_THAT(calls("gv"), IsEmpty()) << entry.name;
  }
  {
    GivenPassword wrong("scope!");
    std::string path = run(reading_pdf[2], kUserLocked);
    EXPECT_EQ(console.lines(), "\n" + path +
                                   " is encrypted, and the password given does not open it. "
                                   "Nothing was converted.\n");
    EXPECT_THAT(calls(), IsEmpty());
  }
  GivenPassword given(kUserPassword);
  for (const Entry& entry : reading_pdf) {
    if (entry.name == std::string("view")) continue;
    run(entry, kUserLocked);
    ASSERT_EQ(calls().size(), 1u) << entry.name << console.lines();
    Call call = calls()[0];
    EXPECT_THAT(call, testing::Contains("password:-dPDFPassword=<666f6c696f>")) << entry.name;
    EXPECT_THAT(call, testing::Contains("mode:600")) << entry.name;
    call.erase(std::find(call.begin(), call.end(), "password:-dPDFPassword=<666f6c696f>"));
    EXPECT_THAT(testing::PrintToString(call) + console.lines(),
                testing::Not(testing::ContainsRegex(kUserPasswordAlone)))
        << entry.name;
    if (entry.name == std::string("pdftops")) {
      EXPECT_EQ(call[0], "pdf2ps") << "pdftops would show the password in its arguments";
      EXPECT_THAT(console.lines(), HasSubstr("pdftops takes a password only on its command line"));
    }
  }
  EXPECT_EQ(std::getenv("FOLIOSCOPE_PASSWORD_FILE"), nullptr) << "it goes with the job";
  EXPECT_THAT(work_folders(), IsEmpty());
  // An owner password alone: as any PDF, and the password given is not handed on.
  for (const Entry& entry : reading_pdf) {
    if (entry.name == std::string("view")) continue;
    run(entry, kOwnerLocked);
    ASSERT_EQ(calls().size(), 1u) << entry.name << console.lines();
    EXPECT_THAT(calls()[0], testing::Contains("password:")) << entry.name;
    if (entry.name == std::string("pdftops")) {
      EXPECT_EQ(calls()[0][0], "pdftops");
    }
  }

  // A merge hands the password on when an input needs it.
  doc("plain.pdf", kPdf);
  doc("locked.pdf", kUserLocked);
  set_pdfmerge_asker([](char* in, std::size_t in_size, char* out, std::size_t out_size, char* dir,
                        std::size_t dir_size) {
    return text_copy(in, in_size, "plain.pdf locked.pdf") &&
           text_copy(out, out_size, "merged.pdf") &&
           text_copy(dir, dir_size, std::getenv("MERGE_DIR"));
  });
  setenv("MERGE_DIR", folder.file("docs").c_str(), 1);
  forget_calls();
  do_pdfmerge();
  unsetenv("MERGE_DIR");
  set_pdfmerge_asker(nullptr);
  ASSERT_EQ(calls().size(), 1u) << console.lines();
  EXPECT_THAT(calls()[0], testing::Contains("password:-dPDFPassword=<666f6c696f>"));
}

// The look costs an ordinary PDF no tool; an encrypted one is opened by Ghostscript from its
// standard input and the password from descriptor 3, neither its name nor the password being
// an argument. Compressed, its copy is looked at, and goes with the refusal.
TEST_F(DocumentInputTest, OnlyAnEncryptedPdfIsOpenedToKnowAndNothingOfItIsAnArgument) {
  std::string gs = test_support::command_output("command -v gs");
  ASSERT_FALSE(gs.empty());
  gs.pop_back();
  install_stand_in("gs", "exec '" + gs + "' \"$@\"\n");
  for (const char* name : {"mpl.pdf", "cairo.pdf"}) {
    DocumentInput input;
    EXPECT_TRUE(input.take(doc(name, test_support::read_file(kCorpus + name)).c_str()));
  }
  EXPECT_THAT(calls("gs"), IsEmpty());
  std::string owner = doc("owner.pdf", kOwnerLocked);
  GivenPassword given(kUserPassword);
  DocumentInput input;
  EXPECT_TRUE(input.take(owner.c_str()));
  EXPECT_FALSE(input.needs_password());
  ASSERT_EQ(calls("gs").size(), 2u) << "with the password given, then without";
  for (const Call& call : calls("gs")) {
    EXPECT_THAT(call, testing::Contains("-f/dev/stdin"));
    EXPECT_THAT(testing::PrintToString(call), testing::Not(HasSubstr(owner)));
    EXPECT_THAT(testing::PrintToString(call),
                testing::Not(testing::ContainsRegex(kUserPasswordAlone)));
  }
  EXPECT_THAT(calls("gs")[0], testing::Contains("@/dev/fd/3"));
  EXPECT_THAT(calls("gs")[1], testing::Not(testing::Contains("@/dev/fd/3")));

  std::string gz = compressed_doc("user.pdf", kUserLocked, kCompressors[0]);
  DocumentInput compressed;
  EXPECT_TRUE(compressed.take(gz.c_str()));
  EXPECT_TRUE(compressed.needs_password());
  EXPECT_TRUE(compressed.compressed());
  set_document_password("");
  console.reset();
  EXPECT_FALSE(compressed.take(gz.c_str()));
  EXPECT_EQ(console.lines(),
            "\n" + gz + " is encrypted and needs a password. Nothing was converted.\n");
  EXPECT_THAT(work_folders(), IsEmpty());
}

}  // namespace
