#include "model/hermitian_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// U diag(spectrum) U^dagger with U a random unitary.
Eigen::MatrixXcd with_spectrum(const Eigen::VectorXd& spectrum, std::mt19937& random) {
    const Eigen::Index N = spectrum.size();
    std::normal_distribution<double> gaussian;
    Eigen::MatrixXcd G(N, N);
    for (Eigen::Index r = 0; r < N; ++r)
        for (Eigen::Index c = 0; c < N; ++c)
            G(r, c) = std::complex<double>(gaussian(random), gaussian(random));
    const Eigen::MatrixXcd U = Eigen::HouseholderQR<Eigen::MatrixXcd>(G).householderQ();
    return U * spectrum.asDiagonal() * U.adjoint();
}

// The decomposition reproduces H, its vectors are orthonormal and its values ascend and match
// the spectrum H was made of (each within rounding of H's norm).
void expect_decomposes(const Eigen::MatrixXcd& H, const Eigen::VectorXd& spectrum) {
    const Eigen::Index N = H.rows();
    HermitianEigen eigen(N);
    ASSERT_EQ(eigen.compute(H).info(), Eigen::Success);
    const Eigen::VectorXd& values = eigen.eigenvalues();
    const Eigen::MatrixXcd& V = eigen.eigenvectors();
    const double scale = std::max(1.0, H.norm()) * 64 * std::numeric_limits<double>::epsilon();
    Eigen::VectorXd sorted = spectrum;
    std::sort(sorted.data(), sorted.data() + N);
    for (Eigen::Index n = 0; n < N; ++n) {
        EXPECT_NEAR(values(n), sorted(n), scale) << "eigenvalue " << n << " of N = " << N;
        if (n > 0) {
            EXPECT_LE(values(n - 1), values(n));
        }
    }
    EXPECT_LT((H * V - V * values.asDiagonal()).norm(), scale);
    EXPECT_LT((V.adjoint() * V - Eigen::MatrixXcd::Identity(N, N)).norm(), scale);
    // The values alone are the same values.
    HermitianEigen alone(N);
    alone.compute(H, Eigen::EigenvaluesOnly);
    EXPECT_LT((alone.eigenvalues() - values).cwiseAbs().maxCoeff(), scale);
}

TEST(HermitianEigen, DecomposesEverySizeAndSpectrum) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    // N = 1, 5 and 6 go to Eigen's solver, 2 to 4 are rotated: both must answer alike.
    for (int N = 1; N <= 6; ++N) {
        SCOPED_TRACE(N);
        for (int trial = 0; trial < 50; ++trial) {
            Eigen::VectorXd spectrum(N);
            for (int n = 0; n < N; ++n) spectrum(n) = uniform(random);
            expect_decomposes(with_spectrum(spectrum, random), spectrum);
        }
        // The spectra of the bounds' matrices: a state near the edge (eigenvalues down to
        // 1e-14 and an exact zero), its logarithm (down to -46), and a degenerate one.
        Eigen::VectorXd edge(N), logs(N), degenerate(N);
        for (int n = 0; n < N; ++n) {
            edge(n) = n + 1 == N && N > 1 ? 0.0 : std::pow(10.0, -14.0 * n / std::max(N - 1, 1));
            logs(n) = std::log2(std::pow(10.0, -14.0 * n / std::max(N - 1, 1)));
            degenerate(n) = n < N / 2 ? 0.25 : 0.75;
        }
        for (const Eigen::VectorXd& spectrum : {edge, logs, degenerate})
            expect_decomposes(with_spectrum(spectrum, random), spectrum);
    }
}

TEST(HermitianEigen, DiagonalZeroAndUnfitMatrices) {
    // Already diagonal (nothing to rotate; out of order), and zero.
    Eigen::MatrixXcd D = Eigen::MatrixXcd::Zero(4, 4);
    D.diagonal() << 3, -1, 2, 0;
    expect_decomposes(D, Eigen::Vector4d(3, -1, 2, 0));
    expect_decomposes(Eigen::MatrixXcd::Zero(3, 3), Eigen::Vector3d::Zero());
    // A matrix that is not finite is no success.
    Eigen::MatrixXcd bad = Eigen::MatrixXcd::Identity(3, 3);
    bad(1, 2) = bad(2, 1) = std::numeric_limits<double>::quiet_NaN();
    HermitianEigen eigen(3);
    EXPECT_NE(eigen.compute(bad).info(), Eigen::Success);
}

}  // namespace
