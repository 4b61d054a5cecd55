// Holevo's condition on a measurement: Lambda from the table of the point, and the largest
// violation over rank-one outcomes.
#include "optimiser/outcome_condition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/hermitian_eigen.h"
#include "model/information.h"
#include "optimiser/measurement_bound.h"

// Each prior p_j is the trace of sigma_j, read from its diagonal coordinates, and floored at
// smallest_probability so that the logarithms in value() never divide by zero.
OutcomeGain::OutcomeGain(const Eigen::MatrixXd& outputs, const Eigen::MatrixXcd& lambda, int N)
    : outputs_(outputs),
      lambda_dual_(N * N, 1),
      prior_(outputs.cols()),
      N_(N),
      outcome_(N * N),
      weights_(outputs.cols()),
      R_(N * N) {
    coordinates_of_matrix(lambda, true, lambda_dual_.data());
    for (Eigen::Index j = 0; j < outputs.cols(); ++j) {
        double trace = 0;
        // Diagonal entry n sits at n N - n(n-1)/2, after the N - q entries of every earlier row q;
        // for N = 2 the diagonals are at 0 and 2.
        for (int n = 0; n < N; ++n) trace += outputs(n * N - n * (n - 1) / 2, j);
        prior_(j) = std::max(trace, smallest_probability);
    }
}

double OutcomeGain::value(const Eigen::VectorXcd& phi, Eigen::MatrixXcd* gradient) {
    // The outcome |phi><phi| in dual coordinates against the outputs' plain ones.
    Eigen::MatrixXcd P = phi * phi.adjoint();
    coordinates_of_matrix(P, true, outcome_.data());
    // a_j = tr(sigma_j P) and their sum b = tr(sigma P) give weights w_j = log2(a_j / (p_j b)), so
    // the sum of a_j w_j is <phi|R(phi)|phi>.
    const Eigen::VectorXd a = outputs_.transpose() * outcome_;  // tr(sigma_j P)
    const double b = std::max(a.sum(), smallest_probability);
    double value = 0;
    for (Eigen::Index j = 0; j < a.size(); ++j) {
        const double aj = std::max(a(j), smallest_probability);
        weights_(j) = std::log2(aj / (prior_(j) * b));
        value += aj * weights_(j);
    }
    Eigen::VectorXd plain(N_ * N_);
    pure_state_coordinates(phi, plain.data());
    value -= plain.dot(lambda_dual_.col(0));
    // The 1/ln2 terms of the relative entropy's derivative cancel because the a_j sum to b,
    // leaving R(phi) - Lambda as the gradient.
    if (gradient) {
        R_.noalias() = outputs_ * weights_;
        matrix_of_coordinates(R_.data(), N_, false, *gradient);
        Eigen::MatrixXcd lambda;
        matrix_of_coordinates(lambda_dual_.data(), N_, true, lambda);
        *gradient -= lambda;
    }
    return value;
}

MissingOutcome missing_outcome(const Eigen::MatrixXd& outputs, const Eigen::MatrixXd& outcomes,
                               int N, std::uint64_t seed) {
    const Eigen::Index J = outputs.cols(), K = outcomes.cols();
    // The table p(j,k) and R(Pi_k) = sum_j sigma_j log2(p(j,k) / (p_j q_k)).
    InformationTable table(static_cast<int>(J), static_cast<int>(K));
    table.P.noalias() = outputs.transpose() * outcomes;
    table.mutual_information(true);
    const double ln2 = std::log(2.0);
    // W plus 1/ln2 serves as the log2 ratio in R(Pi_k).
    const Eigen::MatrixXd log_ratio = table.W.array() + 1 / ln2;  // J x K
    Eigen::MatrixXcd lambda = Eigen::MatrixXcd::Zero(N, N), R(N, N), Pi(N, N);
    Eigen::VectorXd R_coordinates(N * N);
    std::vector<Eigen::VectorXcd> candidates;
    HermitianEigen eigen(N);
    for (Eigen::Index k = 0; k < K; ++k) {
        R_coordinates.noalias() = outputs * log_ratio.col(k);
        matrix_of_coordinates(R_coordinates.data(), N, false, R);
        matrix_of_coordinates(outcomes.col(k).data(), N, true, Pi);
        // Lambda accumulates R(Pi_k) Pi_k over every outcome, so that I = tr Lambda.
        lambda.noalias() += R * Pi;
        // Starts: each outcome's top eigenvector, then each output's top and bottom eigenvectors.
        eigen.compute(Pi);
        candidates.push_back(eigen.eigenvectors().col(N - 1));
    }
    lambda = 0.5 * (lambda + lambda.adjoint());  // Hermitian at a stationary point
    for (Eigen::Index j = 0; j < J; ++j) {
        matrix_of_coordinates(outputs.col(j).data(), N, false, R);
        eigen.compute(R);
        candidates.push_back(eigen.eigenvectors().col(N - 1));
        candidates.push_back(eigen.eigenvectors().col(0));
    }
    OutcomeGain gain(outputs, lambda, N);
    PureStateSearch search;
    // Every candidate is tried, plus four random starts; agreement can never end the search early.
    search.least_starts = static_cast<int>(candidates.size()) + 4;
    search.most_starts = search.least_starts;
    search.enough_agreeing = search.most_starts + 1;  // a violation found is what counts
    search.seed = seed;
    const PureStateMaximum found = maximise_over_pure_states(gain, N, {}, candidates, search);
    MissingOutcome missing;
    // Only a positive violation is a witness; otherwise bits stays 0 and phi empty.
    if (found.bits > 0) missing.bits = found.bits, missing.phi = found.psi;
    return missing;
}

Eigen::MatrixXd outcome_coordinates(const ComplexMatrix& A_dagger, int N) {
    const int K = static_cast<int>(A_dagger.size());
    Eigen::MatrixXd outcomes(N * N, K);
    Eigen::VectorXcd u(N);
    for (int k = 0; k < K; ++k) {
        for (int n = 0; n < N; ++n) u(n) = A_dagger[k][n];
        coordinates_of_matrix(u * u.adjoint(), true, outcomes.col(k).data());
    }
    return outcomes;
}

// At tolerance 1e-6 this gives 0.1 * 1e-3 = 1e-4 bits, unless bound_resolution is larger.
double outcome_rate_resolution(double tolerance) {
    return std::max({tolerance, bound_resolution, 0.1 * std::sqrt(tolerance)});
}
