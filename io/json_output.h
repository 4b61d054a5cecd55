#pragma once

#include <nlohmann/json.hpp>

#include "model/matrix.h"
#include "model/mut_inf.h"

struct HeldMatrices;

// A JSON number, or for values JSON cannot hold the strings "NaN", "Infinity" and "-Infinity"
// (the library would write them as null, which a reader cannot tell from a missing value).
nlohmann::json json_number(double x);

// The leading n x n block of a matrix as a list of rows, each a list of [re, im] pairs.
nlohmann::json json_matrix(const ComplexMatrix& matrix, int n);

// A run's result as one JSON object, the fields tarnel-cli --json prints and the Python
// module's result carries: how the run ended (outcome, message, seed, attempts, iterations,
// warnings, starts, agreeing_starts, start_values), the sizes (N, J, K), which side was held
// (held_states, held_povm), the point found when there is one (mutual_information in bits,
// states, priors, povm after merging; with the default search, the checks beside it:
// measurement_bound and holevo_chi in bits and the check's sentence) and the report (its path, or null and report_error).
// Without matrices, states and povm are left out: a caller that takes them from the problem
// itself saves building a million JSON values at N = 64.
nlohmann::json run_result_json(const MutInf& problem, const RunSummary& summary,
                               const HeldMatrices& held, bool matrices = true);
