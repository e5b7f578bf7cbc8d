#include <string>

#include <gtest/gtest.h>

#include "base/fixed_text.h"
#include "console/tool_commands.h"
#include "test_support.h"

namespace {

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
  const std::string nasty = "a b$c`d\"e\\f'g*h\n";
  test_support::TempFolder dir;
  std::string out = dir.file("out");
  std::string command = "printf '%s' \"" + shell_quote(nasty.c_str()) + "\" > \"" +
                        shell_quote(out.c_str()) + "\"";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(test_support::read_file(out), nasty);
}

TEST(ComposeCommand, RefusesWhatDoesNotFit) {
  test_support::RecordingSink console;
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
  };
  for (const auto& c : cases) {
    char out[512];
    ASSERT_TRUE(derive_output_name(out, c.in, c.ext));
    EXPECT_STREQ(out, c.out);
  }
  char small[8];
  EXPECT_FALSE(derive_output_name(small, "/x/abc.ps", ".pdf"));
  EXPECT_STREQ(small, "");
}

TEST(FixedText, CopyAndAppendRefuseRatherThanCut) {
  char buf[4];
  EXPECT_TRUE(text_copy(buf, "abc"));
  EXPECT_FALSE(text_copy(buf, "abcd"));
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(text_copy(buf, "ab"));
  EXPECT_TRUE(text_append(buf, sizeof buf, "c"));
  EXPECT_FALSE(text_append(buf, sizeof buf, "d"));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(text_format(buf, sizeof buf, "%d", 12345));
}

TEST(HasExtension, IgnoresCaseAndNeedsTheWholeExtension) {
  EXPECT_EQ(has_extension("a.EPSF", ".epsf"), 1);
  EXPECT_EQ(has_extension("x.Eps", ".eps"), 1);
  EXPECT_EQ(has_extension("ps", ".ps"), 0);
  EXPECT_EQ(has_extension("a.eps.pdf", ".eps"), 0);
  EXPECT_EQ(has_extension("anything", ""), 1);
}

}  // namespace
