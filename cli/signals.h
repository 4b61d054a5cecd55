#pragma once

// How tarnel-cli answers Ctrl+C (SIGINT), SIGTERM and SIGHUP: the first asks the run to end at
// its best point so far, which is then reported whole as usual; a second ends the program at
// once, after removing the temporary file of a report being written, with one line on stderr.
void stop_on_signals();

// The signal that asked the run to stop, or 0 while none has come.
int stop_signal();

// "Ctrl+C", "SIGTERM" or "SIGHUP": the stop signal as a sentence names it.
const char* signal_name(int signal);
