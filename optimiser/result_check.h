#pragma once

#include <optional>
#include <string>

#include "model/point.h"
#include "optimiser/capacity_bound.h"
#include "optimiser/objective.h"

// What the checks beside a result show, each in bits, and one plain sentence of what holds:
// - the measurement bound B of the result's measurement (no ensemble gets more than B with it;
//   optimiser/measurement_bound.h), never above what holds anyway: log2 K, log2 of the smaller
//   of the inputs' and outputs' dimensions, and the capacity bound;
// - the Holevo quantity chi of its ensemble (no measurement gets more than chi from it);
// - the capacity bound U at the ensemble's average output (no ensemble and measurement get
//   more; optimiser/capacity_bound.h), where states are searched;
// - with held states, Holevo's condition on the measurement (optimiser/outcome_condition.h).
// B and U are maxima over pure inputs found by a search: they are bounds only where that search
// agreed, and words of proof are said only then.
struct ResultCheck {
    double measurement_bound = 0;           // B, bits
    bool measurement_bound_agreed = false;  // B is a bound: its search agreed, or a cap gave it
    double holevo_chi = 0;  // S(sum_j p_j E(rho_j)) - sum_j p_j S(E(rho_j) / p_j), bits
    std::optional<double> capacity_bound;  // U, bits; none with every state held
    bool capacity_bound_agreed = false;    // U's search agreed
    double outcome_gain = 0;  // held states: the largest violation of Holevo's condition, bits
    bool bound_met = false;   // B is a bound within the tolerance of the value
    // The value is the optimum of the question asked: U (chi with held states, B with a held
    // measurement) is a bound within the tolerance of it.
    bool proven = false;
    // "proven optimal: ...", "no ensemble does better with this measurement (...)",
    // "not verified: ...", the range the optimum lies in, or, with every state held, what chi
    // says: "the states are held: no measurement gets more from them ...".
    std::string sentence;
};

/// The checks of `point`, whose value is `bits`, with the objective it was found on.
/// \param tolerance  bits: a bound within it of the value meets it.
/// \param capacity   the capacity bound at the point's average output when already searched
///                   (a start's proof), or null: it is then searched here.
ResultCheck check_result(Objective& objective, const Point& point, double bits, double tolerance,
                         const CapacityBound* capacity = nullptr);
