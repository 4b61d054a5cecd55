/*
 * Computes the measurement bound B by maximising D(W(.|psi) || q) over pure inputs.
 * MeasurementDivergence turns psi into plain coordinates, takes W = tr(F_k P) for every effect at
 * once, and builds the gradient operator from the same effects matrix. Both entry points seed
 * maximise_over_pure_states with top eigenvectors of effects, least likely outcome first. The
 * quick search runs a fixed number of starts and always reports agreed false. The thorough search
 * takes every effect plus anchors and more starts as N and K grow. bound_of copies the search's
 * result into a MeasurementBound.
 */
#include "optimiser/measurement_bound.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "model/hermitian_eigen.h"
#include "model/information.h"
#include "optimiser/pure_state_search.h"

namespace {

constexpr double ln2 = 0.6931471805599453;

// The top eigenvectors of the effects, least likely outcome first; `most` of them.
std::vector<Eigen::VectorXcd> effect_tops(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q,
                                          int N, Eigen::Index most) {
    const Eigen::Index K = effects.cols();
    std::vector<Eigen::Index> order(K);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps equal-q outcomes in effect order, so the same effects and q always give
    // the same starts.
    std::stable_sort(order.begin(), order.end(),
                     [&](Eigen::Index a, Eigen::Index b) { return q(a) < q(b); });
    HermitianEigen eigen(N);
    Eigen::MatrixXcd F(N, N);
    std::vector<Eigen::VectorXcd> tops;
    for (Eigen::Index i = 0; i < std::min(K, most); ++i) {
        matrix_of_coordinates(effects.col(order[i]).data(), N, true, F);
        eigen.compute(F);
        // This is the eigenvector of the largest eigenvalue: the pure input that gives this
        // outcome most often.
        tops.push_back(eigen.eigenvectors().col(N - 1));
    }
    return tops;
}

MeasurementBound bound_of(const PureStateMaximum& found, int N) {
    MeasurementBound bound;
    bound.bits = found.bits;
    // psi is left empty unless the search returned exactly N amplitudes.
    if (found.psi.size() == N) bound.psi.assign(found.psi.data(), found.psi.data() + N);
    // Index 0 is skipped: the best maximum is already in bits and psi, so others holds only the
    // rest.
    for (std::size_t i = 1; i < found.maxima.size(); ++i) {
        const Eigen::VectorXcd& psi = found.maxima[i].second;
        bound.others.emplace_back(found.maxima[i].first, ComplexVector(psi.data(), psi.data() + N));
    }
    bound.agreed = found.agreed;
    bound.starts = found.starts;
    bound.steps = found.steps;
    return bound;
}

}  // namespace

MeasurementDivergence::MeasurementDivergence(const Eigen::MatrixXd& effects,
                                             const Eigen::VectorXd& q, int N)
    : effects_(effects), q_(q), N_(N), state_(N * N), W_(q.size()), c_(q.size()), lambda_(N * N) {}

double MeasurementDivergence::value(const Eigen::VectorXcd& psi, Eigen::MatrixXcd* gradient) {
    pure_state_coordinates(psi, state_.data());
    W_.noalias() = effects_.transpose() * state_;  // tr(F_k P): dual against plain coordinates
    double value = 0;
    for (Eigen::Index k = 0; k < W_.size(); ++k) {
        // The clamp keeps the logarithm finite when psi never gives outcome k; such a term then
        // adds almost nothing.
        const double w = std::max(W_(k), smallest_probability);
        const double log_ratio = std::log2(w / q_(k));
        value += w * log_ratio;
        // The derivative of w log2(w / q_k) in w: the weight of F_k in Lambda(psi).
        c_(k) = log_ratio + 1 / ln2;
    }
    if (gradient) {
        // lambda holds sum_k c_k F_k in dual coordinates, which is unpacked into the N x N
        // gradient.
        lambda_.noalias() = effects_ * c_;
        matrix_of_coordinates(lambda_.data(), N_, true, *gradient);
    }
    return value;
}

MeasurementBound measurement_bound(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q, int N,
                                   std::uint64_t seed) {
    MeasurementDivergence divergence(effects, q, N);
    const std::vector<Eigen::VectorXcd> tops = effect_tops(effects, q, N, 8);
    PureStateSearch quick;
    // With 8 effects, min and max starts are both 10: every top plus 2 random points.
    quick.least_starts = quick.most_starts = static_cast<int>(tops.size()) + 2;
    quick.enough_agreeing = quick.most_starts + 1;  // never: a quick search proves nothing
    quick.most_steps = 50;
    quick.seed = seed;
    MeasurementBound bound = bound_of(maximise_over_pure_states(divergence, N, {}, tops, quick), N);
    bound.agreed = false;
    return bound;
}

int least_bound_starts(int N, int K) {
    return 4 + N / 2 + K / 4;
}

int most_bound_starts(int N, int K) {
    return 16 + 4 * N + K;
}

MeasurementBound thorough_measurement_bound(const Eigen::MatrixXd& effects,
                                            const Eigen::VectorXd& q, int N,
                                            const std::vector<Eigen::VectorXcd>& anchors,
                                            std::uint64_t seed) {
    MeasurementDivergence divergence(effects, q, N);
    const int K = static_cast<int>(effects.cols());
    const std::vector<Eigen::VectorXcd> tops = effect_tops(effects, q, N, K);
    PureStateSearch thorough;
    // For N = 4 and K = 8 the thorough search makes 8 + 8 = 16 to 8 + 40 = 48 starts.
    thorough.least_starts = K + least_bound_starts(N, K);
    thorough.most_starts = K + most_bound_starts(N, K);
    thorough.agreement = bound_resolution / 10;
    thorough.seed = seed;
    return bound_of(maximise_over_pure_states(divergence, N, anchors, tops, thorough), N);
}
