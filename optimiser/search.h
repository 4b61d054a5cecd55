#pragma once

#include "model/held_check.h"
#include "model/mut_inf.h"

// The search for the maximal accessible information, as the window and the command line run
// it: the problem's channel, sizes and settings in; the optimum found left in the problem
// (states, POVM outcomes, MI) and the run report written.
//
// Independent starts of one local ascent (optimiser/ascent.h), on options.threads threads,
// until enough of them agree on the best value (options.starts = 0) or options.starts of them
// ran. With nothing held, options.starts = 1 is the classic single search,
// calcMutualInformation, exactly.
//
// `held` holds one side, or both: held states give the accessible information of that
// ensemble (only the measurement is searched), held outcomes the informational power of that
// measurement through the channel (only the states and priors are searched), both the mutual
// information of the pair, evaluated once. The held counts replace the problem's J or K (a
// warning says so when they differ); held matrices that fail held_states_fault or
// held_outcomes_fault are refused before anything runs (outcome invalid_channel, the sentence
// in message, no report). Held matrices come back unchanged in the problem and the report
// (whose "initial" and "optimised" blocks of the held side are both the held matrices), unless
// they had to be made exact (a warning says so).
//
// options.tolerance is the accuracy of the value in bits (see RunOptions); the problem's
// DG_percentage is the chance that an iteration takes the plain gradient instead of the
// quasi-Newton direction.
RunSummary run_search(MutInf& problem, const RunOptions& options = {},
                      const HeldMatrices& held = {});

// run_search with a held side.
inline RunSummary run_held_search(MutInf& problem, const HeldMatrices& held,
                                  const RunOptions& options = {}) {
    return run_search(problem, options, held);
}
