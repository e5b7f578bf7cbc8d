// The document queue: documents of an 'odoc' or 'conv' request, converted or previewed one
// after another by the Part that empties it. myJobs is always the first entry; entries 2 to
// n are allocated by the handler that builds the list and freed by the one that runs it.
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
