#pragma once

#include "model/mut_inf.h"

// The default search for the maximal accessible information, as the window and the command
// line run it: the problem's channel, sizes and settings in, the optimum found left in the
// problem (states, POVM outcomes, MI) and the run report written, as calcMutualInformation does.
// options.starts and options.threads choose how many independent starts are searched and on
// how many threads; a single start is calcMutualInformation itself.
RunSummary run_search(MutInf& problem, const RunOptions& options = {});
