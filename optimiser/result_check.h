#pragma once

#include <string>

#include "model/point.h"
#include "optimiser/objective.h"

// What the checks beside a result show: the measurement bound B of the result's measurement
// (no ensemble gets more than B with it; optimiser/measurement_bound.h) and the Holevo quantity
// chi of its ensemble (no measurement gets more than chi from it), both in bits, and one plain
// sentence of what holds.
struct ResultCheck {
    double measurement_bound = 0;  // B, bits
    double holevo_chi = 0;         // S(sum_j p_j E(rho_j)) - sum_j p_j S(E(rho_j) / p_j), bits
    bool bound_met = false;        // B is within the tolerance of the value
    // "no ensemble does better with this measurement (...)", "not verified: ...", or, with
    // every state held, what chi says: "the states are held: no measurement gets more ...".
    std::string sentence;
};

/// The checks of `point`, whose value is `bits`, with the objective it was found on.
/// \param tolerance  bits: B within it of the value meets the bound.
ResultCheck check_result(Objective& objective, const Point& point, double bits, double tolerance);
