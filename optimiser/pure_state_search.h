#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/hermitian_channel.h"
#include "model/matrix.h"

// The largest value over pure inputs psi (unit vectors of C^N) of a function f(|psi><psi|) that
// is convex in the operator. Every bound beside a result is such a maximum, and a local maximum
// of a bound is no bound: the search climbs from many points and says whether its best was
// reached from several of them.
//
// Each step of a climb takes the top eigenvector of the gradient operator G of f at the current
// point: since f is convex, f(P') >= f(P) + tr(G (P' - P)), so that step never lowers f where G
// is finite. Where G is not (an output on the edge of the states, as a pure output of the
// identity channel), a step along the great circle of the gradient is taken instead.

class PureStateFunction {
  public:
    virtual ~PureStateFunction() = default;
    /// f at |psi><psi| (psi of unit norm), in bits; with `gradient`, also the gradient operator
    /// G (N x N, Hermitian; only its action up to a multiple of the identity matters).
    virtual double value(const Eigen::VectorXcd& psi, Eigen::MatrixXcd* gradient) = 0;
};

struct PureStateSearch {
    int least_starts = 4;     // independent starts climbed whatever they find
    int most_starts = 64;     // independent starts at most
    int enough_agreeing = 3;  // independent starts within `agreement` of the best end the search
    double agreement = 1e-7;  // bits
    int most_steps = 200;     // per climb
    double smallest_gain = 1e-13;  // bits: a climb ends at a step that gains less
    // A value that bounds the maximum anyway (as log2 N bounds every capacity bound's use): once
    // a climb reaches it, the search ends, agreed.
    double ceiling = HUGE_VAL;
    // For a caller that only asks whether the maximum lies at or below a value: once a climb
    // passes it, that climb and the search end (agreed only if it already was).
    double enough_above = HUGE_VAL;
    std::uint64_t seed = 1;  // of the random starts
};

struct PureStateMaximum {
    double bits = -HUGE_VAL;  // the best value found
    Eigen::VectorXcd psi;     // where, unit norm
    // The ends of the climbs, each far from the ones before it (overlap |<a|b>|^2 below 1/2),
    // best first (the first is the best), with their values in bits.
    std::vector<std::pair<double, Eigen::VectorXcd>> maxima;
    int starts = 0;       // climbs made, anchored and independent
    int independent = 0;  // of them, independent
    int agreeing = 0;     // independent climbs that ended within the agreement of the best
    bool agreed = false;  // agreeing reached enough_agreeing
    long steps = 0;       // steps of every climb (evaluations of f with its gradient)
};

/// Climbs from every anchor (points of the problem's own, such as the states of a result, which
/// sit at its local maxima: they never count toward agreement), then from the candidates in
/// order, then from random points, until at least search.least_starts independent climbs were
/// made and search.enough_agreeing of them ended within search.agreement of the best, or
/// search.most_starts independent climbs were made. Each climb goes on from a small random move
/// of its end that gains (a saddle's), up to three times.
PureStateMaximum maximise_over_pure_states(PureStateFunction& f, int N,
                                           const std::vector<Eigen::VectorXcd>& anchors,
                                           const std::vector<Eigen::VectorXcd>& candidates,
                                           const PureStateSearch& search);

/// The top eigenvector of each state (N x N, positive): the anchors of a point's bounds.
std::vector<Eigen::VectorXcd> top_eigenvectors(const ComplexMatrix3D& states);
