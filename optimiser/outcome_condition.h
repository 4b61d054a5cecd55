#pragma once

#include <Eigen/Dense>
#include <cstdint>

#include "model/matrix.h"

#include "optimiser/pure_state_search.h"

// Holevo's first-order condition on the measurement of an ensemble. With the outputs sigma_j
// (traces p_j, their sum sigma) and the outcomes Pi_k of a point, let
//   R(Pi) = sum_j sigma_j log2(tr(sigma_j Pi) / (p_j tr(sigma Pi))),  Lambda = sum_k R(Pi_k) Pi_k,
// so that I = tr Lambda. The measurement is the best of all measurements for the ensemble only
// if no rank-one outcome phi has <phi|R(phi)|phi> > <phi|Lambda|phi>: the difference is how
// fast I grows, in bits per unit of trace, as a little of the outcome |phi><phi| is taken from
// the others. It fires where the measurement has too few outcomes (an optimal one may need up
// to N^2 rank-one outcomes).

// <phi|R(phi)|phi> - <phi|Lambda|phi> as a function of |phi><phi| (convex: the first term is a
// relative entropy of the distribution tr(sigma_j P) against p_j, scaled by tr(sigma P)).
class OutcomeGain : public PureStateFunction {
  public:
    /// \param outputs  N^2 x J: sigma_j in coordinates.  \param lambda  N x N: Hermitian.
    OutcomeGain(const Eigen::MatrixXd& outputs, const Eigen::MatrixXcd& lambda, int N);
    double value(const Eigen::VectorXcd& phi, Eigen::MatrixXcd* gradient) override;

  private:
    const Eigen::MatrixXd& outputs_;
    Eigen::MatrixXd lambda_dual_;  // N^2 x 1
    Eigen::VectorXd prior_;        // J: p_j
    int N_;
    Eigen::VectorXd outcome_, weights_, R_;
};

struct MissingOutcome {
    double bits = 0;       // the largest violation found (0 when there is none), bits
    Eigen::VectorXcd phi;  // the outcome that attains it, unit norm
};

/// The largest violation of Holevo's condition over rank-one outcomes, by ascent from the
/// outcomes' and outputs' top eigenvectors and random points. A violation found is a witness:
/// the measurement is not the best for the ensemble.
/// \param outputs   N^2 x J: sigma_j = E(rho_j), coordinates, traces p_j.
/// \param outcomes  N^2 x K: Pi_k in dual coordinates, summing to the identity.
MissingOutcome missing_outcome(const Eigen::MatrixXd& outputs, const Eigen::MatrixXd& outcomes,
                               int N, std::uint64_t seed);

/// The outcomes u_k u_k^dagger of the rows u_k of A_dagger (K x N), in dual coordinates (N^2 x K).
Eigen::MatrixXd outcome_coordinates(const ComplexMatrix& A_dagger, int N);

/// The violation of Holevo's condition above which an outcome is missing, for a value accurate
/// to `tolerance` bits. The condition is a rate (bits per unit of trace), not a gain: an ascent
/// that has converged, its last steps gaining less than 1e-4 of the tolerance, still leaves a
/// rate of the order of the square root of those gains (1e-6 bits at 16 outcomes of trine x
/// trine, where the value is exact); a missing outcome gives a rate of order 0.1.
double outcome_rate_resolution(double tolerance);
