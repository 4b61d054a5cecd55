#pragma once

// The exit statuses of tarnel-cli, for its run and its channel commands alike.
enum ExitStatus {
    exit_success = 0,
    exit_run_failed = 1,  // no valid point, a report, a table or standard output not written
    exit_bad_input = 2,   // bad arguments, a bad file, a request refused: nothing written
    exit_stopped_by_signal = 128  // plus the signal's number: 130 for Ctrl+C
};
