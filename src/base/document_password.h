// The password that opens the encrypted PDFs of one run (folioscope --batch --password), held
// in memory only: never in the preference store, a command line, the console or the log. A
// job whose input needs it gets it as Ghostscript's arguments, in a file of its private work
// folder that the environment names (kPasswordFileVariable): Ghostscript reads "@FILE" where
// the process list shows only its path. Main thread only.
#pragma once

#include <string>

// "" for none; an empty password is none, since that is what every tool tries first.
void set_document_password(std::string password);
const std::string& document_password();

// What Ghostscript reads in its arguments file: one word that gives the password as a
// PostScript hex string ("-dPDFPassword=<666f6c696f>"), so that a blank, a quote or a byte
// that is not UTF-8 reaches it as it is (the file's own syntax would cut or drop them).
std::string password_arguments(const std::string& password);

// The environment variable that names a job's arguments file for gs.script.
inline constexpr char kPasswordFileVariable[] = "FOLIOSCOPE_PASSWORD_FILE";
