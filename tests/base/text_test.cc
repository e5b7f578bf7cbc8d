/*
 * Pins down the helpers that build shell command lines, take them apart again, and derive or match
 * file names. The quoting and splitting tests use the real shell as their reference: text goes
 * through it, and what comes back is compared byte for byte. The others run tables or small
 * buffers chosen so that text just fits or just fails to. A result too long for its buffer is
 * refused with false, not shortened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "console/tool_commands.h"
#include "test_support.h"

namespace {

// Inside double quotes the shell still acts on these four characters, so they need a backslash.
// Quotes, globs and separators are literal there and must pass unchanged, which makes the result
// valid only between double quotes.
TEST(ShellQuote, EscapesExactlyTheFourCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain name.ps", "plain name.ps"},
      {"$HOME", "\\$HOME"},
      {"a`b`", "a\\`b\\`"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"it's * ? ~ & ;", "it's * ? ~ & ;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_quote(c.in), c.out) << c.in;
}

TEST(ShellQuote, TheShellGetsTheTextBack) {
  // The final newline matters: a command substitution would strip it, so the output goes to a
  // file, and printf '%s' adds none of its own.
  const std::string nasty = "a b$c`d\"e\\f'g*h\n";
  test_support::TempFolder dir;
  std::string out = dir.file("out");
  std::string command =
      "printf '%s' \"" + shell_quote(nasty.c_str()) + "\" > \"" + shell_quote(out.c_str()) + "\"";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(test_support::read_file(out), nasty);
}

// Each command split without the shell gives the words the shell gives, and the one file
// of standard error; everything the shell would read otherwise is left to it.
TEST(SplitPlainCommand, TakesWhatTheShellTakesLiterallyAndNothingElse) {
  test_support::TempFolder dir;
  const char* plain[] = {
      "gs.script ps2pdf 42 \"/r/worksheet\" \"/a b/out.pdf\" \"/a b/in.ps\" \"\"",
      "gs.script ps2eps 42 \"/r/tmp.bbox\" \"/x/\\$HOME\\`q\\\"\\\\n.ps\" 2>\"/r/worksheet\"",
      "gs -q -sOutputFile=p%d.png -r72 a,b:c+d@e_f.pdf",
      "printf 'it''s' \"a\\zb\" x\"y\"'z'",
      "  gs.script   pdf2dsc 7  \t\"a\" 2> \"err file\"  ",
  };
  for (const char* command : plain) {
    std::vector<std::string> argv;
    std::string error_file;
    ASSERT_TRUE(split_plain_command(command, &argv, &error_file)) << command;
    // The shell's words, one per line of od's view of NUL-separated output.
    std::string out = dir.file("words");
    // "set --" turns the words into positional parameters without running the command. printf
    // repeats its format for each one, so a NUL ends every word, even an empty one.
    std::string probe =
        std::string("set -- ") + command + "\nprintf '%s\\0' \"$@\" > '" + out + "'";
    // The redirection is cut out up to the newline, so the probe never opens the error file. This
    // works only while the redirection comes last in the command.
    std::size_t redirect = probe.find(" 2>");
    if (redirect != std::string::npos) probe.erase(redirect, probe.find('\n') - redirect);
    ASSERT_EQ(system(("sh -c '" +
                      [&] {
                        std::string q;
                        // The probe is itself passed in single quotes, so each one inside it
                        // closes the quoting, adds an escaped quote and reopens it.
                        for (char c : probe)
                          q += c == '\'' ? std::string("'\\''") : std::string(1, c);
                        return q;
                      }() +
                      "'")
                         .c_str()),
              0)
        << command;
    std::string expected, shell = test_support::read_file(out);
    for (const std::string& w : argv) expected += w + '\0';
    EXPECT_EQ(expected, shell) << command;
  }
  std::vector<std::string> argv;
  std::string error_file;
  // The probe dropped the redirection, so the error file's name, here with a blank and quotes, is
  // checked separately.
  ASSERT_TRUE(split_plain_command(plain[4], &argv, &error_file));
  EXPECT_EQ(error_file, "err file");
  // Refusal means leaving the command to the shell, so it may be cautious: "a#b" is literal to the
  // shell too, and "2>a b" is valid there, yet both are refused.
  const char* shell_only[] = {
      "",
      "   ",
      "gs $HOME",
      "gs \"$HOME\"",
      "gs `id`",
      "gs a;b",
      "gs a && b",
      "gs a | b",
      "gs > out",
      "gs 2>&1",
      "gs 2>a b",
      "gs *.ps",
      "gs ~/a",
      "gs a#b",
      "X=1 gs",
      "gs \"unclosed",
      "gs 'unclosed",
      "gs a\\ b",
      "gs \"a\nb\"",
      "gs (a)",
      "gs {a}",
      "gs 2>",
  };
  for (const char* command : shell_only)
    EXPECT_FALSE(split_plain_command(command, &argv, &error_file)) << command;
}

TEST(ComposeCommand, RefusesWhatDoesNotFit) {
  test_support::RecordingSink console;
  // "gs 0123456789" takes 14 bytes with its NUL; the longer command has 16 characters and needs
  // 17, one too many.
  char buffer[16];
  EXPECT_TRUE(compose_command(buffer, sizeof buffer, "gs %s", "0123456789"));
  EXPECT_STREQ(buffer, "gs 0123456789");
  EXPECT_FALSE(compose_command(buffer, sizeof buffer, "gs %s", "0123456789abc"));
  EXPECT_STREQ(buffer, "");
  EXPECT_NE(console.lines().find("too long"), std::string::npos);
}

TEST(OutputName, CutsAtTheLastDotAnywhere) {
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } cases[] = {
      {"/x/report.ps", ".pdf", "/x/report.pdf"},
      {"/x/y.d/report", ".pdf", "/x/y.pdf"},
      {"/x/report", ".pdf", "/x/report.pdf"},
      {"/x/a.b.eps", ".pdf", "/x/a.b.pdf"},
      // A compressed document is named after what it holds.
      {"/x/man.ps.gz", ".pdf", "/x/man.pdf"},
      {"/x/FIG.EPS.BZ2", ".pdf", "/x/FIG.pdf"},
      {"/x/doc.pdf.xz", ".ps", "/x/doc.ps"},
      {"/x/notes.gz", ".pdf", "/x/notes.pdf"},
      {"/x/a.gz.gz", ".pdf", "/x/a.pdf"},
  };
  for (const auto& c : cases) {
    char out[512];
    ASSERT_TRUE(derive_output_name(out, c.in, c.ext));
    EXPECT_STREQ(out, c.out);
  }
  // "/x/abc.pdf" needs 11 bytes with its NUL.
  char small[8];
  EXPECT_FALSE(derive_output_name(small, "/x/abc.ps", ".pdf"));
  EXPECT_STREQ(small, "");
}

TEST(FixedText, CopyAndFormatRefuseRatherThanCut) {
  // "abc" and its NUL fill the buffer exactly; "abcd" needs 5 bytes.
  char buf[4];
  EXPECT_TRUE(text_copy(buf, "abc"));
  EXPECT_FALSE(text_copy(buf, "abcd"));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(text_format(buf, sizeof buf, "%d", 12345));
}

TEST(HasExtension, IgnoresCaseAndNeedsTheWholeExtension) {
  EXPECT_EQ(has_extension("a.EPSF", ".epsf"), 1);
  EXPECT_EQ(has_extension("x.Eps", ".eps"), 1);
  // The name is shorter than the extension, so there is no tail to compare.
  EXPECT_EQ(has_extension("ps", ".ps"), 0);
  EXPECT_EQ(has_extension("a.eps.pdf", ".eps"), 0);
  EXPECT_EQ(has_extension("anything", ""), 1);
  // A compressed document's name is also the name of what it holds.
  EXPECT_EQ(has_extension("man.ps.gz", ".ps"), 1);
  EXPECT_EQ(has_extension("man.ps.gz", ".gz"), 1);
  EXPECT_EQ(has_extension("FIG.EPS.XZ", ".eps"), 1);
  EXPECT_EQ(has_extension("doc.pdf.bz2", ".pdf"), 1);
  // ".zip" is not among the compression endings looked through, unlike ".bz2" above.
  EXPECT_EQ(has_extension("doc.pdf.zip", ".pdf"), 0);
  EXPECT_EQ(has_extension(".gz", ""), 1);
}

}  // namespace
