#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/matrix.h"

// The bound a measurement puts on every ensemble: with the effects F_k = E^dagger(Pi_k) and the
// outcome distribution q of a point,
//   B = max over pure inputs psi of sum_k W(k|psi) log2(W(k|psi) / q_k),
//   W(k|psi) = <psi| F_k |psi>,
// is at least the point's mutual information, and no ensemble gets more than B with this
// measurement (the classical capacity bound max_x D(W(.|x) || q)). At an optimal ensemble for
// the measurement B equals I; where B exceeds I, the maximising psi is a state worth adding.
// At a point polished to the rounding of I, B found this way exceeds I by 1e-9 to a few 1e-8
// even where the point is optimal for its measurement: a gap below this tells nothing.
inline constexpr double bound_resolution = 1e-7;  // bits

struct MeasurementBound {
    double bits = 0;    // B, as found (a lower estimate of the maximum: a local search)
    ComplexVector psi;  // the maximising pure input, unit norm
    // The other local maxima the search met, each far from the ones before it (overlap
    // |<a|b>|^2 below 1/2), best first, with their values D(W(.|psi) || q) in bits: inputs
    // that are also missing when their value exceeds the point's I.
    std::vector<std::pair<double, ComplexVector>> others;
};

/// B by ascent from the top eigenvectors of the effects and a few random points: each step
/// takes the top eigenvector of Lambda(psi) = sum_k (log2(W(k|psi) / q_k) + 1/ln 2) F_k, which
/// never lowers the value (it is convex in |psi><psi|).
/// \param effects  N^2 x K: F_k in dual coordinates.  \param q  K: the outcome distribution.
MeasurementBound measurement_bound(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q, int N,
                                   std::uint64_t seed);
