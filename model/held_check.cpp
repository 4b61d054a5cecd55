// Checks of held matrices, and their repair within the tolerance a check lets in.
#include "model/held_check.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/mut_inf.h"

namespace {

// Three significant digits: 0.000123456 gives "0.000123", and 2e-9 gives "2e-09" before it is
// shortened below.
std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    std::string shown = text;
    const auto exponent = shown.find("e-0");  // 1e-9, not 1e-09
    // Erases the zero right after the minus sign; positive exponents such as "1e+09" keep both
    // digits.
    if (exponent != std::string::npos) shown.erase(exponent + 2, 1);
    return shown;
}

// The checks every held matrix must pass: N x N (the reader ensures it; a matrix handed in
// directly is checked here too), finite, Hermitian, no eigenvalue below the floor.
std::string matrix_fault(const ComplexMatrix& X, int N, const std::string& name,
                         const HeldTolerances& tolerances) {
    // Both the row count and the column count must equal N before any entry is read, so the loops
    // below stay in bounds.
    const auto wrong_size = [&](std::size_t size) { return static_cast<int>(size) != N; };
    if (wrong_size(X.size()) || wrong_size(X.cols()))
        return name + " is not " + std::to_string(N) + " x " + std::to_string(N) +
               ", the dimension N of the channel's states.";
    // Finiteness comes first because a NaN gap would make the Hermitian comparison below false and
    // let the matrix past it.
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c)
            if (!std::isfinite(X[r][c].real()) || !std::isfinite(X[r][c].imag()))
                return name + ": row " + std::to_string(r + 1) + ", column " +
                       std::to_string(c + 1) + " is not a number.";
    }
    // Each pair is visited once (c >= r). On the diagonal the gap is twice the imaginary part, so
    // X_rr = 1 + 1e-9i gives 2e-9, above the exact tolerance of 1e-9.
    for (int r = 0; r < N; ++r)
        for (int c = r; c < N; ++c) {
            const double gap = std::abs(X[r][c] - std::conj(X[c][r]));
            if (gap > tolerances.hermitian)
                return name + " is not Hermitian: the entries (" + std::to_string(r + 1) + "," +
                       std::to_string(c + 1) + ") and (" + std::to_string(c + 1) + "," +
                       std::to_string(r + 1) + ") are not complex conjugates (they differ by " +
                       number_text(gap) + ").";
        }
    // Entries so large that the solver overflows give eigenvalues that are not numbers.
    const double smallest = hermitian_eigenvalues(X, N).front();
    // The eigenvalues come in ascending order, so front() is the smallest; NaN there means the
    // solver's input overflowed or the solver failed.
    if (std::isnan(smallest))
        return name + " has entries too large to use: its eigenvalues cannot be computed.";
    // Written as a negated >= so a NaN would also be refused. With the exact tolerance 1e-9, an
    // eigenvalue of -2e-9 is refused while -5e-10 passes.
    if (!(smallest >= -tolerances.eigenvalue))
        return name + " has the eigenvalue " + number_text(smallest) + ", below -" +
               number_text(tolerances.eigenvalue) + ": it is not positive semidefinite.";
    return "";
}

std::string count_fault(std::size_t count, const char* what) {
    if (count < 1) return std::string("No ") + what + " were given.";
    if (count > static_cast<std::size_t>(MutInf::largest_size))
        return std::string("There are ") + std::to_string(count) + " " + what + ", more than " +
               std::to_string(MutInf::largest_size) + ".";
    return "";
}

}  // namespace

std::vector<double> hermitian_eigenvalues(const ComplexMatrix& X, int n) {
    Eigen::MatrixXcd H(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) H(r, c) = 0.5 * (X[r][c] + std::conj(X[c][r]));
    // Finite entries can still overflow in X_rc + conj(X_cr); a vector of NaN then reports that to
    // matrix_fault instead of running the solver.
    if (!H.allFinite()) return std::vector<double>(n, std::nan(""));
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(H, Eigen::EigenvaluesOnly);
    if (eigen.info() != Eigen::Success) return std::vector<double>(n, std::nan(""));
    const Eigen::VectorXd& values = eigen.eigenvalues();
    return std::vector<double>(values.data(), values.data() + n);
}

std::string held_states_fault(const ComplexMatrix3D& states, int N,
                              const HeldTolerances& tolerances) {
    // The count is checked first, then each matrix in turn, then the sum of traces; the first
    // fault found is the one returned.
    if (std::string fault = count_fault(states.size(), "states"); !fault.empty()) return fault;
    const int J = static_cast<int>(states.size());
    double total = 0;
    for (int j = 0; j < J; ++j) {
        const std::string fault =
            matrix_fault(states[j], N, "rho" + std::to_string(j + 1), tolerances);
        if (!fault.empty()) return fault;
        for (int n = 0; n < N; ++n) total += states[j][n][n].real();
    }
    // For example, traces 0.3 and 0.6 sum to 0.9, which is off by 0.1, far beyond the exact
    // tolerance of 1e-6, so the states are refused.
    if (std::abs(total - 1) > tolerances.sum)
        return "The traces of the states (their priors) sum to " + std::to_string(total) +
               ", not 1 (within " + number_text(tolerances.sum) + ").";
    return "";
}

std::string held_outcomes_fault(const ComplexMatrix3D& outcomes, int N,
                                const HeldTolerances& tolerances) {
    if (std::string fault = count_fault(outcomes.size(), "POVM outcomes"); !fault.empty())
        return fault;
    const int K = static_cast<int>(outcomes.size());
    for (int k = 0; k < K; ++k) {
        const std::string fault =
            matrix_fault(outcomes[k], N, "Pi" + std::to_string(k + 1), tolerances);
        if (!fault.empty()) return fault;
    }
    // The outcomes are summed entry by entry and compared with the identity; the first entry
    // beyond the sum tolerance, in row order, is reported.
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            Complex sum = 0;
            for (int k = 0; k < K; ++k) sum += outcomes[k][r][c];
            const double gap = std::abs(sum - Complex(r == c ? 1.0 : 0.0));
            if (gap > tolerances.sum)
                return "The POVM outcomes do not sum to the identity: entry (" +
                       std::to_string(r + 1) + "," + std::to_string(c + 1) + ") of the sum is " +
                       number_text(std::abs(sum)) + ", off by " + number_text(gap) + " (allowed " +
                       number_text(tolerances.sum) + ").";
        }
    return "";
}

namespace {

// X made Hermitian with its eigenvalues below 0 set to 0; returns the most negative one (0 when
// none is).
double clip_negative_part(ComplexMatrix& X, int N) {
    // The Hermitian part is always written back, even when no eigenvalue is clipped.
    Eigen::MatrixXcd H(N, N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) H(r, c) = 0.5 * (X[r][c] + std::conj(X[c][r]));
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(H);
    // A value between -1e-12 and 0 is returned but not clipped: the caller sees, for example,
    // -5e-13 while the matrix keeps that eigenvalue.
    const double smallest = std::min(eigen.eigenvalues()(0), 0.0);
    if (smallest < -1e-12) {
        const Eigen::VectorXd clipped = eigen.eigenvalues().cwiseMax(0.0);
        H = eigen.eigenvectors() * clipped.asDiagonal() * eigen.eigenvectors().adjoint();
    }
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) X[r][c] = H(r, c);
    return smallest;
}

// Replaces x by the smaller of x and y.
void keep_smaller(double& x, double y) {
    x = std::min(x, y);
}

}  // namespace

std::string make_states_exact(ComplexMatrix3D& states, int N) {
    // Works on a copy, so the caller's states change only when a warning is returned, and then all
    // of them at once.
    ComplexMatrix3D exact = states;
    double smallest = 0, total = 0;
    for (ComplexMatrix& state : exact) {
        keep_smaller(smallest, clip_negative_part(state, N));
        for (int n = 0; n < N; ++n) total += state[n][n].real();
    }
    // Within 1e-12, the symmetrized copy is dropped, so input that is already exact stays exactly
    // as given and no warning is made.
    if (smallest >= -1e-12 && std::abs(total - 1) <= 1e-12) return "";
    for (ComplexMatrix& state : exact)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) state[r][c] /= total;
    states = std::move(exact);
    std::string what = "their traces summed to " + number_text(total);
    if (smallest < -1e-12)
        what += " and an eigenvalue of " + number_text(smallest) + " was set to 0";
    return "The held states were made exact before the search: " + what + ".";
}

std::string make_outcomes_exact(ComplexMatrix3D& outcomes, int N) {
    ComplexMatrix3D exact = outcomes;
    double smallest = 0;
    Eigen::MatrixXcd S = Eigen::MatrixXcd::Zero(N, N);
    for (ComplexMatrix& outcome : exact) {
        keep_smaller(smallest, clip_negative_part(outcome, N));
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) S(r, c) += outcome[r][c];
    }
    // This is the largest entry modulus of S - I, computed from the clipped outcomes.
    const double deviation = (S - Eigen::MatrixXcd::Identity(N, N)).cwiseAbs().maxCoeff();
    if (smallest >= -1e-12 && deviation <= 1e-12) return "";
    // Pi_k -> S^-1/2 Pi_k S^-1/2 keeps each outcome positive and makes them sum to I.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(S);
    // For outcomes that passed held_outcomes_fault, S is near I, so its eigenvalues are near 1 and
    // its inverse square root exists.
    const Eigen::MatrixXcd root = eigen.operatorInverseSqrt();
    for (ComplexMatrix& outcome : exact) {
        Eigen::MatrixXcd X(N, N);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) X(r, c) = outcome[r][c];
        // The new outcomes sum to S^-1/2 S S^-1/2 = I, and each stays positive semidefinite
        // because it is a congruence of one.
        X = root * X * root;
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) outcome[r][c] = 0.5 * (X(r, c) + std::conj(X(c, r)));
    }
    outcomes = std::move(exact);
    std::string what = "their sum differed from the identity by " + number_text(deviation);
    if (smallest < -1e-12)
        what += " and an eigenvalue of " + number_text(smallest) + " was set to 0";
    return "The held POVM outcomes were made exact before the search: " + what + ".";
}
