// The document queue: the documents of an 'odoc' or 'conv' request, which the scripting
// handler fills and doOpenDoc (convert/viewer.h) or the queued conversion to PDF
// (convert/ps2pdf.h) works through in order and empties. myJobs is always the first entry;
// entries 2 to n are allocated by the handler that fills the queue and freed by the code that
// empties it.
#pragma once

#include <cstdint>

struct JobEntry {
  char path[256];  // absolute POSIX path, at most 255 characters
  JobEntry* next;
};

extern JobEntry myJobs;
extern int32_t numberOfJobs;  // 0: the list is empty and myJobs holds nothing valid

// Frees entries 2 to n (never myJobs itself) and ends the list at myJobs.
void free_queued_jobs();
