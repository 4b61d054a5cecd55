#pragma once

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/matrix.h"
#include "model/run_outcome.h"

class MutInf;

// What a search answers: a plain value, complete when search() returns; its run report is
// written afterwards from the same value (write_search_report, optimiser/search.h), so that a
// front end shows the result first. A new field goes here and into the one writer of each
// output form (optimiser/result_output.h).
struct SearchResult {
    RunOutcome outcome = RunOutcome::no_valid_point;  // converged, stopped or no_valid_point
    std::string message;                // one sentence for a status bar or stderr, ending with "."
    std::vector<std::string> warnings;  // sentences about the input that did not stop the run

    int seed = 0;
    int attempts = 0;    // attempts of the classic single search; 1 otherwise
    int iterations = 0;  // iterations of the best start (the last attempt)
    // How far to trust the value: the starts searched, how many reached the best value, and
    // each start's final value (bits), in the starts' order.
    int starts = 1;
    int agreeing_starts = 1;
    std::vector<double> start_values;
    double tolerance = 0;  // bits: starts within it of the best agree

    // The sizes of the point; which side was held. N is the states' dimension, N_out the
    // outputs' and the outcomes' (equal to N but for a channel between spaces of different
    // dimension).
    int N = 0, N_out = 0, J = 0, K = 0;
    bool held_states = false, held_povm = false;

    // The point, when there is one: the value (bits), J states (their traces are the priors),
    // the priors (N x N), and K POVM outcomes after merging (N_out x N_out).
    double mutual_information = 0;
    ComplexMatrix3D states;
    std::vector<double> priors;
    ComplexMatrix3D povm;
    RealMatrix prob_table;  // (J+1) x (K+1) of the point after merging, marginals included

    // The checks beside the result of the default search (not of the classic single search nor
    // of a stopped run): the bound of its measurement on every ensemble, the Holevo quantity of
    // its ensemble, the capacity bound at its average output (no states and measurement do
    // better; not made with every state held), all bits, and one sentence of what holds; not a
    // number and "" when not made.
    double measurement_bound = std::numeric_limits<double>::quiet_NaN();
    double holevo_chi = std::numeric_limits<double>::quiet_NaN();
    double capacity_bound = std::numeric_limits<double>::quiet_NaN();
    std::string check;
    // The checks proved the value optimal for the question asked; the start (from 1) whose own
    // capacity bound proved it and ended the run, or 0.
    bool proven = false;
    int proven_start = 0;

    // The Holevo capacity, when it was the question: the states and priors above are then the
    // best ensemble found (J pure states; K = 0, no POVM, no report). Its Holevo quantity is the
    // value and a lower bound; U at its average output is an upper bound where U's search
    // agreed; met: agreed and within the tolerance of the value. Bits.
    bool holevo_capacity_asked = false;
    double holevo_capacity = std::numeric_limits<double>::quiet_NaN();
    double holevo_capacity_upper = std::numeric_limits<double>::quiet_NaN();
    bool holevo_capacity_bound_agreed = false, holevo_capacity_met = false;

    // Wall time (seconds) of the starts, of the checks, and of the report once written.
    double starts_seconds = 0, check_seconds = 0, report_seconds = 0;

    // The report: where it went, and why it could not be written (empty before it is).
    std::string report_path;
    bool report_written = false;
    std::string report_error;

    // What the report needs besides the fields above: the problem's sizes, settings and channel
    // with the states and the outcomes before merging, where the winner began and its iterations;
    // or the text the classic single search made as it ran. Shared: a copy of a result is cheap.
    struct ReportMaterial {
        std::shared_ptr<const MutInf> problem;
        ComplexMatrix3D initial_states;
        std::vector<std::pair<int, double>> log;
        std::string text;
        int D_out = 0, N_out = 0;  // the outputs' dimensions where they differ from the inputs
    };
    std::shared_ptr<const ReportMaterial> report_material;

    bool has_result() const {
        return outcome == RunOutcome::converged || outcome == RunOutcome::stopped;
    }
    bool checked() const { return measurement_bound == measurement_bound; }
};
