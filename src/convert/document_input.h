// The document a conversion reads, as its tools are to read it: the file itself, or, for a
// file compressed with gzip, bzip2 or xz, what it holds, decompressed into a work folder of
// its own in tmpPath, never beside the input. The folder is named as the job runner names
// its work folders (jobs/job_runner.h), so that one a killed run left is removed at the next
// start, and it goes when the DocumentInput goes: after the job, a Cancel or a failure.
// Every conversion takes its input through one before anything runs, so that a file no tool
// can read is refused in one place. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The most a compressed document may hold: 1 GiB, and never more than half the space left
// in the file system of the private folder, so that a decompression bomb is refused before
// it fills that file system. A document that large holds thousands of pages.
inline constexpr uint64_t kMaxDecompressedSize = uint64_t(1) << 30;

class DocumentInput {
 public:
  DocumentInput() = default;
  ~DocumentInput();
  DocumentInput(DocumentInput&& other) noexcept;
  DocumentInput& operator=(DocumentInput&& other) noexcept;
  DocumentInput(const DocumentInput&) = delete;
  DocumentInput& operator=(const DocumentInput&) = delete;

  struct Rules {
    // A compressed file is decompressed into the copy, or only read through, for a reader
    // that decompresses it itself (then the bound is kMaxDecompressedSize's 1 GiB alone).
    bool copy = true;
    const char* nothing = "Nothing was converted.";  // how a refusal's console line ends
    uint64_t limit = kMaxDecompressedSize;
    // A PDF is checked for a password it needs; not where a PDF is refused for its kind.
    bool check_password = true;
  };

  // Looks at what path holds. False after a console line ending in rules.nothing and a note
  // under path when no tool can read it (refuse_content: another kind, damaged compressed
  // data), or, for a compressed file, when it holds nothing or more than the limit ("PATH
  // holds more than 1024 MB when decompressed, the most Folioscope takes."; a copy's limit is
  // also cut to half the space left), its data is found damaged further on, there is no
  // private folder, or the copy cannot be written there (the system's reason). No copy is
  // left then. True otherwise, also for a file that could not be opened or read: its
  // conversion's own check says why. The copy is named after what it holds: man.ps for
  // man.ps.gz.
  //
  // A PDF whose trailer names encryption (convert/file_info.h, pdf_names_encryption; ordinary
  // PDFs cost no more than that look) is opened by Ghostscript, as the conversions' tools
  // would open it, with the password of the run when one was given (base/document_password.h,
  // never on a command line), else without one. One that opens neither way is refused: "PATH
  // is encrypted and needs a password.", or "PATH is encrypted, and the password given does
  // not open it."; one that opens without a password (an owner password alone) is taken as
  // any other. Not for a compressed file read through without a copy.
  bool take(const char* path, const Rules& rules);
  bool take(const char* path) { return take(path, Rules{}); }

  // What the tools read: the path taken, or the decompressed copy.
  const char* reads() const { return reads_.c_str(); }
  // Of what the file holds (convert/file_info.h); 0 when none of those or unknown.
  unsigned kind() const { return kind_; }
  bool compressed() const { return !folder_.empty(); }
  // The PDF opens only with the password given: its job hands that to the tools
  // (ScriptJob::password).
  bool needs_password() const { return needs_password_; }

  // The copy's folder, which from now on is the caller's to remove: for a reader that
  // outlives the conversion (a viewer). "" when nothing was decompressed.
  std::string keep_folder();

 private:
  void remove_copy();
  // The password check of take, on what the tools read.
  bool opens(const char* path, const Rules& rules);

  std::string reads_;
  std::string folder_;  // the work folder of the decompressed copy, or ""
  unsigned kind_ = 0;
  bool needs_password_ = false;
};
