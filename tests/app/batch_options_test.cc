// The reading of folioscope --batch's conversion verbs and their options: what is taken, what
// is refused before anything runs, and how a run of its own is given the same options.
#include "app/batch_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch_verbs.h"
#include "test_support.h"

namespace {

using testing::HasSubstr;

// The result of one parse, kept together so that a test can look at the verdict, the options and
// the message of the same call. On a refusal the tests look at problem; the options count for them
// only where the parse is expected to succeed.
struct Read {
  bool ok;
  BatchOptions options;
  std::string problem;
};

Read read(const std::vector<std::string>& args) {
  // A new Read for each call: options start from the defaults of BatchOptions, so nothing set by
  // one command line can show up in the next. The member ok has no initializer and holds no value
  // until the parse returns.
  Read r;
  r.ok = parse_batch_options(args, &r.options, &r.problem);
  return r;
}

TEST(BatchOptions, OptionsStandAnywhereBeforeTheEndOfOptions) {
  test_support::TempFolder dir;
  // Fields that a row leaves out of wanted keep their defaults, and the loop compares them too, so
  // a row also proves that its options set nothing else. The designated initializers must follow
  // the order in which BatchOptions declares its fields; moving a field there stops these rows
  // from compiling. One pair of numbers comes from one word: "--pages 2-5" gives first_page 2 and
  // last_page 5. For merge the first word becomes the output, so "all.pdf a.pdf b.pdf" leaves two
  // files.
  struct Case {
    std::vector<std::string> args;
    BatchOptions wanted;
  } cases[] = {
      {{"pdf", "a.ps"}, {.verb = "pdf", .files = {"a.ps"}}},
      {{"-q", "pdf", "a.ps", "-n"},
       {.verb = "pdf", .files = {"a.ps"}, .no_clobber = true, .quiet = true}},
      {{"pdf", "-", "-o", "-"}, {.verb = "pdf", .files = {"-"}, .output = "-"}},
      {{"pdf", "--output=x.pdf", "a.ps"}, {.verb = "pdf", .files = {"a.ps"}, .output = "x.pdf"}},
      {{"pdf", "-ox.pdf", "a.ps"}, {.verb = "pdf", .files = {"a.ps"}, .output = "x.pdf"}},
      {{"png", "-r", "300", "a.eps", "b.eps", "-O", dir.path()},
       {.verb = "png", .files = {"a.eps", "b.eps"}, .output_dir = dir.path(), .resolution = 300}},
      {{"tiff", "--resolution=72", "-j2", "a.eps"},
       {.verb = "tiff", .files = {"a.eps"}, .resolution = 72, .jobs = 2}},
      {{"ps", "--pages", "2-5", "a.pdf"},
       {.verb = "ps", .files = {"a.pdf"}, .first_page = 2, .last_page = 5}},
      {{"text", "--pages=3-3", "a.pdf"},
       {.verb = "text", .files = {"a.pdf"}, .first_page = 3, .last_page = 3}},
      {{"rewrite", "--gs-options", "-dPDFSETTINGS=/ebook -r 300", "a.pdf"},
       {.verb = "rewrite", .files = {"a.pdf"}, .gs_options = "-dPDFSETTINGS=/ebook -r 300"}},
      {{"pdf", "--gs-options=", "a.ps"}, {.verb = "pdf", .files = {"a.ps"}, .gs_options = ""}},
      {{"merge", "all.pdf", "a.pdf", "b.pdf"},
       {.verb = "merge", .files = {"a.pdf", "b.pdf"}, .output = "all.pdf"}},
      {{"merge", "-", "a.pdf"}, {.verb = "merge", .files = {"a.pdf"}, .output = "-"}},
      // After "--" every word is a file, one that begins with "-" too.
      {{"pdf", "--", "-n.ps", "--help"}, {.verb = "pdf", .files = {"-n.ps", "--help"}}},
      {{"-j", "3", "--", "eps", "a.ps"}, {.verb = "eps", .files = {"a.ps"}, .jobs = 3}},
  };
  for (const Case& c : cases) {
    std::string line = testing::PrintToString(c.args);
    Read r = read(c.args);
    // An assertion, since comparing the options of a refused line would only add misleading
    // failures; it ends the whole test at the first row that is refused.
    ASSERT_TRUE(r.ok) << line << ": " << r.problem;
    // The fields are compared one by one, so a field added to BatchOptions is checked only once it
    // has a line here.
    EXPECT_EQ(r.options.verb, c.wanted.verb) << line;
    EXPECT_EQ(r.options.files, c.wanted.files) << line;
    EXPECT_EQ(r.options.output, c.wanted.output) << line;
    EXPECT_EQ(r.options.output_dir, c.wanted.output_dir) << line;
    EXPECT_EQ(r.options.resolution, c.wanted.resolution) << line;
    EXPECT_EQ(r.options.first_page, c.wanted.first_page) << line;
    EXPECT_EQ(r.options.last_page, c.wanted.last_page) << line;
    EXPECT_EQ(r.options.gs_options, c.wanted.gs_options) << line;
    EXPECT_EQ(r.options.no_clobber, c.wanted.no_clobber) << line;
    EXPECT_EQ(r.options.quiet, c.wanted.quiet) << line;
    EXPECT_EQ(r.options.jobs, c.wanted.jobs) << line;
  }
  // The flags help and version are not in the comparison above. Here one stands after the file and
  // the other before the verb, and only the flag is looked at, not whether the parse succeeded.
  EXPECT_TRUE(read({"pdf", "a.ps", "--help"}).options.help);
  EXPECT_TRUE(read({"--version", "pdf"}).options.version);
}

// POSIXLY_CORRECT makes getopt stop at the first word that is no option; the options after
// the files must still be options.
TEST(BatchOptions, OptionsAfterTheFilesHoldWhatEverTheEnvironmentSays) {
  setenv("POSIXLY_CORRECT", "1", 1);
  Read r = read({"pdf", "a.ps", "-q"});
  // Unset before the assertion, which returns from the test when it fails: the variable belongs to
  // the whole process and would otherwise reach the tests that run after this one.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_TRUE(r.ok) << r.problem;
  // Had the reading stopped at a.ps, "-q" would have become a second file and quiet would have
  // stayed false.
  EXPECT_TRUE(r.options.quiet);
  EXPECT_EQ(r.options.files, std::vector<std::string>{"a.ps"});
}

TEST(BatchOptions, UnknownOptionsAndBadValuesAreRefused) {
  test_support::TempFolder dir;
  // The two ways -O can fail need different paths: "plain" exists but is a regular file, while
  // "none" is never created.
  test_support::write_file(dir.file("plain"), "");
  struct Case {
    std::vector<std::string> args;
    // A part of the message is enough, as it is matched as a substring. The rows also fix how an
    // option is named: as it was typed, "-r" or "--resolution", and in a cluster such as "-nqx"
    // just the letter that is unknown, "-x". Several values lie one step outside their range: 0
    // and 10001 for a resolution of 1 to 10000, and 512 bytes where 511 are allowed.
    std::string problem;
  } cases[] = {
      {{"pdf"}, "pdf takes one FILE or more"},
      {{"pdf", "--frobnicate", "a.ps"}, "unknown option \"--frobnicate\""},
      {{"pdf", "-x", "a.ps"}, "unknown option \"-x\""},
      {{"pdf", "-nqx", "a.ps"}, "unknown option \"-x\""},
      {{"pdf", "--quiet=yes", "a.ps"}, "--quiet takes no value"},
      {{"pdf", "a.ps", "-o"}, "-o needs a value"},
      {{"pdf", "a.ps", "--pages"}, "--pages needs a value"},
      {{"png", "-r", "abc", "a.eps"},
       "-r needs a resolution from 1 to 10000 dots per inch, not \"abc\""},
      {{"png", "--resolution=0", "a.eps"}, "--resolution needs a resolution from 1 to 10000"},
      {{"png", "-r10001", "a.eps"}, "-r needs a resolution from 1 to 10000"},
      {{"png", "-r", "72dpi", "a.eps"}, "not \"72dpi\""},
      {{"ps", "--pages", "5-2", "a.pdf"}, "--pages needs FIRST-LAST"},
      {{"ps", "--pages", "0-2", "a.pdf"}, "--pages needs FIRST-LAST"},
      {{"ps", "--pages", "3", "a.pdf"}, "not \"3\""},
      {{"ps", "--pages=2-", "a.pdf"}, "not \"2-\""},
      {{"pdf", "-j", "0", "a.ps", "b.ps"}, "-j needs a number of jobs, 1 or more, not \"0\""},
      {{"pdf", "--jobs=-2", "a.ps"}, "--jobs needs a number of jobs"},
      {{"pdf", "--gs-options", std::string(512, 'x'), "a.ps"},
       "--gs-options is too long (512 bytes, at most 511)"},
      {{"pdf", "-r", "300", "a.ps"}, "-r is for tiff, png, pnm and pict, not for pdf"},
      {{"eps", "--pages", "1-2", "a.ps"}, "--pages is for pdf, ps, text, rewrite and merge"},
      {{"tiff", "--gs-options", "-q", "a.eps"}, "--gs-options is for pdf, ps, rewrite and merge"},
      {{"pdf", "-o", "x.pdf", "a.ps", "b.ps"}, "-o names the output of one input"},
      {{"pdf", "-o", "x.pdf", "-O", dir.path(), "a.ps"}, "-o and -O exclude each other"},
      {{"pdf", "-O", dir.file("none"), "a.ps"}, "-O needs an existing folder;"},
      {{"pdf", "-O", dir.file("plain"), "a.ps"}, "is not a folder"},
      {{"pdf", "-"}, "standard input has no name to name the output after: give -o FILE"},
      {{"pdf", "-", "a.ps"}, "standard input (-) can only be the one input"},
      {{"pdf", ""}, "an empty file name"},
      {{"merge", "all.pdf"}, "merge takes OUTPUT and one FILE or more"},
      {{"merge", "all.pdf", "-"}, "merge reads files, not standard input (-)"},
      {{"merge", "-o", "all.pdf", "a.pdf", "b.pdf"}, "merge names its OUTPUT before its files"},
      {{"-q"}, "no verb given"},
      {{"convert", "a.ps"}, "unknown verb \"convert\""},
  };
  for (const Case& c : cases) {
    Read r = read(c.args);
    // Not an assertion, so one row that is wrongly accepted does not hide the results of the rows
    // after it.
    EXPECT_FALSE(r.ok) << testing::PrintToString(c.args);
    EXPECT_THAT(r.problem, HasSubstr(c.problem)) << testing::PrintToString(c.args);
  }
}

// Which reading a command line gets: the conversion verbs', or folioscope-send's.
TEST(BatchOptions, TheVerbChoosesTheReading) {
  struct Case {
    std::vector<std::string> args;
    // True for the conversion verbs, false for folioscope-send. The choice needs no valid command
    // line: "pdf" alone is true although its parse fails, and an empty line is false. In "-n epsf
    // pdf" the word epsf decides; if -n took it as a value, pdf would be the verb and the answer
    // true.
    bool conversion;
  } cases[] = {
      {{"pdf", "a.ps"}, true},
      {{"-q", "-o", "x.pdf", "pdf", "a.ps"}, true},
      {{"-o", "conv", "pdf", "a.ps"}, true},  // conv is -o's value
      {{"--pages", "1-2", "ps", "a.pdf"}, true},
      {{"--", "merge", "x.pdf", "a.pdf"}, true},
      {{"pdf"}, true},  // a usage error of the conversion verbs
      {{"conv", "a.ps"}, false},
      {{"--timeout", "5", "cdoc", "a.ps", "b.pdf"}, false},
      {{"-n", "epsf", "pdf"}, false},
      {{"nosuch"}, false},
      {{"--help"}, false},
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_conversion_verb(c.args), c.conversion) << testing::PrintToString(c.args);
}

// A run of its own for one file of many reads exactly the options of the whole call.
TEST(BatchOptions, EachFileOfManyGetsTheSameOptions) {
  test_support::TempFolder dir;
  // The "--" makes "-weird.eps" a file. The arguments built for that file alone must keep it one,
  // or its run would read the name as options.
  Read whole = read(
      {"png", "-q", "-n", "-r", "96", "-O", dir.path(), "-j", "4", "--", "a.eps", "-weird.eps"});
  ASSERT_TRUE(whole.ok) << whole.problem;
  for (const std::string& file : whole.options.files) {
    // A round trip from options to arguments and back: an option that batch_arguments_for dropped
    // would come back as its default and fail below.
    Read one = read(batch_arguments_for(whole.options, file));
    ASSERT_TRUE(one.ok) << one.problem;
    EXPECT_EQ(one.options.verb, "png");
    EXPECT_EQ(one.options.files, std::vector<std::string>{file});
    EXPECT_EQ(one.options.output_dir, dir.path());
    EXPECT_EQ(one.options.resolution, 96);
    EXPECT_TRUE(one.options.quiet);
    EXPECT_TRUE(one.options.no_clobber);
    // The call's "-j 4" must not be handed on. 0 can only mean that no number was given, since "-j
    // 0" is refused.
    EXPECT_EQ(one.options.jobs, 0) << "each is one job";
  }
  // A second call is needed because png takes neither --pages nor --gs-options.
  Read pages = read({"ps", "--pages", "2-3", "--gs-options", "-dNOCACHE", "a.pdf", "b.pdf"});
  ASSERT_TRUE(pages.ok) << pages.problem;
  Read one = read(batch_arguments_for(pages.options, "b.pdf"));
  ASSERT_TRUE(one.ok) << one.problem;
  EXPECT_EQ(one.options.first_page, 2);
  EXPECT_EQ(one.options.last_page, 3);
  EXPECT_EQ(one.options.gs_options, "-dNOCACHE");
}

// Only a dot inside the last path component, and not at its start, begins an extension, and only
// the last one is replaced: "x.tar.ps" becomes "x.tar.pdf". When the result would be the input
// itself, "-rewritten" goes before the extension. So "/a/report.pdf" to ".pdf" gives
// "/a/report-rewritten.pdf", also when the folder given is "/a", but in "/b" it stays
// "report.pdf".
TEST(BatchOptions, AnOutputIsNamedAfterItsInputBesideItOrInTheFolderGiven) {
  struct Case {
    const char* input;
    // Empty means beside the input. The folder "/" must not lead to a doubled slash.
    const char* folder;
    const char* extension;
    const char* output;
  } cases[] = {
      {"/a/report.ps", "", ".pdf", "/a/report.pdf"},
      {"/a.b/report", "", ".pdf", "/a.b/report.pdf"},  // a folder's dot is no extension
      {"/a/.profile", "", ".pdf", "/a/.profile.pdf"},
      {"/a/x.tar.ps", "", ".pdf", "/a/x.tar.pdf"},
      {"/report.ps", "", ".txt", "/report.txt"},
      {"/a/report.pdf", "", ".pdf", "/a/report-rewritten.pdf"},
      {"/a/fig.eps", "", ".eps", "/a/fig-rewritten.eps"},
      {"/a/report.ps", "/out", ".pdf", "/out/report.pdf"},
      {"/a/report.pdf", "/a", ".pdf", "/a/report-rewritten.pdf"},
      {"/a/report.pdf", "/b", ".pdf", "/b/report.pdf"},
      {"/a/report.ps", "/", ".pdf", "/report.pdf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(output_named_after(c.input, c.folder, c.extension), c.output) << c.input;
}

}  // namespace
