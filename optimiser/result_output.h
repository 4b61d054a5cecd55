#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "optimiser/search_result.h"

// A search result in each of its output forms, each written by one function: a new field of
// SearchResult is added to each of these (and, when a sweep's table shows it, to
// sweep_row_fields in optimiser/sweep.h).

// The result as one JSON object, the fields tarnel-cli --json prints and the Python module's
// result carries: how the run ended (outcome, message, seed, attempts, iterations, warnings,
// starts, agreeing_starts, start_values), the sizes (N, J, K; N_out, the outputs' and outcomes'
// dimension, only where it differs from N), which side was held
// (held_states, held_povm), the point found when there is one (mutual_information in bits,
// states, priors, povm after merging; with the default search, the checks beside it:
// measurement_bound, holevo_chi and capacity_bound in bits, the last null with every state held,
// and the check's sentence) and the report (its path,
// or null and report_error). Without matrices, states and povm are left out: a caller that
// takes them from the result itself saves building a million JSON values at N = 64.
nlohmann::json result_json(const SearchResult& result, bool matrices = true);

// With the Holevo capacity asked, the JSON object holds how the search ended (outcome, message,
// seed, warnings, starts, tolerance), N, J, the value (holevo_capacity, the Holevo quantity of
// the ensemble found, also holevo_capacity_lower), holevo_capacity_upper (U at its average
// output), holevo_capacity_bound_agreed, holevo_capacity_met, priors and states; the text its
// value, both bounds and the ensemble.

// The result as the command line prints it: the value, the seed and starts ("within X bits of
// the best", X the tolerance), the checks; then the states and the outcomes. The head comes
// before the matrices so that it can be shown while the report is still being written.
void write_result_head(std::ostream& out, const SearchResult& result);
void write_result_matrices(std::ostream& out, const SearchResult& result);
