/*
 * Holds the document queue and frees its allocated entries, leaving numberOfJobs to the caller.
 */
#include "convert/job_queue.h"

JobEntry myJobs;
int32_t numberOfJobs;

void free_queued_jobs() {
  JobEntry* entry = myJobs.next;
  while (entry) {
    JobEntry* next = entry->next;
    delete entry;
    entry = next;
  }
  myJobs.next = nullptr;
}
