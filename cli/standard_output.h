#pragma once

#include <string>

// Whether everything written so far to standard output (std::cout and stdout) has gone out:
// both are flushed and their error states read. Empty when it has; else one sentence naming
// the reason, "the output could not be written to standard output: No space left on device".
// A failure is remembered: once lost, output is never reported as written.
std::string standard_output_fault();
