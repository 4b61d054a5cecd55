#pragma once

#include <limits>
#include <string>
#include <vector>

#include "model/run_outcome.h"

// How a classic single search (MutInf::calcMutualInformation) ended; also what the former face
// of the search, run_search (optimiser/search.h), returns.
struct RunSummary {
    RunOutcome outcome = RunOutcome::no_valid_point;
    double mutual_information = 0;  // bits, the value of the accepted point (MI)
    int seed = 0;                   // seed of the first attempt
    int attempts = 0;               // attempts started, the successful one included
    int iterations = 0;             // iterations of the last attempt
    std::string report_path;        // where the report was meant to go
    bool report_written = false;
    std::string report_error;  // why the report could not be written, when it was not
    std::string report_text;   // the report, when the options asked not to write it
    std::string message;       // one sentence for a status bar or stderr
    // How far to trust the value: the starts searched, how many of them reached the best value,
    // and each start's final value (bits) in the order the starts were numbered.
    int starts = 1;
    int agreeing_starts = 1;
    std::vector<double> start_values;
    // Sentences about the input that did not stop the run (for example Kraus operators that are
    // trace preserving only to a few decimals); empty when there is nothing to say.
    std::vector<std::string> warnings;
    // The checks beside a result of run_search (not of the classic single search): the bound
    // of the result's measurement on every ensemble, the Holevo quantity of its ensemble (the
    // most any measurement gets from those states), the capacity bound at its average output
    // (the most any states and measurement get), in bits, and one sentence of what holds; not a
    // number and "" when not computed.
    double measurement_bound = std::numeric_limits<double>::quiet_NaN();
    double holevo_chi = std::numeric_limits<double>::quiet_NaN();
    double capacity_bound = std::numeric_limits<double>::quiet_NaN();
    std::string check;

    bool has_result() const {
        return outcome == RunOutcome::converged || outcome == RunOutcome::stopped;
    }
};
