/*
 * Checks the steps that build a classic run's starting point: calc_L_inverse's Cholesky factor and
 * its inverse, gen_rho's drawn and trace-normalised states, and gen_A_dagger's near-identity
 * outcome rows rescaled so that they sum to the identity. Several tests seed a separate
 * DrawGenerator like the problem's generator and replay it. The replay predicts each drawn number
 * and counts how many draws a step uses, so the order of draws is part of what is checked. The
 * last test runs both steps twice from one seed and requires bit-equal results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/mut_inf.h"

namespace {

// Checks only the leading n x n block and compares by complex distance. Each failing entry is
// reported with the matrix name and its row and column.
void expect_matrix_near(const ComplexMatrix& actual, const ComplexMatrix& expected, int n,
                        double tolerance, const std::string& what) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            EXPECT_LE(std::abs(actual[r][c] - expected[r][c]), tolerance)
                << what << " [" << r << "][" << c << "]: expected " << expected[r][c] << ", got "
                << actual[r][c];
}

// sum_k a_k a_k^dagger over the rows of A.
ComplexMatrix outcome_sum(const ComplexMatrix& A, int K, int N) {
    ComplexMatrix S = MutInf::Init2DMatrix(N, N);
    // Each row A[k] is one outcome vector, so this sum is the completeness condition that
    // gen_A_dagger must bring to the identity.
    for (int k = 0; k < K; ++k)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) S[r][c] += A[k][r] * std::conj(A[k][c]);
    return S;
}

ComplexMatrix identity(int n) {
    ComplexMatrix I = MutInf::Init2DMatrix(n, n);
    for (int i = 0; i < n; ++i) I[i][i] = 1;
    return I;
}

struct CholeskyCase {
    const char* name;
    ComplexMatrix S, L, L_inv;
};

}  // namespace

TEST(CalcLInverse, KnownFactorsAndUpperTrianglesUntouched) {
    // Worked case: for S = [[4,2],[2,5]], L[0][0] = sqrt 4 = 2, L[1][0] = 2 / 2 = 1 and L[1][1] =
    // sqrt(5 - 1) = 2, so L = [[2,0],[1,2]], whose inverse is [[0.5,0],[-0.25,0.5]].
    const CholeskyCase cases[] = {
        {"[[4,2],[2,5]]",
         {{4.0, 2.0}, {2.0, 5.0}},
         {{2.0, 0.0}, {1.0, 2.0}},
         {{0.5, 0.0}, {-0.25, 0.5}}},
        {"identity", identity(2), identity(2), identity(2)},
    };
    for (const CholeskyCase& c : cases) {
        MutInf p(2, 2, 1, 2, 1, 1);
        const Complex marker(7, -3);  // the strict upper triangles must keep what they held
        ComplexMatrix L{{0.0, marker}, {0.0, 0.0}};
        ComplexMatrix L_inv{{0.0, marker}, {0.0, 0.0}};
        p.calc_L_inverse(L, L_inv, c.S);
        ComplexMatrix expected_L = c.L, expected_L_inv = c.L_inv;
        // Only the diagonal and the lower triangle are written, so the expected upper entry is the
        // marker itself and not zero.
        expected_L[0][1] = expected_L_inv[0][1] = marker;
        expect_matrix_near(L, expected_L, 2, 1e-15, std::string(c.name) + " L");
        expect_matrix_near(L_inv, expected_L_inv, 2, 1e-15, std::string(c.name) + " L_inv");
    }
}

// A complex Hermitian positive definite S exercises the conjugations. L L^dagger must rebuild S,
// and L times L_inv must give the identity, both to 1e-14.
TEST(CalcLInverse, ComplexHermitianMatrixFactorsAndInverts) {
    MutInf p(3, 3, 1, 3, 1, 1);
    const Complex i(0, 1);
    const ComplexMatrix S{{3.0, 1.0 + i, 0.5 * i}, {1.0 - i, 4.0, 2.0}, {-0.5 * i, 2.0, 5.0}};
    ComplexMatrix L = MutInf::Init2DMatrix(3, 3), L_inv = MutInf::Init2DMatrix(3, 3);
    p.calc_L_inverse(L, L_inv, S);
    ComplexMatrix L_dagger = L;
    p.transpose_conjugate(L_dagger);
    ComplexMatrix product = MutInf::Init2DMatrix(3, 3);
    p.matrix_times_matrix(product, L, L_dagger);
    expect_matrix_near(product, S, 3, 1e-14, "L L^dagger");
    p.matrix_times_matrix(product, L, L_inv);
    expect_matrix_near(product, identity(3), 3, 1e-14, "L L_inv");
    // The Cholesky factor of a Hermitian positive definite matrix has a real diagonal, and here an
    // imaginary part of exactly zero is required.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(L[n][n].imag(), 0.0) << "diagonal " << n << " is real";
}

TEST(GenRho, DrawsDiagonalsAndScalesEverythingByTheTotalTrace) {
    // J = 2, N = 2; rho[0] carries an off-diagonal entry that must be kept and scaled.
    MutInf p(2, 2, 2, 2, 1, 1);
    const Complex off_diagonal(0.2, -0.1);
    p.rho[0][0][1] = off_diagonal;
    p.generator.seed(42);
    DrawGenerator replay;
    replay.seed(42);

    // Replays the draws state by state and diagonal by diagonal, each mapped into [0.5, 1.5].
    // Dividing by their total then makes the four traces sum to one.
    double drawn[2][2], total = 0;
    for (auto& state : drawn)
        for (double& d : state) {
            d = (replay.draw() / 32767.0 - 0.5) + 1;
            EXPECT_TRUE(d >= 0.5 && d <= 1.5) << "drawn diagonal " << d;
            total += d;
        }
    p.gen_rho(p.rho);

    double trace_sum = 0;
    for (int j = 0; j < 2; ++j)
        for (int n = 0; n < 2; ++n) {
            EXPECT_NEAR(p.rho[j][n][n].real(), drawn[j][n] / total, 1e-16) << "rho[" << j << "]";
            trace_sum += p.rho[j][n][n].real();
        }
    EXPECT_NEAR(trace_sum, 1.0, 1e-15) << "traces sum to " << trace_sum;
    EXPECT_LT(std::abs(p.rho[0][0][1] - off_diagonal / total), 1e-16)
        << "kept off-diagonal entry, got " << p.rho[0][0][1];
    EXPECT_EQ(p.rho[0][1][0], Complex(0)) << "zero entries stay zero";
    EXPECT_EQ(p.rho[1][0][1], Complex(0)) << "zero entries stay zero";
    EXPECT_EQ(p.generator.draw(), replay.draw()) << "gen_rho draws exactly J * N numbers";
}

struct ADaggerCase {
    int K, N;
};

class GenADagger : public ::testing::TestWithParam<ADaggerCase> {};

// Entries start from the identity block, where row k has 1 at column k for k < N and rows k >= N
// are zero. Seeded draws move each entry slightly, and then the rows are rescaled so that their
// outer products sum to the identity.
TEST_P(GenADagger, GivesACompletePOVMNearTheIdentityBlock) {
    const auto [K, N] = GetParam();
    MutInf p(N, N, 1, K, 1, 1);
    p.generator.seed(7);
    ComplexMatrix A = MutInf::Init2DMatrix(K, N);
    ComplexMatrix S = MutInf::Init2DMatrix(N, N);
    p.gen_A_dagger(A, S);

    expect_matrix_near(outcome_sum(A, K, N), identity(N), N, 1e-14, "sum of outcomes");
    // S holds the sum before normalisation: close to the identity (each part moved by 0.001).
    expect_matrix_near(S, identity(N), N, 0.01, "S before normalisation");
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) {
            const Complex start = (k == n) ? 1.0 : 0.0;
            EXPECT_LE(std::abs(A[k][n] - start), 0.01)
                << "A[" << k << "][" << n << "] = " << A[k][n];
        }

    DrawGenerator replay;
    replay.seed(7);
    // Skipping 2 K N draws accounts for one real and one imaginary draw per entry of the K x N
    // matrix.
    for (int d = 0; d < 2 * K * N; ++d) replay.draw();
    EXPECT_EQ(p.generator.draw(), replay.draw()) << "gen_A_dagger draws exactly 2 K N numbers";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GenADagger,
                         ::testing::Values(ADaggerCase{2, 2}, ADaggerCase{5, 2},
                                           ADaggerCase{4, 4}));

TEST(GenADagger, FirstDrawOfAPairGoesToTheImaginaryPart) {
    MutInf p(1, 1, 1, 1, 1, 1);
    p.generator.seed(3);
    DrawGenerator replay;
    replay.seed(3);
    // With N = K = 1 the order of a pair can be read off. The first draw, scaled into [-0.001,
    // 0.001], must land in the imaginary part and the second in the real part.
    const double imaginary = (replay.draw() / 32767.0 - 0.5) * 0.002;
    const double real = (replay.draw() / 32767.0 - 0.5) * 0.002;
    ComplexMatrix A{{0.0}}, S{{0.0}};
    p.gen_A_dagger(A, S);
    // N = 1: the single outcome a is normalised to |a| = 1, keeping its phase.
    const Complex raw(1 + real, imaginary);
    EXPECT_LT(std::abs(A[0][0] - raw / std::abs(raw)), 1e-15) << "got " << A[0][0];
    EXPECT_LT(std::abs(S[0][0] - std::norm(raw)), 1e-15) << "got " << S[0][0];
}

// Fresh problems seeded alike run gen_A_dagger and then gen_rho. Equal results show that the
// starting point depends only on the seed and on that order of draws.
TEST(StartingPoint, SameSeedGivesSameStartingPoint) {
    ComplexMatrix A[2];
    ComplexMatrix3D states[2];
    for (int run = 0; run < 2; ++run) {
        MutInf p(2, 2, 3, 3, 1, 1);
        p.generator.seed(1234);
        A[run] = MutInf::Init2DMatrix(3, 2);
        ComplexMatrix S = MutInf::Init2DMatrix(2, 2);
        p.gen_A_dagger(A[run], S);
        p.gen_rho(p.rho);
        states[run] = p.rho;
    }
    EXPECT_EQ(A[0], A[1]);
    EXPECT_EQ(states[0], states[1]);
}
