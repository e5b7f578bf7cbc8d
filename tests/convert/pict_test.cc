// PICT images and the PICT preview: the three routes against recording stand-ins for
// gs.script and convert, the preview in AppleDouble companions built from real Mac resource
// files (read back by an independent reader of the published format), damaged and
// unwritable companions, and the real tools for the pictures themselves.
#include "convert/pict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "../platform/companion_samples.h"
#include "base/state.h"
#include "convert/ps2pdf.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/apple_double.h"
#include "platform/resource_file.h"
#include "prefs/pref_keys.h"

namespace {

namespace fs = std::filesystem;
using companions::Bytes;
using companions::Part;
using platform::Resource;
using platform::ResourceFile;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A four-character code packed into 32 bits with the first character in the highest byte; listed()
// unpacks it in that order.
constexpr platform::ResourceType kPict = platform::resource_type("PICT");

// A box of 100 x 50 points: 200 x 100 pixels at 144 dpi.
const char kEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n"
    "10 20 50 50 rectfill\nshowpage\n%%EOF\n";

// What the convert stand-in writes: the 512-byte header, then a picture's start and end.
const std::string kPicture(
    "\x02\x00\x00\x00\x00\x00\x00\x64\x00\xc8\x00\x11\x02\xff\x0c\x00"
    "PICTURE\x00\xff",
    25);
// 537 bytes in all, 512 zeros and the 25 of kPicture. The two constants stay apart because a PICT
// file on disk is compared with this one, while the resource in a companion must equal kPicture
// alone.
const std::string kPictFile = std::string(512, '\0') + kPicture;

// Finder information of an EPS file: 'EPSF' / 'MPS ', the rest zero.
Bytes finder_info() {
  // The type fills bytes 0 to 3 and the creator bytes 4 to 7. The length of 32 matters to the
  // tests that compute offsets past this entry or expect "entry 9 32" in a listing.
  Bytes info(32, 0);
  std::string codes = "EPSFMPS ";
  std::copy(codes.begin(), codes.end(), info.begin());
  return info;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The file comes in by redirection, so its name is not part of the output and two sums differ only
// if the contents do. The path sits between single quotes, so it must not contain one.
std::string checksum(const std::string& path) {
  return output_of("sha256sum < '" + path + "' 2>&1");
}

// An independent reader of the published AppleDouble and resource-file layouts: every entry
// (ID, length), and every resource of entry 2 (type, ID, name or -, attributes, data in hex).
const char kReader[] = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
magic, version = struct.unpack('>II', b[:8])
assert magic == 0x00051607 and version == 0x00020000, 'not AppleDouble 2'
for i in range(struct.unpack('>H', b[24:26])[0]):
    eid, off, ln = struct.unpack('>III', b[26 + 12 * i:38 + 12 * i])
    d = b[off:off + ln]
    assert len(d) == ln, 'entry past the end'
    print('entry', eid, ln)
    if eid != 2 or not ln:
        continue
    doff, moff, dlen, mlen = struct.unpack('>IIII', d[:16])
    assert d[moff:moff + 16] == d[:16], 'map header differs'
    m = d[moff:moff + mlen]
    tl, nl = struct.unpack('>HH', m[24:28])
    for t in range((struct.unpack('>H', m[tl:tl + 2])[0] + 1) & 0xFFFF):
        code, count, ref = struct.unpack('>4sHH', m[tl + 2 + 8 * t:tl + 10 + 8 * t])
        for r in range(count + 1):
            rid, noff, word = struct.unpack('>hHI', m[tl + ref + 12 * r:tl + ref + 8 + 12 * r])
            at = doff + (word & 0xFFFFFF)
            size = struct.unpack('>I', d[at:at + 4])[0]
            name = '-' if noff == 0xFFFF else m[nl + noff + 1:nl + noff + 1 + m[nl + noff]].decode('latin-1')
            print('rsrc', code.decode('latin-1'), rid, name, '%02x' % (word >> 24), d[at + 4:at + 4 + size].hex())
)";

// Two lower-case digits a byte, high half first, so 0x2F gives "2f". This has to match Python's
// bytes.hex(), because listed() is compared with the text the script prints.
std::string hex(const Bytes& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The independent reader's listing of a resource, and of a list of them.
std::string listed(const Resource& r) {
  // From the high byte down: 0x50494354 gives 50, 49, 43, 54, which is "PICT". The cast to char
  // keeps the low eight bits of each shifted value.
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) code += char(r.type >> shift);
  // Room for two hex digits and the closing NUL. The format is the same as the script's '%02x', so
  // attributes of 0x20 read "20" on both sides.
  char attributes[3];
  std::snprintf(attributes, sizeof attributes, "%02x", r.attributes);
  return "rsrc " + code + " " + std::to_string(r.id) + " " + (r.name ? *r.name : "-") + " " +
         attributes + " " + hex(r.data) + "\n";
}

// One line a resource, in the order of the list, so comparing two of these texts checks the order
// of the resources as well as their contents.
std::string listed(const std::vector<Resource>& resources) {
  std::string out;
  for (const Resource& r : resources) out += listed(r);
  return out;
}

// The resources other than the preview, in their order, and the preview's listing apart.
struct Split {
  std::string others, preview;
};
// Type and ID must both match: a 'PICT' with another ID counts among the others. Should a fork
// hold two previews, both lines land in the preview text, and the comparison with a single listing
// fails.
Split split_off_preview(const std::vector<Resource>& resources) {
  Split split;
  for (const Resource& r : resources)
    (r.type == platform::resource_type("PICT") && r.id == 256 ? split.preview : split.others) +=
        listed(r);
  return split;
}

class Pict : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
  }
  // The EPS and its companion's path.
  std::string eps_with(const std::string& name, const std::optional<Bytes>& companion) {
    std::string eps = write_file(name, kEps);
    std::string path = platform::apple_double_path(eps);
    // Tests call this again with the same name in a loop. Without the removal, a companion from
    // the round before would survive and nullopt would no longer mean that the EPS has none.
    fs::remove(path);
    if (companion) companions::write_bytes(path, *companion);
    return eps;
  }
  static Bytes companion_of(const std::string& eps) {
    return companions::read_bytes(platform::apple_double_path(eps));
  }
  // The fork in the companion beside eps, read by our reader.
  static std::optional<ResourceFile> fork_of(const std::string& eps) {
    // Gives nullopt at whichever step fails: bytes that are not AppleDouble, no resource fork
    // entry, or a fork that does not parse. Callers therefore assert the result before they look
    // into it.
    Bytes bytes = companion_of(eps);
    std::string problem;
    auto file = platform::AppleDouble::parse(bytes.data(), bytes.size(), &problem);
    if (!file) return std::nullopt;
    auto entry = file->entry(platform::kAppleDoubleResourceFork);
    if (!entry) return std::nullopt;
    return ResourceFile::parse(entry->data(), entry->size());
  }
  // The script's error output is joined to its listing, so a failed assert in the script shows up
  // as a traceback in the compared text instead of as an empty string.
  std::string independent_listing(const std::string& eps) {
    std::string script = write_file("read_companion.py", kReader);
    return output_of("python3 '" + script + "' '" + platform::apple_double_path(eps) + "' 2>&1");
  }
  // The fixed names of the intermediate files: tmp1.* on the way through a PNM, xxx.pdf on the way
  // from PostScript through a PDF. An empty result means that the job removed what it made, also
  // after a failure or a cancel.
  std::vector<std::string> leftovers() const {
    return files_present({"tmp1.eps", "tmp1.ps", "tmp1.pnm", "tmp1.pict", "xxx.pdf", "worksheet"});
  }
};

// gs.script and convert stand-ins that record each call (convert its folder first). FAKE_GS:
// "ok" writes the output (a PNM, a PDF, or for pdf2pict a PICT file), "fail" exits 1, "slow"
// sleeps. FAKE_CONVERT: "ok" writes a PICT file, "fail" half of one and exits 1, "junk"
// something else.
class PictCommand : public Pict {
 protected:
  void SetUp() override {
    Pict::SetUp();
    install_stand_in("gs.script",
                     script_body("case $1 in\n"
                                 "        pdf2pict) cp \"$here/picture.pict\" \"$4\" ;;\n"
                                 "        *) echo \"made by $1\" >\"$4\" ;;\n"
                                 "      esac"));
    // The last argument is what gets recorded for a call: the working folder, then the arguments.
    // That is why the recorded convert calls begin with dir. In "fail" mode the 300 bytes written
    // do not even reach the end of the 512-byte header.
    install_stand_in("convert",
                     "case $FAKE_CONVERT in\n"
                     "  ok) cp \"$here/picture.pict\" \"$4\" ;;\n"
                     "  fail) head -c 300 \"$here/picture.pict\" >\"$4\"; echo 'convert: no "
                     "room' >&2; exit 1 ;;\n"
                     "  junk) echo 'not a picture' >\"$4\" ;;\n"
                     "esac\n",
                     "\"$PWD\" \"$@\"");
    // Kept as a file for the scripts to copy, since the picture contains NUL bytes, which a shell
    // string cannot carry.
    test_support::write_file(fakebin() + "/picture.pict", kPictFile);
    stand_in_mode("FAKE_GS", "ok");
    stand_in_mode("FAKE_CONVERT", "ok");
  }
  // The values are preference texts, "1" for on and "0" for off. Tests set both together, because
  // deleting the PICT file depends on whether a preview was added.
  void preview(const char* on, const char* remove) {
    set_pref(PICT_PREVIEW, on);
    set_pref(PICT_DELETE, remove);
  }
};

// First a plain run with the default resolution, then one that takes its input from in_file with a
// difficult path, another resolution and debugging on, and last one with an output name of its
// own.
TEST_F(PictCommand, EpsRouteRendersAtTheResolutionAndConvertsOnPlainNames) {
  std::string eps = write_file("fig.eps", kEps);
  std::string pict = folder.file("fig.pict");
  std::string pnm = folder.file("tmp1.pnm");
  EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
  // An assertion rather than an expectation, since calls()[0] is read next. The size expected
  // there comes from the box: 110 - 10 = 100 and 70 - 20 = 50 points, times 144 / 72, gives 200 x
  // 100 pixels.
  ASSERT_EQ(calls().size(), 1u);
  // The EPS runs as it is, after the frame that sets its page.
  EXPECT_THAT(calls()[0], ElementsAre("eps2pnm", pid(), worksheet, pnm, folder.file("tmp1.ps"),
                                      " -r144 -g200x100 -dFirstPage=1 -dLastPage=1", eps));
  // convert runs inside the folder and gets bare names, so no part of the user's path reaches it.
  // ImageMagick would take "png:" as a format, "[0]" as a frame number and "%d" as a number
  // pattern.
  EXPECT_THAT(calls("convert"),
              ElementsAre(ElementsAre(dir, "-density", "144x144", "tmp1.pnm", "tmp1.pict")));
  EXPECT_EQ(read_bytes(pict), kPictFile);
  EXPECT_THAT(console.lines(), StartsWith("Converting " + eps + " to " + pict + ".\n"));
  // Only the start and the end of the output are compared, because the elapsed time printed
  // between them differs from run to run.
  EXPECT_THAT(console.lines(), EndsWith(" sec.\n\nConverting " + pnm + " to " + pict + "\n"));
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  EXPECT_FALSE(fs::exists(platform::apple_double_path(eps))) << "no preview asked for";
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // in_file, a given output, PICT_RES; the picture reaches a name ImageMagick would misread.
  fs::create_directory(folder.file("odd [1] %d:x"));
  std::string odd = write_file("odd [1] %d:x/png:fig[0].eps", kEps);
  // With a null first argument epstopict reads its input path from this global buffer, so it has
  // to be filled before the call.
  ASSERT_TRUE(text_copy(in_file, odd));
  set_pref(PICT_RES, "300");
  // Debugging makes the job name each temporary file as it deletes it, which the console checks
  // below look for.
  doDebug = true;
  forget_calls();
  console.reset();
  EXPECT_EQ(epstopict(nullptr, nullptr), 0);
  EXPECT_EQ(read_bytes(folder.file("odd [1] %d:x/png:fig[0].pict")), kPictFile);
  // Pixels are rounded to the nearest whole number: 100 x 300 / 72 = 416.67 becomes 417, and 50 x
  // 300 / 72 = 208.33 becomes 208. Index 5 is the option text.
  EXPECT_EQ(calls()[0][5], " -r300 -g417x208 -dFirstPage=1 -dLastPage=1");
  EXPECT_THAT(calls("convert"),
              ElementsAre(ElementsAre(dir, "-density", "300x300", "tmp1.pnm", "tmp1.pict")));
  EXPECT_THAT(console.lines(), HasSubstr("Deleting temporary file " + folder.file("tmp1.ps")));
  EXPECT_THAT(console.lines(), EndsWith("Deleting temporary file " + pnm + ".\n"));
  // A global, so it is put back by hand before the next conversion.
  doDebug = false;
  // A given output name is used as it stands, whatever its extension.
  epstopict(eps.c_str(), folder.file("elsewhere.picture").c_str());
  EXPECT_EQ(read_bytes(folder.file("elsewhere.picture")), kPictFile);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The cases run in this order on the same two names. The second one deletes the PICT files that
// the first one left, so the files found after the third must be new ones.
TEST_F(PictCommand, ThePreviewHoldsThePictureAndDeleteRemovesThePictOnlyOnceWritten) {
  struct Case {
    const char* preview;
    const char* remove;
    bool has_preview;
    bool pict_stays;
  } cases[] = {
      {"1", "0", true, true},
      {"1", "1", true, false},
      {"0", "1", false, true},
  };
  for (const Case& c : cases) {
    std::string where = std::string("preview ") + c.preview + ", delete " + c.remove;
    preview(c.preview, c.remove);
    // One EPS without a companion, one whose companion holds only Finder information.
    std::string bare = eps_with("bare.eps", std::nullopt);
    std::string coded = eps_with("coded.eps", companions::companion({{9, finder_info()}}));
    // Taken before any conversion. The preview goes into the companion alone, so the EPS files
    // must have the same sums after the job.
    const std::string sums[] = {checksum(bare), checksum(coded)};
    for (const std::string& eps : {bare, coded}) {
      console.reset();
      // A fresh report for each conversion, so the result checked below belongs to this one and
      // not to an earlier round.
      begin_job_report();
      EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
      // Drops the four characters of ".eps"; the default output takes the input's name with
      // ".pict" in their place.
      std::string pict = eps.substr(0, eps.size() - 4) + ".pict";
      EXPECT_EQ(fs::exists(pict), c.pict_stays) << where;
      EXPECT_EQ(job_report_result(), JobResult::Completed) << where << job_report_text();
      // Without a preview there is no fork to look at. The third case also shows that the delete
      // preference does nothing on its own.
      if (!c.has_preview) {
        EXPECT_THAT(console.lines(), Not(HasSubstr("Adding PICT resource")));
        continue;
      }
      EXPECT_THAT(console.lines(), EndsWith("\nAdding PICT resource to " + eps + ".\n")) << where;
      std::optional<ResourceFile> fork = fork_of(eps);
      ASSERT_TRUE(fork) << where;
      ASSERT_EQ(fork->resources().size(), 1u);
      // Compares type, ID, name, attributes and data at once. The data is kPicture rather than
      // kPictFile, so a preview that still carried the file header would fail here.
      EXPECT_EQ(fork->resources()[0], (Resource{kPict, 256, std::nullopt, 0, bytes_of(kPicture)}))
          << "the PICT file without its first 512 bytes, no name";
    }
    EXPECT_EQ(checksum(bare), sums[0]) << where;
    EXPECT_EQ(checksum(coded), sums[1]) << where;
    if (c.has_preview) {
      // One entry: the header and one row, then the fork.
      EXPECT_EQ(independent_listing(bare), "entry 2 " +
                                               std::to_string(companion_of(bare).size() - 38) +
                                               "\n" + listed(fork_of(bare)->resources()[0]));
      EXPECT_THAT(independent_listing(coded), StartsWith("entry 9 32\nentry 2 "))
          << "the type and creator stay";
      OSType creator = 0, type = 0;
      // Mind the order of the arguments, creator before type. The result is 1 when the codes were
      // found and 0 when there are none, as for the bare file, whose new companion has no Finder
      // information entry.
      EXPECT_EQ(get_full_info(coded.c_str(), &creator, &type), 1);
      EXPECT_EQ(type, platform::resource_type("EPSF"));
      EXPECT_EQ(creator, platform::resource_type("MPS "));
      EXPECT_EQ(get_full_info(bare.c_str(), &creator, &type), 0) << "no codes were made up";
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Each round parses a fork before the job and again after it, then compares the two: the other
// resources, the area and attributes around them, and the preview by itself.
TEST_F(PictCommand, RealMacResourceForksKeepEveryResourceWhenAPreviewIsAdded) {
  preview("1", "0");
  // Name and attributes are unlike those of a new preview (none and 0), so the test can tell a
  // replacement that keeps them from one that starts afresh. The three data bytes must give way to
  // the picture.
  Resource old_preview{kPict, 256, std::string("old preview"), 0x20, {1, 2, 3}};
  struct Case {
    const char* fixture;
    bool had_preview;  // a 'PICT' 256 of its own, named and purgeable, added first
  } cases[] = {
      {"empty.rsrc", false},
      {"testfile.rsrc", false},
      {"unicode.textClipping.rsrc", false},
      {"testfile.rsrc", true},
  };
  for (const Case& c : cases) {
    Bytes fork_bytes = samples::fixture(c.fixture);
    std::optional<ResourceFile> before = ResourceFile::parse(fork_bytes.data(), fork_bytes.size());
    ASSERT_TRUE(before) << c.fixture;
    if (c.had_preview) {
      ASSERT_TRUE(before->add(old_preview));
      // Writes the fork again with the old preview in it, so the companion built below and the
      // "before" state agree.
      ASSERT_TRUE(before->serialize(fork_bytes));
    }
    // macOS's shape: Finder information first, another entry of ours to keep, the fork last.
    Bytes comment = bytes_of("a comment entry, kept");
    std::string eps = eps_with(
        "fig.eps", companions::companion({{9, finder_info()}, {4, comment}, {2, fork_bytes}}));
    std::string sum = checksum(eps);
    console.reset();
    begin_job_report();
    epstopict(eps.c_str(), nullptr);
    EXPECT_EQ(job_report_result(), JobResult::Completed) << c.fixture << job_report_text();
    EXPECT_EQ(checksum(eps), sum) << c.fixture;

    std::optional<ResourceFile> after = fork_of(eps);
    ASSERT_TRUE(after) << c.fixture;
    Resource preview{kPict, 256, std::nullopt, 0, bytes_of(kPicture)};
    // An existing 'PICT' 256 keeps its name and attributes and gets new data; without one, the
    // preview has no name and attributes of 0.
    if (c.had_preview) {
      preview.name = old_preview.name;
      preview.attributes = old_preview.attributes;
    }
    Split was = split_off_preview(before->resources());
    Split now = split_off_preview(after->resources());
    EXPECT_EQ(now.others, was.others) << c.fixture << ": every other resource, in its order";
    EXPECT_EQ(now.preview, listed(preview)) << c.fixture;
    EXPECT_EQ(after->application_area(), before->application_area()) << c.fixture;
    EXPECT_EQ(after->map_attributes(), before->map_attributes()) << c.fixture;

    // The independent reader sees the same, whatever place the writer gave the new type.
    std::vector<uint8_t> written;
    // Serialized again just to learn its length, which the companion's entry 2 must have.
    ASSERT_TRUE(after->serialize(written));
    std::string listing = independent_listing(eps);
    EXPECT_THAT(listing, StartsWith("entry 9 32\nentry 4 " + std::to_string(comment.size()) +
                                    "\nentry 2 " + std::to_string(written.size()) + "\n"))
        << c.fixture;
    EXPECT_THAT(listing, HasSubstr(listed(preview))) << c.fixture;
    std::size_t lines = 0;
    // Counts the resource lines. The ++at moves past the start of a match, without which find
    // would return the same place for ever.
    for (std::size_t at = 0; (at = listing.find("rsrc ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, after->resources().size()) << listing;
    // Together with the count above this shows that nothing is missing and nothing was added,
    // without requiring the types to come in a given order.
    for (const Resource& r : after->resources()) EXPECT_THAT(listing, HasSubstr(listed(r)));
    Bytes companion = companion_of(eps);
    // The offset of the comment entry: a header of 26 bytes, three rows of 12 (36) and 32 bytes of
    // Finder information make 94.
    EXPECT_TRUE(std::equal(comment.begin(), comment.end(), companion.begin() + 26 + 36 + 32))
        << "entries before the fork stay in place";
  }
}

// The companion must come through every kind of failure byte for byte, although both the preview
// and the delete preferences are on.
TEST_F(PictCommand, AFailedConvertMakesNoPictAndNoPreview) {
  preview("1", "1");
  Bytes companion = companions::companion({{9, finder_info()}});
  std::string eps = eps_with("fig.eps", companion);
  std::string pict = folder.file("fig.pict");
  struct Case {
    const char* mode;
    const char* said;
  } cases[] = {{"fail", "convert: no room\n"}, {"junk", ""}};
  for (const Case& c : cases) {
    setenv("FAKE_CONVERT", c.mode, 1);
    // Planted anew each round: after a failed convert even an older PICT file under the output
    // name must be gone, so that it cannot pass for the result.
    write_file("fig.pict", "an old PICT");
    console.reset();
    begin_job_report();
    // The return value is 0 although the job failed. Once the tools have been started, failure
    // shows in the job report; -1 is what BadInputIsRefusedBeforeAnythingIsTouched expects of
    // requests turned down beforehand.
    EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
    EXPECT_THAT(console.lines(),
                EndsWith(std::string(c.said) + "\nconvert made no PICT file, so " + pict +
                         " was not written.\nNo PICT preview was added to " + eps +
                         ", since no PICT file was made.\n"));
    EXPECT_FALSE(fs::exists(pict)) << c.mode;
    EXPECT_EQ(job_report_result(), JobResult::Failed);
    EXPECT_THAT(job_report_text(), HasSubstr(eps + ": convert made no PICT file."));
    EXPECT_EQ(companion_of(eps), companion) << c.mode;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.mode;
  }

  // A failed or cancelled rendering ends the job before convert.
  stand_in_mode("FAKE_CONVERT", "ok");
  setenv("FAKE_GS", "fail", 1);
  epstopict(eps.c_str(), nullptr);
  setenv("FAKE_GS", "slow", 1);
  console.reset();
  begin_job_report();
  QTimer::singleShot(300, [] { CancelRunningJob(); });
  EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
  EXPECT_THAT(console.lines(),
              EndsWith("\nUser cancelled processing.\nNo PICT preview was added to " + eps +
                       ", since no PICT file was made.\n"));
  EXPECT_EQ(job_report_result(), JobResult::Cancelled);
  // The two calls are those of the "fail" and "junk" rounds. The records were not cleared since,
  // so a call after the failed or the cancelled rendering would make it three or more.
  EXPECT_EQ(calls("convert").size(), 2u);
  EXPECT_EQ(companion_of(eps), companion);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Each case spoils the companion in another way. The picture itself is made every time, so what is
// tested is the last step: refuse the companion, say why, and keep the PICT file despite the
// delete preference.
TEST_F(PictCommand, UnusableCompanionsAreLeftAsTheyAreAndThePictIsKept) {
  preview("1", "1");
  Bytes good = companions::companion({{9, finder_info()}, {2, samples::fixture("testfile.rsrc")}});
  // A sound container around a fork that lacks its last byte. The length in the second row is
  // lowered to match, or the file would count as cut short instead. The field is at 26 + 12 + 8 =
  // 46, and the fork starts at 26 + 24 + 32 = 82. The resize comes first, since the new length is
  // computed from the new size.
  Bytes bad_fork = good;
  bad_fork.resize(bad_fork.size() - 1);
  samples::put32(bad_fork, 26 + 12 + 8, static_cast<uint32_t>(bad_fork.size() - (26 + 24 + 32)));
  struct Case {
    const char* what;
    std::optional<Bytes> companion;  // nullopt: made by the case itself
    const char* reason;
  } cases[] = {
      {"garbage", bytes_of("just some text, not a companion"), "is not in the AppleDouble format"},
      {"truncated", Bytes(good.begin(), good.begin() + 40), "is cut short"},
      {"a damaged fork", bad_fork, "holds a damaged resource fork"},
      {"a folder", std::nullopt, "not a regular file"},
      {"a link", std::nullopt, "is a symbolic link"},
      {"read-only", good, "is read-only"},
  };
  for (const Case& c : cases) {
    std::string eps = write_file("fig.eps", kEps);
    std::string companion = platform::apple_double_path(eps);
    // remove_all, because what stands in the way can be a folder. A symbolic link is removed
    // itself, not what it points to.
    fs::remove_all(companion);
    if (c.companion) companions::write_bytes(companion, *c.companion);
    if (std::string(c.what) == "a folder") fs::create_directory(companion);
    // The target does not exist. Writing through the link would create it, which the check after
    // the loop would notice.
    if (std::string(c.what) == "a link") fs::create_symlink(folder.file("elsewhere"), companion);
    if (std::string(c.what) == "read-only") chmod(companion.c_str(), 0444);
    std::string sum = checksum(eps);
    console.reset();
    begin_job_report();
    EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
    std::string pict = folder.file("fig.pict");
    std::string said = console.lines();
    EXPECT_THAT(said, HasSubstr("\nAdding PICT resource to " + eps +
                                ".\ncan't open\nNo PICT "
                                "preview was added to " +
                                eps + ": the AppleDouble file " + companion + " "))
        << c.what;
    EXPECT_THAT(said, HasSubstr(c.reason)) << c.what;
    EXPECT_THAT(said, EndsWith("; nothing is changed.\nThe PICT file " + pict +
                               " is kept, since no preview was added.\n"))
        << c.what;
    EXPECT_EQ(read_bytes(pict), kPictFile) << c.what;
    EXPECT_EQ(checksum(eps), sum) << c.what;
    // The folder and the link have no bytes of their own to compare.
    if (c.companion) {
      EXPECT_EQ(companion_of(eps), *c.companion) << c.what;
    }
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.what;
    EXPECT_THAT(job_report_text(), HasSubstr(eps + ": no PICT preview was added to it."));
    fs::remove_all(companion);
  }
  EXPECT_FALSE(fs::exists(folder.file("elsewhere"))) << "nothing was written through the link";
  // The whole folder is listed because leftovers() knows just the names of the conversion's own
  // files, not that of a file used while writing a companion.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_THAT(names, Not(testing::Contains(StartsWith(".folioscope-companion"))));
}

TEST_F(PictCommand, HundredsOfResourcesAndAReadOnlyFolder) {
  preview("1", "1");
  ResourceFile many;
  // IDs 0 to 599 under two types in turn. Every third resource has no name, and every fiftieth has
  // no data. The % binds before the &, so attributes run from 0 to 126 with bit 0x02 cleared: 130
  // gives 3, then 1. The fill byte wraps at 256, so 300 is stored as 44.
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(
        many.add({platform::resource_type(i % 2 ? "STR " : "Cstr"), int16_t(i),
                  i % 3 ? std::optional<std::string>("name " + std::to_string(i)) : std::nullopt,
                  uint8_t(i % 0x7f & ~0x02), Bytes(i % 50, uint8_t(i))}));
  Bytes fork;
  ASSERT_TRUE(many.serialize(fork));
  std::string eps = eps_with("many.eps", companions::companion({{2, fork}}));
  std::string sum = checksum(eps);
  epstopict(eps.c_str(), nullptr);
  std::optional<ResourceFile> after = fork_of(eps);
  ASSERT_TRUE(after);
  Split now = split_off_preview(after->resources());
  // The order must hold as well: 600 resources of two types have to come back just as the list
  // gave them.
  EXPECT_EQ(now.others, listed(many.resources()));
  EXPECT_EQ(now.preview, listed(Resource{kPict, 256, std::nullopt, 0, bytes_of(kPicture)}));
  EXPECT_EQ(checksum(eps), sum);
  EXPECT_FALSE(fs::exists(folder.file("many.pict"))) << "deleted once the preview was written";

  // The EPS in a folder that takes no new file; the PICT file goes elsewhere.
  fs::create_directory(folder.file("ro"));
  // The EPS has to be in place before the folder is locked.
  std::string locked = write_file("ro/fig.eps", kEps);
  std::string pict = folder.file("fig-elsewhere.pict");
  test_support::ReadOnlyFolder ro(folder.file("ro"));
  // Some users, root above all, can write to a folder whatever its mode. The rest would then prove
  // nothing, so it is skipped; the checks above have already run.
  if (!ro.refuses_new_files()) GTEST_SKIP() << "cannot make a folder read-only here";
  sum = checksum(locked);
  console.reset();
  begin_job_report();
  // With the output in another folder the conversion can succeed, which leaves the new companion
  // beside the EPS as the one write that fails.
  epstopict(locked.c_str(), pict.c_str());
  // The expected text stops at the opening parenthesis, since what follows it is not fixed here.
  EXPECT_THAT(console.lines(), HasSubstr("\ncan't open\nNo PICT preview was added to " + locked +
                                         ": the AppleDouble file " + folder.file("ro/._fig.eps") +
                                         " cannot be written ("));
  EXPECT_EQ(read_bytes(pict), kPictFile) << "the PICT file that was written is kept";
  EXPECT_EQ(checksum(locked), sum);
  EXPECT_FALSE(fs::exists(folder.file("ro/._fig.eps")));
  EXPECT_FALSE(fs::exists(folder.file("ro/fig.pict"))) << "the preview used the file written";
}

// All refusals share one rule: -1 is returned before a tool is started or a file changed. The old
// PICT file written here and the checks at the end cover the whole list of requests.
TEST_F(PictCommand, BadInputIsRefusedBeforeAnythingIsTouched) {
  write_file("fig.pict", "the old PICT");
  std::string eps = write_file("fig.eps", kEps);
  // One text that is no number and one number on either side of the range from 1 to 10000.
  for (const char* pref : {"abc", "0", "100000"}) {
    set_pref(PICT_RES, pref);
    // Route 0 is the EPS conversion and route 1 the PDF one; both must refuse with the same words.
    for (int route = 0; route < 2; ++route) {
      console.reset();
      begin_job_report();
      std::string pdf = write_file("fig.pdf", "%PDF-1.4\n");
      EXPECT_EQ(route ? do_pdf2pict(pdf.c_str(), nullptr) : epstopict(eps.c_str(), nullptr), -1);
      EXPECT_EQ(console.lines(), std::string("\nThe resolution \"") + pref +
                                     "\" is not a number of dots per inch from 1 to 10000. "
                                     "Nothing was converted.\n");
      EXPECT_EQ(job_report_result(), JobResult::Failed);
    }
  }
  // An empty preference stands for the default of 144 dpi, which the sizes and messages of the
  // cases below count on.
  set_pref(PICT_RES, "");

  // The two sizes lie just past the limits. At 144 dpi a point is two pixels, so 2048 points make
  // 4096, one more than a row may hold, and 16384 points make 32768, one row too many.
  struct Case {
    std::string eps;
    std::string line;  // after the "Converting" line
  } cases[] = {
      {"%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n", "Bounding Box comment not found in "},
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2048 10\nshowpage\n",
       "\nThe picture (2048 x 10 points) would be 4096 x 20 pixels at 144 dpi; a PICT file "
       "holds at most 4095 pixels a row and 32767 rows. Nothing was converted.\n"},
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 16384\nshowpage\n",
       "\nThe picture (10 x 16384 points) would be 20 x 32768 pixels at 144 dpi; a PICT file "
       "holds at most 4095 pixels a row and 32767 rows. Nothing was converted.\n"},
  };
  for (const Case& c : cases) {
    std::string bad = write_file("bad.eps", c.eps);
    console.reset();
    begin_job_report();
    EXPECT_EQ(epstopict(bad.c_str(), nullptr), -1);
    EXPECT_THAT(console.lines(), StartsWith("Converting " + bad + " to " + folder.file("bad.pict") +
                                            ".\n" + c.line));
    EXPECT_EQ(job_report_result(), JobResult::Failed);
  }
  std::string missing = folder.file("missing.eps");
  console.reset();
  EXPECT_EQ(epstopict(missing.c_str(), nullptr), -1);
  EXPECT_EQ(console.text(), console_text("%s: File not found!\n", missing));
  console.reset();
  // Input and output are the same path; going on would overwrite the EPS, whose bytes are checked
  // at the end.
  EXPECT_EQ(epstopict(eps.c_str(), eps.c_str()), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself. Nothing was converted."));
  std::string long_input = "/" + std::string(600, 'p') + ".eps";
  // This path has 510 bytes and would fit by itself. With no extension to replace, ".pict" adds
  // five, and the 515 bytes of the output are past the limit of 511.
  std::string no_dot = "/" + std::string(509, 'n');
  for (const std::string& input : {long_input, no_dot}) {
    console.reset();
    EXPECT_EQ(epstopict(input.c_str(), nullptr), -1);
    EXPECT_EQ(do_ps2pict(input.c_str()), -1);
    EXPECT_THAT(console.lines(), HasSubstr(" is too long (at most 511 bytes)"));
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(calls("convert").empty());
  // Unlike after a failed convert, an older PICT file stays when the request is refused.
  EXPECT_EQ(read_bytes(folder.file("fig.pict")), "the old PICT");
  EXPECT_EQ(read_bytes(eps), kEps);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two jobs in a row, the second reading the PDF that the first one wrote. The later parts make the
// first job fail and then be cancelled, and the second must not start in either case.
TEST_F(PictCommand, PostScriptGoesThroughATemporaryPdfOnlyWhenItIsComplete) {
  std::string ps = write_file("doc.ps", "%!PS\nshowpage\n");
  std::string tmp_pdf = folder.file("xxx.pdf");
  std::string pict = folder.file("doc.pict");
  EXPECT_EQ(do_ps2pict(ps.c_str()), 0);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_THAT(calls()[0], ElementsAre("ps2pdf", pid(), worksheet, tmp_pdf, ps, ""));
  // The temporary PDF is the input here, and the output is named after the PostScript file, not
  // after xxx.pdf.
  EXPECT_THAT(calls()[1], ElementsAre("pdf2pict", pid(), worksheet, pict, tmp_pdf, "-r 144"));
  std::string said = console.lines();
  EXPECT_THAT(said, StartsWith("Converting " + ps + " to " + tmp_pdf + ".\n"));
  EXPECT_THAT(said, HasSubstr(" sec.\n\nConverting " + tmp_pdf + " to " + pict + ".\n"));
  EXPECT_EQ(read_bytes(pict), kPictFile);
  EXPECT_EQ(job_report_result(), JobResult::Completed);
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the temporary PDF is gone";

  setenv("FAKE_GS", "fail", 1);
  forget_calls();
  console.reset();
  begin_job_report();
  // A PDF left under the temporary name. It must neither be converted in place of the one that
  // failed nor remain afterwards.
  write_file("xxx.pdf", "an old PDF that must not be used");
  EXPECT_EQ(do_ps2pict(ps.c_str()), 0);
  EXPECT_THAT(
      console.lines(),
      EndsWith(" sec.\n\nNo PICT file was made, since the conversion to PDF did not finish.\n"));
  setenv("FAKE_GS", "slow", 1);
  console.reset();
  QTimer::singleShot(300, [] { CancelRunningJob(); });
  do_ps2pict(ps.c_str());
  EXPECT_THAT(console.lines(),
              EndsWith("\nUser cancelled processing.\nNo PICT file was made, since the "
                       "conversion to PDF was cancelled.\n"));
  // One call from the failed run and one from the cancelled run; the records were cleared before
  // the first of them.
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0][0], "ps2pdf");
  EXPECT_EQ(calls()[1][0], "ps2pdf") << "no PDF-to-PICT job after either";
  // The report names the file the user asked for, not the temporary PDF.
  EXPECT_THAT(job_report_text(), StartsWith(ps + ": "));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Three ways to name the input: a path, null with in_file filled, and in_file itself as the
// argument.
TEST_F(PictCommand, PdfRouteTakesTheResolutionAsItsOptionText) {
  std::string pdf = write_file("doc.pdf", "%PDF-1.4\n");
  EXPECT_EQ(do_pdf2pict(pdf.c_str(), nullptr), 0);
  set_pref(PICT_RES, "300");
  ASSERT_TRUE(text_copy(in_file, pdf));
  EXPECT_EQ(do_pdf2pict(nullptr, folder.file("out.picture").c_str()), 0);
  // The argument points at the global buffer, so source and destination are the same memory if the
  // path is copied there. The checks below make sure that the path reaches the tool whole and that
  // the buffer is unchanged.
  EXPECT_EQ(do_pdf2pict(in_file, nullptr), 0);
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_THAT(calls()[0],
              ElementsAre("pdf2pict", pid(), worksheet, folder.file("doc.pict"), pdf, "-r 144"));
  EXPECT_THAT(calls()[1],
              ElementsAre("pdf2pict", pid(), worksheet, folder.file("out.picture"), pdf, "-r 300"));
  EXPECT_EQ(calls()[2][4], pdf);
  EXPECT_STREQ(in_file, pdf.c_str());
  EXPECT_THAT(console.lines(),
              StartsWith("Converting " + pdf + " to " + folder.file("doc.pict") + ".\n"));
  EXPECT_STREQ(unixTool, "gs");
}

// The real gs.script, Ghostscript and ImageMagick.
class PictWithTools : public Pict {
 protected:
  // The "PICT:" prefix picks ImageMagick's PICT reader whatever the extension. The path is passed
  // to ImageMagick as it is, so it must be free of characters it treats as patterns.
  static std::string identify(const std::string& image) {
    return output_of("identify -format '%m %w %h' 'PICT:" + image + "' 2>&1");
  }
  // The QuickDraw extended version 2 picture after the 512-byte header, as QuickDraw reads
  // it: its frame in points (72 dpi), then 0x0011 0x02FF, the header opcode 0x0C00 with
  // version -2, the resolution (16.16 fixed) and the source rectangle in pixels at it.
  static void expect_pict2(const std::string& path, int width, int height, int dpi = 144) {
    std::string bytes = read_bytes(path);
    // Keeps the fixed offsets below inside the string. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_GT(bytes.size(), 552u) << path;
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
    // Reads a big-endian 16-bit number. The casts are needed because char may be signed: a byte of
    // 0xFF would turn into -1 and spoil the result. The bytes 02 FF give 0x02FF.
    auto at = [&](std::size_t i) { return (uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]); };
    // From pixels back to points: 100 x 72 / 144 = 50. The division drops any fraction, so callers
    // pass sizes that come out even.
    EXPECT_EQ(at(518), height * 72 / dpi) << "the frame is in points";
    EXPECT_EQ(at(520), width * 72 / dpi);
    EXPECT_EQ(at(522), 0x0011);
    EXPECT_EQ(at(524), 0x02FF);
    EXPECT_EQ(at(526), 0x0C00);
    EXPECT_EQ(at(528), 0xFFFE);
    EXPECT_EQ(at(532), dpi) << "hRes";
    EXPECT_EQ(at(536), dpi) << "vRes";
    EXPECT_EQ(at(544), height) << "the source rectangle is in pixels";
    EXPECT_EQ(at(546), width);
    EXPECT_EQ(at(bytes.size() - 2), 0x00FF) << "the end-of-picture opcode";
  }
};

TEST_F(PictWithTools, EpsMakesAVersion2PictOfThePixelSizeAndAPreviewOfIt) {
  set_pref(PICT_PREVIEW, "1");
  std::string eps = eps_with("fig.eps", companions::companion({{9, finder_info()}}));
  std::string sum = checksum(eps);
  EXPECT_EQ(epstopict(eps.c_str(), nullptr), 0);
  std::string pict = folder.file("fig.pict");
  EXPECT_EQ(identify(pict), "PICT 200 100");
  expect_pict2(pict, 200, 100);
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  std::optional<ResourceFile> fork = fork_of(eps);
  ASSERT_TRUE(fork);
  Bytes whole = companions::read_bytes(pict);
  EXPECT_EQ(fork->find(kPict, int16_t(256))->data, Bytes(whole.begin() + 512, whole.end()));
  EXPECT_EQ(checksum(eps), sum);

  // At 72 dpi a pixel is a point, so the box of 100 x 50 points gives 100 x 50 pixels.
  set_pref(PICT_RES, "72");
  fs::create_directory(folder.file("we[1] %d:x"));
  std::string odd = write_file("we[1] %d:x/pict:fig[0].eps", kEps);
  EXPECT_EQ(epstopict(odd.c_str(), nullptr), 0);
  // Copied to a plain name first, since identify() would have ImageMagick read the brackets and
  // the "pict:" in the original one as instructions.
  std::string copy = folder.file("plain.pict");
  fs::copy_file(folder.file("we[1] %d:x/pict:fig[0].pict"), copy);
  EXPECT_EQ(identify(copy), "PICT 100 50");
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Goes through both routes with a page of known size, then a document of several pages, a PDF that
// cannot be read, and a page too wide for the format.
TEST_F(PictWithTools, PostScriptAndPdfBecomePictsOfTheirPage) {
  // A page of 100 x 50 points.
  std::string ps = write_file(
      "doc.ps", "%!PS\n<< /PageSize [100 50] >> setpagedevice\n0 0 50 50 rectfill\nshowpage\n");
  EXPECT_EQ(do_ps2pict(ps.c_str()), 0);
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  EXPECT_EQ(identify(folder.file("doc.pict")), "PICT 200 100");
  expect_pict2(folder.file("doc.pict"), 200, 100);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  set_pref(PICT_RES, "72");
  // Just makes the PDF that the next call converts, hence the assertion: without it the checks
  // that follow would mean nothing.
  ASSERT_EQ(do_ps2pdf2(ps.c_str(), folder.file("page.pdf").c_str()), 0);
  EXPECT_EQ(do_pdf2pict(folder.file("page.pdf").c_str(), nullptr), 0);
  EXPECT_EQ(identify(folder.file("page.pict")), "PICT 100 50");
  expect_pict2(folder.file("page.pict"), 100, 50, 72);
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  // The note about page 1 belongs to documents of several pages; this one has a single page.
  EXPECT_THAT(console.lines(), Not(HasSubstr("holds page 1")));

  // Only the first page is made, and the console says which.
  std::string pages = write_file("pages.ps",
                                 "%!PS\n<< /PageSize [100 50] >> setpagedevice\n"
                                 "0 0 50 50 rectfill showpage showpage showpage\n");
  ASSERT_EQ(do_ps2pdf2(pages.c_str(), folder.file("pages.pdf").c_str()), 0);
  console.reset();
  EXPECT_EQ(do_pdf2pict(folder.file("pages.pdf").c_str(), nullptr), 0);
  EXPECT_THAT(console.lines(), HasSubstr(folder.file("pages.pdf") + " has 3 pages; the PICT file " +
                                         folder.file("pages.pict") + " holds page 1.\n"));

  std::string broken = write_file("broken.pdf", "%PDF-1.4\nnot really a PDF\n");
  console.reset();
  begin_job_report();
  EXPECT_EQ(do_pdf2pict(broken.c_str(), nullptr), 0);
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_THAT(console.lines(), HasSubstr("The tools reported an error"));
  EXPECT_FALSE(fs::exists(folder.file("broken.pict")));

  // 2100 points at 144 dpi: rows too long for QuickDraw.
  std::string wide =
      write_file("wide.ps", "%!PS\n<< /PageSize [2100 50] >> setpagedevice\nshowpage\n");
  // Back from the 72 set above, at which the wide page would make 2100 pixels a row and fit. At
  // 144 it makes 4200, more than 4095.
  set_pref(PICT_RES, "144");
  console.reset();
  begin_job_report();
  // 0 here, where epstopict answers -1 for a box that is too large: the refusal comes from
  // gs.script, when the job is already running, so it is found in the report.
  EXPECT_EQ(do_ps2pict(wide.c_str()), 0);
  EXPECT_THAT(console.lines(),
              HasSubstr("gs.script: the page is 4200 x 100 pixels; a PICT file holds at most 4095 "
                        "pixels a row and 32767 rows, so " +
                        folder.file("wide.pict") + " was not written.\n"));
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_FALSE(fs::exists(folder.file("wide.pict")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A PICT file holds one picture: of a document of several pages, the first, and the console
// says so; a document without a box comment gives its first page's measured box (the bbox
// device's, a point around the drawing).
TEST_F(PictWithTools, PostScriptOfSeveralPagesGivesItsFirstPage) {
  // The first box, 100 x 50 points, gives 200 x 100 pixels. The second drawing spans 10 to 40 and
  // 20 to 60; with a point added on each side that is 32 x 42 points, or 64 x 84 pixels.
  struct Case {
    const char* name;
    const char* text;
    int width, height;  // pixels at 144 dpi
  } cases[] = {
      {"boxed",
       "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 3\n%%EndComments\n"
       "0 0 50 50 rectfill showpage showpage showpage\n",
       200, 100},
      {"boxless",
       "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
       "10 20 30 40 rectfill showpage showpage showpage\n",
       64, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same name, so the second conversion replaces the first one's PICT file,
    // and the differing sizes show which of them is being looked at.
    std::string ps = write_file("doc.ps", c.text);
    console.reset();
    begin_job_report();
    EXPECT_EQ(epstopict(ps.c_str(), nullptr), 0);
    EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text() << console.lines();
    std::string pict = folder.file("doc.pict");
    EXPECT_EQ(identify(pict), "PICT " + std::to_string(c.width) + " " + std::to_string(c.height));
    expect_pict2(pict, c.width, c.height);
    EXPECT_THAT(console.lines(),
                HasSubstr(ps + " has 3 pages; the PICT file " + pict + " holds page 1.\n"));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
