/*
 * Maps each way a run can end to the fixed lowercase name used in reports. It returns "unknown"
 * for a value that matches none of the four.
 */
#include "model/run_outcome.h"

const char* outcome_name(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::converged:
            return "converged";
        case RunOutcome::stopped:
            return "stopped";
        case RunOutcome::no_valid_point:
            return "no_valid_point";
        case RunOutcome::invalid_channel:
            return "invalid_channel";
    }
    // This is reached only for a value outside the enumerators, such as one made by a cast.
    return "unknown";
}
