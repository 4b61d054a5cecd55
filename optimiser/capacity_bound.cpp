// The capacity bound: D(E(psi) || sigma) and its gradient through the channel on coordinates, and
// its maximum over pure inputs.
#include "optimiser/capacity_bound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double mixed_in = 1e-13;  // of the maximally mixed state, into sigma
// Eigenvalues of an output at or below this count as zero: they add nothing to its entropy, and
// their logarithm in the gradient is taken as 0, so that a pure output (as every output of the
// identity channel) does not pin the climb to its own support. The climb keeps only steps that
// gain, so this choice changes the path, never the value.
constexpr double zero_eigenvalue = 1e-14;

}  // namespace

CapacityDivergence::CapacityDivergence(const HermitianChannel& channel,
                                       const Eigen::MatrixXcd& sigma)
    : channel_(channel),
      N_in_(channel.N_in()),
      N_out_(channel.N_out()),
      log_sigma_(N_out_ * N_out_, 1),
      state_(N_in_ * N_in_, 1),
      gradient_(N_in_ * N_in_, 1),
      output_(N_out_ * N_out_, 1),
      work_(std::max(N_in_, N_out_) * std::max(N_in_, N_out_), 1),
      dual_(N_out_ * N_out_, 1),
      logs_(N_out_),
      eigen_(N_out_) {
    const int N = N_out_;
    const Eigen::MatrixXcd mixed =
        (1 - mixed_in) * sigma + mixed_in / N * Eigen::MatrixXcd::Identity(N, N);
    eigen_.compute(mixed);
    Eigen::VectorXd logs(N);
    for (int n = 0; n < N; ++n)
        logs(n) = std::log2(std::max(eigen_.eigenvalues()(n), mixed_in / N));
    const Eigen::MatrixXcd log_sigma =
        eigen_.eigenvectors() * logs.asDiagonal() * eigen_.eigenvectors().adjoint();
    coordinates_of_matrix(log_sigma, true, log_sigma_.data());
}

double CapacityDivergence::value(const Eigen::VectorXcd& psi, Eigen::MatrixXcd* gradient) {
    pure_state_coordinates(psi, state_.data());
    channel_.apply(state_, output_, work_, false);
    matrix_of_coordinates(output_.data(), N_out_, false, output_matrix_);
    // Most calls are the climbs' trials along a great circle, which need the value alone: the
    // eigenvectors are only formed for the gradient (the eigenvalues are the same either way).
    eigen_.compute(output_matrix_, gradient ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
    const Eigen::VectorXd& lambda = eigen_.eigenvalues();
    double value = -output_.col(0).dot(log_sigma_.col(0));  // -tr(E(P) log2 sigma)
    Eigen::VectorXd& logs = logs_;
    for (int n = 0; n < N_out_; ++n) {
        logs(n) = lambda(n) > zero_eigenvalue ? std::log2(lambda(n)) : 0.0;
        if (lambda(n) > zero_eigenvalue) value += lambda(n) * logs(n);
    }
    if (gradient) {
        log_output_.noalias() =
            eigen_.eigenvectors() * logs.asDiagonal() * eigen_.eigenvectors().adjoint();
        coordinates_of_matrix(log_output_, true, dual_.data());
        dual_ -= log_sigma_;
        channel_.apply(dual_, gradient_, work_, true);
        matrix_of_coordinates(gradient_.data(), N_in_, true, *gradient);
    }
    return value;
}

std::vector<Eigen::VectorXcd> CapacityDivergence::linear_part_tops() const {
    Eigen::MatrixXd minus_log = -log_sigma_, adjoint(N_in_ * N_in_, 1), work = work_;
    channel_.apply(minus_log, adjoint, work, true);
    Eigen::MatrixXcd G;
    matrix_of_coordinates(adjoint.data(), N_in_, true, G);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(G);
    std::vector<Eigen::VectorXcd> tops;
    for (int n = N_in_ - 1; n >= 0; --n) tops.push_back(eigen.eigenvectors().col(n));
    return tops;
}

CapacityBound capacity_bound(const HermitianChannel& channel, const Eigen::MatrixXcd& sigma,
                             const std::vector<Eigen::VectorXcd>& anchors, std::uint64_t seed,
                             double enough_above, double agreement) {
    const int N = channel.N_in();
    CapacityDivergence divergence(channel, sigma);
    // Every eigenvector of the linear part is climbed from, not only its top few. At any local
    // maximum of the mutual information every input the ensemble uses has the same divergence
    // (its value), so that climbs ending at different such inputs agree on a value below U;
    // an input the ensemble misses may be reached from few points. Where the channel maps
    // product inputs of one basis to commuting outputs (a classical channel read in a basis),
    // these eigenvectors are that basis, and the search sees every one of its inputs: the
    // classical channel of bench/proof_bench.cpp used five times had climbs
    // from four tops and random points agree on 1.7172111 bits at a local maximum of 1.7172110,
    // under its optimum 1.7213131.
    const std::vector<Eigen::VectorXcd> tops = divergence.linear_part_tops();
    PureStateSearch search;
    search.least_starts = static_cast<int>(tops.size()) + 2 + N / 16;
    search.most_starts = static_cast<int>(tops.size()) + 8 + N / 4;
    search.agreement = agreement;
    // Climbs toward outputs of low rank crawl and end some 1e-8 apart.
    search.smallest_gain = 1e-11;
    search.ceiling = std::log2(static_cast<double>(std::min(N, channel.N_out())));
    search.enough_above = enough_above;
    search.seed = seed;
    const PureStateMaximum found = maximise_over_pure_states(divergence, N, anchors, tops, search);
    CapacityBound bound;
    bound.bits = found.bits;
    bound.psi = found.psi;
    bound.agreed = found.agreed;
    bound.starts = found.starts;
    bound.steps = found.steps;
    return bound;
}
