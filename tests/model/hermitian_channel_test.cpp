/*
 * Checks HermitianChannel, which acts on Hermitian matrices stored as real coordinate columns,
 * against Kraus sums written out with Eigen. random_kraus builds trace-preserving operators,
 * composite forms their Kronecker products over C uses, and random_hermitian draws the inputs.
 * These inputs are turned into columns by coordinates_of_matrix and passed through apply, both
 * forward and with the adjoint flag. matrix_of_coordinates then reads the results back for
 * comparison.
 */
#include "model/hermitian_channel.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <string>
#include <vector>

namespace {

// Random Kraus operators, D_out x D, made trace preserving: K_m S^-1/2.
ComplexMatrix3D random_kraus(int M, int D_out, int D, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gaussian;
    std::vector<Eigen::MatrixXcd> operators(M, Eigen::MatrixXcd(D_out, D));
    Eigen::MatrixXcd S = Eigen::MatrixXcd::Zero(D, D);
    for (Eigen::MatrixXcd& K : operators) {
        for (int r = 0; r < D_out; ++r)
            for (int c = 0; c < D; ++c) K(r, c) = Complex(gaussian(random), gaussian(random));
        S += K.adjoint() * K;
    }
    // S = sum K^dagger K; with R = S^-1/2, sum (K R)^dagger (K R) = R S R is the identity, so the
    // scaled operators preserve the trace.
    const Eigen::MatrixXcd root = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(S).operatorInverseSqrt();
    ComplexMatrix3D kraus;
    for (const Eigen::MatrixXcd& K : operators) {
        const Eigen::MatrixXcd scaled = K * root;
        ComplexMatrix k(D_out, D);
        for (int r = 0; r < D_out; ++r)
            for (int c = 0; c < D; ++c) k[r][c] = scaled(r, c);
        kraus.push_back(std::move(k));
    }
    return kraus;
}

// The Kraus operators of C uses: Kronecker products, use 0 the leftmost factor.
std::vector<Eigen::MatrixXcd> composite(const ComplexMatrix3D& kraus, int C) {
    // Starting from the 1 x 1 one makes the first use's products the operators themselves; each
    // use multiplies the count by M, with earlier uses varying slowest.
    std::vector<Eigen::MatrixXcd> result = {Eigen::MatrixXcd::Ones(1, 1)};
    for (int use = 0; use < C; ++use) {
        std::vector<Eigen::MatrixXcd> next;
        for (const Eigen::MatrixXcd& A : result)
            for (const ComplexMatrix& k : kraus) {
                const int rows = static_cast<int>(k.size()), cols = static_cast<int>(k.cols());
                Eigen::MatrixXcd P(A.rows() * rows, A.cols() * cols);
                for (Eigen::Index a = 0; a < A.rows(); ++a)
                    for (Eigen::Index b = 0; b < A.cols(); ++b)
                        for (int r = 0; r < rows; ++r)
                            for (int c = 0; c < cols; ++c)
                                P(a * rows + r, b * cols + c) = A(a, b) * k[r][c];
                next.push_back(P);
            }
        result = std::move(next);
    }
    return result;
}

Eigen::MatrixXcd random_hermitian(int N, std::mt19937& random) {
    std::normal_distribution<double> gaussian;
    Eigen::MatrixXcd X(N, N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) X(r, c) = Complex(gaussian(random), gaussian(random));
    // X + X^dagger is Hermitian whatever X is.
    return X + X.adjoint();
}

}  // namespace

// The channel between spaces of different dimension on coordinates is sum_l K_l X K_l^dagger of
// the Kronecker products, and its adjoint sum_l K_l^dagger Y K_l, for more operators at once than
// one block of the sparse products holds.
TEST(HermitianChannel, ARectangularChannelAndItsAdjointAreTheKrausSums) {
    struct Case {
        int M, D_out, D, C;
    };
    // The cases have D_out above and below D, and up to three uses.
    for (const Case& c : {Case{3, 3, 2, 1}, Case{2, 2, 4, 1}, Case{3, 3, 2, 2}, Case{2, 2, 3, 2},
                          Case{2, 4, 2, 3}}) {
        const std::string what = "M " + std::to_string(c.M) + ", " + std::to_string(c.D_out) +
                                 " x " + std::to_string(c.D) + ", C " + std::to_string(c.C);
        ChannelProblem problem;
        problem.D = c.D, problem.D_out = c.D_out, problem.M = c.M, problem.C = c.C;
        problem.N = 1;
        // N = D^C, the input dimension of C uses.
        for (int use = 0; use < c.C; ++use) problem.N *= c.D;
        problem.kraus = random_kraus(c.M, c.D_out, c.D, 7u + c.C);
        const HermitianChannel channel(problem);
        const int N = problem.N, N_out = problem.output_N();
        ASSERT_EQ(channel.N_in(), N) << what;
        ASSERT_EQ(channel.N_out(), N_out) << what;
        const std::vector<Eigen::MatrixXcd> K = composite(problem.kraus, c.C);

        std::mt19937 random(3);
        const int count = 6;
        // Each column holds one N x N Hermitian matrix as N * N real coordinates; work starts at 1
        // x 1 and is resized below to the larger of the two spaces.
        Eigen::MatrixXd inputs(N * N, count), outputs(N_out * N_out, count), work(1, 1);
        Eigen::MatrixXd duals(N_out * N_out, count), back(N * N, count);
        std::vector<Eigen::MatrixXcd> X(count), Y(count);
        for (int i = 0; i < count; ++i) {
            X[i] = random_hermitian(N, random);
            Y[i] = random_hermitian(N_out, random);
            coordinates_of_matrix(X[i], false, inputs.col(i).data());
            // The Y side is converted with the flag set, matching the adjoint pass and its
            // read-back below.
            coordinates_of_matrix(Y[i], true, duals.col(i).data());
        }
        work.resize(std::max(N, N_out) * std::max(N, N_out), count);
        channel.apply(inputs, outputs, work, false);
        channel.apply(duals, back, work, true);
        for (int i = 0; i < count; ++i) {
            Eigen::MatrixXcd image = Eigen::MatrixXcd::Zero(N_out, N_out);
            Eigen::MatrixXcd pulled = Eigen::MatrixXcd::Zero(N, N);
            for (const Eigen::MatrixXcd& k : K) {
                // Forward image sum k X k^dagger and adjoint image sum k^dagger Y k, summed over
                // every composite operator.
                image += k * X[i] * k.adjoint();
                pulled += k.adjoint() * Y[i] * k;
            }
            Eigen::MatrixXcd found;
            matrix_of_coordinates(outputs.col(i).data(), N_out, false, found);
            // Entrywise agreement to 1e-10 between the coordinates read back and the dense sums.
            EXPECT_LT((found - image).cwiseAbs().maxCoeff(), 1e-10) << what << " operator " << i;
            matrix_of_coordinates(back.col(i).data(), N, true, found);
            EXPECT_LT((found - pulled).cwiseAbs().maxCoeff(), 1e-10)
                << what << " adjoint, operator " << i;
        }
    }
}
