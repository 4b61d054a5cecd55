#pragma once

#include <string>

// Writes text as the whole content of the file at path. A regular file (or none) is replaced
// whole: the text goes to a temporary file of a unique name in the same folder, created for this
// call alone, which is renamed over the target only once it is complete; a symbolic link is
// followed and its target replaced. A path that names something else (a device, a FIFO, a
// terminal) is written into directly and never replaced; a FIFO must have a reader. False, with
// error set to the reason, when any step failed; no temporary file is then left behind.
bool write_report_file(const std::string& path, const std::string& text, std::string& error);

// Removes the temporary files of reports being written at this moment. Async-signal-safe: for
// a signal handler that ends the program before the writes finish.
void remove_report_temporaries();
