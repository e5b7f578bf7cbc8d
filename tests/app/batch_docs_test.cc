// What the help, the manual pages and the bash completion tell of folioscope --batch: every
// verb and option, each with an example, and every number an error can carry, in the words
// the programs print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/batch_verbs.h"
#include "platform/events/event.h"
#include "test_support.h"

namespace {

using testing::HasSubstr;

// Ends in a slash, as the next constant does, so that a program or page name can be appended
// directly.
const std::string kBin = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/";
const std::string kDesktop = std::string(FOLIOSCOPE_SOURCE_DIR) + "/resources/desktop/";

// Each option of the conversion verbs, as --help and the manual name it.
const char* const kOptions[] = {
    "-o", "--output",     "-O", "--output-dir", "-r", "--resolution", "--pages", "--gs-options",
    "-n", "--no-clobber", "-q", "--quiet",      "-j", "--jobs"};

// Roff writes each - of an option as \-.
std::string in_roff(const std::string& text) {
  // Manual pages are searched as raw source, so "--pages" has to be looked for as "\-\-pages".
  std::string r;
  for (char c : text) r += c == '-' ? std::string("\\-") : std::string(1, c);
  return r;
}

// Makes one shell word of a path that may hold spaces. A single quote inside the word is not
// escaped and would end it early.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

TEST(BatchDocs, TheHelpAndTheManualNameEveryVerbAndOptionWithAnExample) {
  std::string help = test_support::command_output(quoted(kBin + "folioscope") + " --help");
  std::string manual = test_support::read_file(kDesktop + "folioscope.1");
  for (const ConversionVerb& v : conversion_verbs()) {
    SCOPED_TRACE(v.name);
    // The leading line feed and two spaces tie the match to the verb's own line in the list, so a
    // mention in running text does not count.
    EXPECT_THAT(help, HasSubstr("\n  " + std::string(v.name) + " " + v.arguments + " "));
    EXPECT_THAT(help, HasSubstr(std::string("\n        ") + v.example + "\n"));
    EXPECT_THAT(manual, HasSubstr("\n.BI " + std::string(v.name) + " \""));
    // The manual's entry has an example of the verb's own.
    std::size_t entry = manual.find("\n.BI " + std::string(v.name) + " \"");
    // A missing entry needs no check of its own: a search that starts at npos finds nothing, and
    // the assertion below stops the test before the offset is used.
    std::size_t example = manual.find("\n.nf\nfolioscope \\-\\-batch ", entry);
    ASSERT_NE(example, std::string::npos);
    // 26 is the length of the text just searched for, from its line feed to the space after
    // "batch", so the comparison starts at the example's verb. The space after the name makes
    // "pdf" fail against an example of "pdfp", and an example belonging to a later entry fails
    // too.
    EXPECT_EQ(
        manual.compare(example + 26, std::string(v.name).size() + 1, std::string(v.name) + " "), 0);
  }
  for (const char* option : kOptions) {
    SCOPED_TRACE(option);
    // A long option stands either after its short form ("-o, --output ") or after four spaces that
    // fill that column. A short one must open its line and be followed by a long form.
    std::string listed = option[1] == '-' ? "\n  (-[a-zA-Z], |    )" + std::string(option) + " "
                                          : "\n  " + std::string(option) + ", --";
    EXPECT_TRUE(std::regex_search(help, std::regex(listed)));
    // Each backslash from in_roff is doubled to be literal in the pattern, so "-o" is searched for
    // as "\\-o". The closing \b keeps that from matching the start of "\-\-output".
    EXPECT_TRUE(std::regex_search(
        manual,
        std::regex("\n\\.B[IR]? [^\n]*" +
                   std::regex_replace(in_roff(option), std::regex("\\\\"), "\\\\") + "\\b")));
  }
  EXPECT_THAT(manual, HasSubstr(".SH EXAMPLES\n"));
}

// The manual's entry that begins at (or holds) at has an example (.nf) before the next one.
bool example_in_entry(const std::string& manual, std::size_t at) {
  if (at == std::string::npos) return false;
  // The search starts one past at because at may itself be the line feed of a ".TP" line, which
  // would otherwise be found as the next entry. For the last entry next is npos, the largest
  // value, so an example anywhere after at counts.
  std::size_t next = manual.find("\n.TP\n", at + 1);
  std::size_t example = manual.find("\n.nf\n", at);
  return example != std::string::npos && example < next;
}

bool entry_has_example(const std::string& manual, const std::string& head) {
  return example_in_entry(manual, manual.find("\n.TP\n" + head));
}

TEST(BatchDocs, FolioscopeSendShowsAnExampleOfEachVerbAndOption) {
  std::string help = test_support::command_output(quoted(kBin + "folioscope-send") + " --help");
  std::string manual = test_support::read_file(kDesktop + "folioscope-send.1");
  for (const char* verb : {"odoc", "conv", "epsf", "etif", "epic", "pdfp", "cdoc", "dscs", "exec",
                           "quit", "oapp", "pdoc", "done", "raw"}) {
    SCOPED_TRACE(verb);
    // The verb has to follow the program name on an indented example line, with only "--timeout 2"
    // allowed between them. The closing set accepts arguments, a further shell command or the
    // line's end.
    EXPECT_TRUE(
        std::regex_search(help, std::regex("\n        [^\n]*folioscope-send (--timeout 2 )?" +
                                           std::string(verb) + "[ ;\n]")));
    // A verb that takes arguments has a .BI head, one without has its name alone on a .B line;
    // either form will do.
    EXPECT_TRUE(entry_has_example(manual, ".BI " + std::string(verb) + " ") ||
                entry_has_example(manual, ".B " + std::string(verb) + "\n"));
  }
  for (const char* option : {"--timeout", "--wait", "--no-clobber", "--help", "--version"}) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(std::regex_search(
        help, std::regex("\n        [^\n]*folioscope-send " + std::string(option) + "[ \\n]")));
    // Looking from the OPTIONS heading on passes over earlier mentions of the option. If the
    // heading or the option is missing, npos reaches example_in_entry, which answers false.
    EXPECT_TRUE(
        example_in_entry(manual, manual.find(in_roff(option), manual.find("\n.SH OPTIONS\n"))));
  }
  std::string desktop = test_support::read_file(kDesktop + "folioscope.1");
  for (const char* head : {".B \\-\\-echo\\-console\n", ".BR \\-h \", \" \\-\\-help\n",
                           ".BR \\-v \", \" \\-\\-version\n", ".B \\-\\-batch\n"})
    EXPECT_TRUE(entry_has_example(desktop, head)) << head;
}

// What bash offers after the words typed so far (the last one being completed).
std::set<std::string> completions(const std::string& folder,
                                  const std::vector<std::string>& words) {
  std::string array;
  // Quoting keeps an empty last word as an array element, which stands for the cursor after a
  // space. The list must hold at least one word, since COMP_CWORD is its size less one.
  for (const std::string& w : words) array += quoted(w) + " ";
  // Bash's own compopt fails when no completion is in progress, so a function that does nothing
  // takes its place while _folioscope is called directly.
  std::string script = "compopt() { :; }; source " + quoted(kDesktop + "folioscope.bash") +
                       "; COMP_WORDS=(" + array +
                       "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                       "; _folioscope; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The script goes inside single quotes of an outer shell, so each quote in it becomes '\'':
  // close, a literal quote, reopen.
  std::string escaped;
  for (char c : script) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  std::string out =
      test_support::command_output("cd " + quoted(folder) + " && bash --norc -c '" + escaped + "'");
  std::set<std::string> offered;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    // With nothing offered, printf still prints one empty line; skipping it gives an empty set.
    if (end > start) offered.insert(out.substr(start, end - start));
    start = end + 1;
  }
  return offered;
}

TEST(BatchDocs, TheCompletionOffersTheVerbsTheOptionsThenWhatEachTakes) {
  test_support::TempFolder work;
  test_support::write_file(work.file("a.ps"), "%!PS\n");
  test_support::write_file(work.file("b.pdf"), "%PDF\n");
  // A folder beside the two files shows whether a case offers folders only, as after -O, or files
  // as well.
  std::filesystem::create_directory(work.file("art"));
  using Set = std::set<std::string>;
  struct Case {
    std::vector<std::string> words;
    Set offered;
  } cases[] = {
      {{"folioscope", "--b"}, Set{"--batch"}},
      {{"folioscope", "a"}, Set{"a.ps", "art"}},
      {{"folioscope", "--batch", "p"}, Set{"pdf", "ps", "png", "pnm", "pict", "pdfp", "pdoc"}},
      {{"folioscope", "--batch", "-q", "r"}, Set{"rewrite", "raw"}},
      {{"folioscope", "--batch", "-o", "x.pdf", "m"}, Set{"merge"}},
      {{"folioscope", "--batch", "--o"}, Set{"--output", "--output-dir"}},
      {{"folioscope", "--batch", "pdf", "--p"}, Set{"--pages"}},
      {{"folioscope", "--batch", "--t"}, Set{"--timeout"}},
      {{"folioscope", "--batch", "pdf", "--t"}, Set{}},  // for the scripting verbs only
      {{"folioscope", "--batch", "pdf", "a"}, Set{"a.ps", "art"}},
      {{"folioscope", "--batch", "png", "-r", ""}, Set{}},
      {{"folioscope", "--batch", "pdf", "-O", ""}, Set{"art"}},
      {{"folioscope", "--batch", "pdf", "--output-dir", "=", ""}, Set{"art"}},
      {{"folioscope", "--batch", "ps", "-o", "b"}, Set{"b.pdf"}},
      {{"folioscope", "--batch", "conv", "a"}, Set{"a.ps", "art"}},
      {{"folioscope", "--batch", "quit", ""}, Set{}},
  };
  // Sets are compared whole, so an extra offer fails as a missing one does. The case with "=" as a
  // word of its own follows bash, which splits "--output-dir=" there.
  for (const Case& c : cases)
    EXPECT_EQ(completions(work.path(), c.words), c.offered) << testing::PrintToString(c.words);
  Set all = completions(work.path(), {"folioscope", "--batch", ""});
  for (const ConversionVerb& v : conversion_verbs()) EXPECT_TRUE(all.contains(v.name)) << v.name;
  Set options = completions(work.path(), {"folioscope", "--batch", "pdf", "-"});
  for (const char* option : kOptions) EXPECT_TRUE(options.contains(option)) << option;
}

// Every number a reply can carry has its words, printed beside it and explained in both
// manual pages and in folioscope-send's help.
TEST(BatchDocs, EveryErrorNumberIsExplainedInTheWordsThatArePrinted) {
  const int codes[] = {platform::kFileNotFound,       platform::kFolderNotFound,
                       platform::kUserCanceled,       platform::kCoercionFailed,
                       platform::kDescriptorNotFound, platform::kCorruptData,
                       platform::kEventNotHandled,    platform::kIllegalIndex,
                       platform::kEventFailed,        platform::kPrivilegeError};
  std::string send_help =
      test_support::command_output(quoted(kBin + "folioscope-send") + " --help");
  // The help may wrap an explanation over several lines; with each run of white space made one
  // space, the phrase is found wherever it breaks.
  std::string send_help_joined = std::regex_replace(send_help, std::regex("\\s+"), " ");
  for (const char* page : {"folioscope.1", "folioscope-send.1"}) {
    std::string manual = test_support::read_file(kDesktop + page);
    ASSERT_THAT(manual, HasSubstr("\n.SH ERROR NUMBERS\n")) << page;
    for (int code : codes) {
      std::string words = platform::result_words(code);
      EXPECT_FALSE(words.empty()) << code;
      // The codes are negative, so the sign is written in roff and the digits come from -code:
      // -10000 is looked for as "\-10000". The words must start on the line right after.
      EXPECT_THAT(manual, HasSubstr("\n.TP\n.B \\-" + std::to_string(-code) + "\n" + words))
          << page << " " << code;
    }
  }
  for (int code : codes) {
    std::string words = platform::result_words(code);
    // The help needs only the part before a colon; words without one are taken whole, as find then
    // gives npos.
    std::string shown = words.substr(0, words.find(':'));
    EXPECT_THAT(send_help_joined, HasSubstr(std::to_string(code) + " " + shown)) << code;
  }
  // Success and a number without words give an empty string, not null, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(platform::result_words(0), "");
  EXPECT_STREQ(platform::result_words(-1), "");
}

}  // namespace
