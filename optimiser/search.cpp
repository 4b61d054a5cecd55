// The default search: independent starts, the best of them kept.
#include "optimiser/search.h"

RunSummary run_search(MutInf& problem, const RunOptions& options) {
    return problem.calcMutualInformation(options);
}
