#include "io/json_output.h"

#include <cmath>
#include <utility>

#include "model/held_check.h"
#include "model/run_outcome.h"

nlohmann::json json_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return x;
}

nlohmann::json json_matrix(const ComplexMatrix& matrix, int n) {
    nlohmann::json::array_t rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        nlohmann::json::array_t row;
        row.reserve(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            nlohmann::json::array_t pair;
            pair.reserve(2);
            pair.push_back(json_number(matrix[r][c].real()));
            pair.push_back(json_number(matrix[r][c].imag()));
            row.emplace_back(std::move(pair));
        }
        rows.emplace_back(std::move(row));
    }
    return rows;
}

nlohmann::json run_result_json(const MutInf& problem, const RunSummary& summary,
                               const HeldMatrices& held, bool matrices) {
    nlohmann::json out;
    out["outcome"] = outcome_name(summary.outcome);
    out["message"] = summary.message;
    out["seed"] = summary.seed;
    out["attempts"] = summary.attempts;
    out["iterations"] = summary.iterations;
    out["warnings"] = summary.warnings;
    out["starts"] = summary.starts;
    out["agreeing_starts"] = summary.agreeing_starts;
    nlohmann::json start_values = nlohmann::json::array();
    for (double value : summary.start_values) start_values.push_back(json_number(value));
    out["start_values"] = std::move(start_values);
    out["N"] = problem.N;
    out["J"] = problem.J;
    out["K"] = problem.K;
    out["held_states"] = held.states.has_value();
    out["held_povm"] = held.outcomes.has_value();
    if (summary.has_result()) {
        out["mutual_information"] = json_number(summary.mutual_information);
        // The checks beside the result (absent for the classic single search).
        if (!std::isnan(summary.measurement_bound)) {
            out["measurement_bound"] = json_number(summary.measurement_bound);
            out["holevo_chi"] = json_number(summary.holevo_chi);
            out["check"] = summary.check;
        }
        nlohmann::json states = nlohmann::json::array(), priors = nlohmann::json::array();
        for (int j = 0; j < problem.J; ++j) {
            if (matrices) states.push_back(json_matrix(problem.rho[j], problem.N));
            // A state's prior is its trace.
            priors.push_back(json_number(problem.cal_trace(problem.rho[j]).real()));
        }
        out["priors"] = std::move(priors);
        if (matrices) {
            nlohmann::json povm = nlohmann::json::array();
            for (int k = 0; k < problem.K; ++k)
                povm.push_back(json_matrix(problem.POVM[k], problem.N));
            out["states"] = std::move(states);
            out["povm"] = std::move(povm);
        }
    }
    if (summary.report_written) {
        out["report"] = summary.report_path;
    } else {
        out["report"] = nullptr;
        if (!summary.report_error.empty()) out["report_error"] = summary.report_error;
    }
    return out;
}
