// One Folioscope per user session. The first start owns the bus name org.torvane.Folioscope
// and answers the scripting events there; a later start that finds the name owned hands its
// FILE arguments to the first as an 'odoc' event and exits, so documents opened from a file
// manager or a terminal all reach the one running program.
#pragma once

#include <QStringList>

// Called before start-up, with the FILE arguments. Returns -1 when this process is the
// instance (it now owns the name, or there is no session bus and it runs without
// scripting); otherwise the exit status of a start that handed its files over: 0 once the
// first instance took them, 1 (with a message on standard error) when it refused them or
// could not be reached. Relative paths are made absolute here, against this process's
// working folder; files that do not exist are named on standard error and left out.
int become_single_instance(const QStringList& files);

// After start-up: opens the FILE arguments as an 'odoc' event would, at the first turn of
// the event loop. Files that cannot be opened are named in the console.
void open_files_at_start(const QStringList& files);
