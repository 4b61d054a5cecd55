#pragma once

// Stop signals that arrive within this time of the first (100 ms) are the same request sent
// twice (GNU timeout signals the program and its process group), not a second request.
inline constexpr long long same_request_window_nanoseconds = 100'000'000;

// How tarnel-cli answers Ctrl+C (SIGINT), SIGTERM and SIGHUP: the first asks the run to end at
// its best point so far, which is then reported whole as usual; a second, from 100 ms after the
// first on, ends the program at once, after removing the temporary file of a report being
// written, with one line on stderr.
void stop_on_signals();

// The signal that asked the run to stop, or 0 while none has come.
int stop_signal();

// "Ctrl+C", "SIGTERM" or "SIGHUP": the stop signal as a sentence names it.
const char* signal_name(int signal);
