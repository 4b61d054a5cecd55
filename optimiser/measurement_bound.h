#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/matrix.h"
#include "optimiser/pure_state_search.h"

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
    double bits = 0;    // B, as found (the best local maximum the search reached)
    ComplexVector psi;  // the maximising pure input, unit norm
    // The other local maxima the search met, each far from the ones before it (overlap
    // |<a|b>|^2 below 1/2), best first, with their values D(W(.|psi) || q) in bits: inputs
    // that are also missing when their value exceeds the point's I.
    std::vector<std::pair<double, ComplexVector>> others;
    // Several independent climbs ended at B: only then is B taken for the maximum (a local
    // maximum of a bound is no bound). The quick search never says so.
    bool agreed = false;
    int starts = 0;  // climbs made
    long steps = 0;  // their steps, each a K N^2 product and an N x N eigen decomposition
};

// D(W(.|psi) || q) in bits as a function of |psi><psi|, with its gradient operator
// Lambda(psi); the effects and q must outlive it.
class MeasurementDivergence : public PureStateFunction {
  public:
    /// \param effects  N^2 x K: F_k in dual coordinates.  \param q  K: the outcome distribution.
    MeasurementDivergence(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q, int N);
    double value(const Eigen::VectorXcd& psi, Eigen::MatrixXcd* gradient) override;

  private:
    const Eigen::MatrixXd& effects_;
    const Eigen::VectorXd& q_;
    int N_;
    Eigen::VectorXd state_, W_, c_, lambda_;
};

/// B by a quick search, for a climbing start: ascent from the top eigenvectors of the effects of
/// the 8 least likely outcomes (where a new input gains most) and 2 random points. Each step
/// takes the top eigenvector of Lambda(psi) = sum_k (log2(W(k|psi) / q_k) + 1/ln 2) F_k, which
/// never lowers the value (it is convex in |psi><psi|). A value above the point's information
/// is a missing input found; a value at it proves nothing.
/// \param effects  N^2 x K: F_k in dual coordinates.  \param q  K: the outcome distribution.
MeasurementBound measurement_bound(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q, int N,
                                   std::uint64_t seed);

/// B by a thorough search, for the check beside a result: the same ascent from `anchors` (the
/// states of the point, which never count toward agreement), the top eigenvectors of every
/// effect and random points, more of them as N and K grow, until three independent climbs end
/// within bound_resolution / 10 of the best (agreed) or the starts run out.
MeasurementBound thorough_measurement_bound(const Eigen::MatrixXd& effects,
                                            const Eigen::VectorXd& q, int N,
                                            const std::vector<Eigen::VectorXcd>& anchors,
                                            std::uint64_t seed);

/// The starts of the thorough search beyond its candidates, for N and K: at least, and at most.
int least_bound_starts(int N, int K);
int most_bound_starts(int N, int K);
