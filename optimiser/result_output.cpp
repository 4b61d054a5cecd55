/*
 * Turns a SearchResult into two forms: a JSON object through result_json, and plain text through
 * write_result_head followed by write_result_matrices. Each entry point first checks
 * holevo_capacity_asked and, when it is set, hands off to a separate Holevo capacity layout that
 * has no measurement, attempts or report fields. The value, its bounds and the matrices appear
 * only when has_result() holds, and the checks only when checked() holds. States are always
 * written N x N, while outcomes use outcome_dimension, which falls back to N when N_out is not
 * positive.
 */
#include "optimiser/result_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "io/json_output.h"

namespace {

// The outcomes' dimension: N_out, or N where a result does not say.
int outcome_dimension(const SearchResult& result) {
    // An N_out of zero or below counts as unset; for example, N = 2 with N_out = 0 gives 2.
    return result.N_out > 0 ? result.N_out : result.N;
}

// "N_out" beside "N" only where the outputs' dimension differs: a square channel's object is
// as it always was.
void add_output_dimension(const SearchResult& result, nlohmann::json& out) {
    // When N_out is unset, outcome_dimension equals N, so the key is written only for a positive
    // N_out that differs from N; for example, N = 2 with N_out = 3 adds "N_out": 3.
    if (outcome_dimension(result) != result.N) out["N_out"] = result.N_out;
}

// ", N_out = 3" where the outputs' dimension differs.
std::string output_dimension_text(const SearchResult& result) {
    return outcome_dimension(result) != result.N ? ", N_out = " + std::to_string(result.N_out) : "";
}

// The Holevo capacity's result: how the search ended, the sizes, the value and its bounds, and
// the ensemble found.
nlohmann::json holevo_capacity_json(const SearchResult& result, bool matrices) {
    nlohmann::json out;
    out["outcome"] = outcome_name(result.outcome);
    out["message"] = result.message;
    out["seed"] = result.seed;
    out["warnings"] = result.warnings;
    out["starts"] = result.starts;
    out["tolerance"] = json_number(result.tolerance);
    out["N"] = result.N;
    add_output_dimension(result, out);
    out["J"] = result.J;
    // Without a result, the object ends after the sizes and settings, with no value, priors or
    // states.
    if (!result.has_result()) return out;
    out["holevo_capacity"] = json_number(result.holevo_capacity);
    // The lower bound is the capacity value itself, the Holevo quantity of the ensemble found, so
    // both keys carry the same number.
    out["holevo_capacity_lower"] = json_number(result.holevo_capacity);
    out["holevo_capacity_upper"] = json_number(result.holevo_capacity_upper);
    out["holevo_capacity_bound_agreed"] = result.holevo_capacity_bound_agreed;
    out["holevo_capacity_met"] = result.holevo_capacity_met;
    nlohmann::json priors = nlohmann::json::array();
    for (double prior : result.priors) priors.push_back(json_number(prior));
    out["priors"] = std::move(priors);
    // Priors are always written, while the matrix arrays, which are the bulky part, depend on the
    // caller's flag.
    if (matrices) {
        nlohmann::json states = nlohmann::json::array();
        for (const ComplexMatrix& state : result.states)
            states.push_back(json_matrix(state, result.N));
        out["states"] = std::move(states);
    }
    return out;
}

}  // namespace

nlohmann::json result_json(const SearchResult& result, bool matrices) {
    // This layout and the one below share only the outcome, message, seed, warnings, starts and
    // sizes.
    if (result.holevo_capacity_asked) return holevo_capacity_json(result, matrices);
    nlohmann::json out;
    out["outcome"] = outcome_name(result.outcome);
    out["message"] = result.message;
    out["seed"] = result.seed;
    out["attempts"] = result.attempts;
    out["iterations"] = result.iterations;
    out["warnings"] = result.warnings;
    out["starts"] = result.starts;
    out["agreeing_starts"] = result.agreeing_starts;
    nlohmann::json start_values = nlohmann::json::array();
    for (double value : result.start_values) start_values.push_back(json_number(value));
    out["start_values"] = std::move(start_values);
    out["N"] = result.N;
    add_output_dimension(result, out);
    out["J"] = result.J;
    out["K"] = result.K;
    out["held_states"] = result.held_states;
    out["held_povm"] = result.held_povm;
    if (result.has_result()) {
        out["mutual_information"] = json_number(result.mutual_information);
        // The checks beside the result (absent for the classic single search).
        if (result.checked()) {
            out["measurement_bound"] = json_number(result.measurement_bound);
            out["holevo_chi"] = json_number(result.holevo_chi);
            // null with every state held: nothing is searched that it could bound.
            out["capacity_bound"] = std::isnan(result.capacity_bound)
                                        ? nlohmann::json(nullptr)
                                        : json_number(result.capacity_bound);
            out["check"] = result.check;
        }
        nlohmann::json priors = nlohmann::json::array();
        for (double prior : result.priors) priors.push_back(json_number(prior));
        out["priors"] = std::move(priors);
        // States are N x N, but outcomes act on the outputs, so they use outcome_dimension.
        if (matrices) {
            nlohmann::json states = nlohmann::json::array(), povm = nlohmann::json::array();
            for (const ComplexMatrix& state : result.states)
                states.push_back(json_matrix(state, result.N));
            for (const ComplexMatrix& outcome : result.povm)
                povm.push_back(json_matrix(outcome, outcome_dimension(result)));
            out["states"] = std::move(states);
            out["povm"] = std::move(povm);
        }
    }
    // The report path appears only when the report was written; otherwise "report" is null, and
    // "report_error" is added only when there is error text.
    if (result.report_written) {
        out["report"] = result.report_path;
    } else {
        out["report"] = nullptr;
        if (!result.report_error.empty()) out["report_error"] = result.report_error;
    }
    return out;
}

namespace {

std::string format(const char* spec, double x) {
    char text[64];
    // For example, -1e-9 with "%.6f" prints "-0.000000", which has no nonzero digit, so it is
    // reprinted from 0.0 as "0.000000". The isfinite test keeps "inf" and "nan", which also lack
    // digits, from being turned into zero.
    std::snprintf(text, sizeof text, spec, x);
    // A value that rounds to zero shows as 0, without a minus sign.
    if (std::isfinite(x) && std::string(text).find_first_of("123456789") == std::string::npos)
        std::snprintf(text, sizeof text, spec, 0.0);
    return text;
}

// The leading n x n block, one row per line, each element as re +/- im i.
void write_matrix(std::ostream& out, const ComplexMatrix& matrix, int n) {
    for (int r = 0; r < n; ++r) {
        out << "    ";
        for (int c = 0; c < n; ++c) {
            const Complex x = matrix[r][c];
            // The space flag pads non-negative real parts so columns line up, and the plus flag
            // always signs the imaginary part; for example, 0.5 - 0.25i prints as "
            // 0.500000-0.250000i".
            out << (c ? "   " : "") << format("% .6f", x.real()) << format("%+.6f", x.imag())
                << 'i';
        }
        out << '\n';
    }
}

// A tolerance as the text names it: the shortest %g form that reads back as the same number,
// its exponent without a sign or leading zeros where it is positive ("1e-6", "0.001", "2").
std::string tolerance_text(double x) {
    char text[64];
    // Precision grows until the text parses back to x exactly. For example, 1e-6 already
    // round-trips at one digit as "1e-06", while 0.1 + 0.2 needs 17 digits.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    std::string shown = text;
    const std::size_t e = shown.find('e');
    // Fixed-point forms such as "0.001" or "2" have no exponent to trim.
    if (e == std::string::npos) return shown;
    std::string exponent = shown.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return shown.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

namespace {

// The Holevo capacity's value, its bounds and what they show.
void write_holevo_capacity_head(std::ostream& out, const SearchResult& result) {
    // Both values use ten decimals, so the bound line and the range sentence show identical
    // digits.
    const std::string lower = format("%.10f", result.holevo_capacity);
    const std::string upper = format("%.10f", result.holevo_capacity_upper);
    out << (result.outcome == RunOutcome::stopped ? "Holevo capacity when stopped: "
                                                  : "Holevo capacity: ")
        << lower << " bits\n"
        << "Lower bound " << lower << " bits (the Holevo quantity of the ensemble below), upper "
        << "bound " << upper << " bits (the capacity bound at its average output)\n";
    // These three cases are tried in order: the bounds met, a range backed by an agreeing search,
    // or no upper bound to rely on.
    if (result.holevo_capacity_met)
        out << "The bounds meet within " << tolerance_text(result.tolerance) << " bits";
    else if (result.holevo_capacity_bound_agreed)
        out << "The capacity lies between " << lower << " and " << upper << " bits";
    else
        out << "Not verified: the search for the upper bound did not agree";
    out << "\nSeed " << result.seed << ", " << result.starts
        << (result.starts == 1 ? " start" : " starts") << "\n\n";
}

}  // namespace

void write_result_head(std::ostream& out, const SearchResult& result) {
    if (result.holevo_capacity_asked) {
        write_holevo_capacity_head(out, result);
        return;
    }
    // When both sides are held, nothing was searched, so no seed line is printed. With one side
    // held, the line counts starts and agreement; with neither held, it counts attempts and adds a
    // best-of line only for more than one start.
    const bool evaluation = result.held_states && result.held_povm;
    const bool held = result.held_states || result.held_povm;
    const bool stopped = result.outcome == RunOutcome::stopped;
    out << (stopped      ? "Mutual information when stopped: "
            : evaluation ? "Mutual information: "
                         : "Maximal mutual information: ")
        << format("%.10f", result.mutual_information) << " bits\n";
    if (held && !evaluation) {
        out << "Seed " << result.seed << ", " << result.starts
            << (result.starts == 1 ? " start" : " starts") << " (" << result.agreeing_starts
            << " within " << tolerance_text(result.tolerance) << " bits of the best), "
            << result.iterations << " iterations in the best start"
            << (stopped ? " (stopped early)" : "") << "\n\n";
    } else if (!held) {
        out << "Seed " << result.seed << ", " << result.attempts
            << (result.attempts == 1 ? " attempt" : " attempts") << ", " << result.iterations
            << " iterations in the last attempt" << (stopped ? " (stopped early)" : "") << "\n";
        if (result.starts > 1)
            out << "Best of " << result.starts << " starts; " << result.agreeing_starts
                << " reached it\n";
        out << '\n';
    }
    // The capacity bound is shown only when it is finite, since NaN means there is none.
    if (result.checked())
        out << "Measurement bound " << format("%.10f", result.measurement_bound)
            << " bits, Holevo quantity " << format("%.10f", result.holevo_chi) << " bits"
            << (std::isfinite(result.capacity_bound)
                    ? ", capacity bound " + format("%.10f", result.capacity_bound) + " bits"
                    : "")
            << ": " << result.check << "\n\n";
}

void write_result_matrices(std::ostream& out, const SearchResult& result) {
    // The Holevo capacity question has no measurement, so only the ensemble is listed.
    if (result.holevo_capacity_asked) {
        out << "Ensemble (J = " << result.J << ", N = " << result.N << output_dimension_text(result)
            << "), each state with its prior probability (its trace):\n";
        for (int j = 0; j < result.J; ++j) {
            // Both priors[j] and states[j] are read for every j below J, so each needs at least J
            // entries.
            out << "  state " << j + 1 << ", prior " << format("%.6f", result.priors[j]) << ":\n";
            write_matrix(out, result.states[j], result.N);
        }
        out << '\n';
        return;
    }
    out << (result.held_states ? "Held input states (J = " : "Optimal input states (J = ")
        << result.J << ", N = " << result.N << "), each with its prior probability (its trace):\n";
    for (int j = 0; j < result.J; ++j) {
        out << "  state " << j + 1 << ", prior " << format("%.6f", result.priors[j]) << ":\n";
        write_matrix(out, result.states[j], result.N);
    }
    // The heading tells apart a measurement the caller held from one optimised and then merged
    // down to K outcomes.
    out << (result.held_povm ? "\nHeld POVM outcomes (K = "
                             : "\nOptimal POVM outcomes after merging (K = ")
        << result.K << output_dimension_text(result) << "):\n";
    for (int k = 0; k < result.K; ++k) {
        out << "  outcome " << k + 1 << ":\n";
        write_matrix(out, result.povm[k], outcome_dimension(result));
    }
    out << '\n';
}
