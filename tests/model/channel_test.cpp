/*
 * Tests MutInf's probability table, the mutual information computed from it, and the channel's
 * action on states and on measurement operators. Each test builds a problem whose first channel
 * slot holds chosen Kraus operators. It then either runs calc_prob_table followed by
 * calc_MI_from_prob_table, or applies rho_after_Capacitor and povm_after_Capacitor. Results are
 * compared with values worked by hand or with dense products built from cal_kroneckerProduct and
 * the matrix helpers. States carry their prior as their trace, and each row of the measurement
 * matrix is the vector of one outcome.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/mut_inf.h"

namespace {

// A problem with one channel of the given Kraus operators (D x D each), N = D^C.
MutInf problem_with_kraus(const ComplexMatrix3D& kraus, int J, int K, int C = 1) {
    const int D = static_cast<int>(kraus[0].size());
    const int M = static_cast<int>(kraus.size());
    // The second argument is D^C from cal_power, for instance 4 for D = 2 and C = 2; only channel
    // 0 is filled.
    MutInf p(D, MutInf::cal_power(D, C), J, K, M, C);
    // Only the D x D corner of each operator is written, since a channel slot may be larger, as in
    // the last test.
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c) p.Cap[0][m][r][c] = kraus[m][r][c];
    return p;
}

const ComplexMatrix identity2{{1.0, 0.0}, {0.0, 1.0}};

ComplexMatrix3D states_of(const std::vector<ComplexMatrix>& matrices) {
    return ComplexMatrix3D(matrices.begin(), matrices.end());
}

// Compares the modulus of each difference in the top-left n x n block to within 1e-15.
void expect_matrix_near(const ComplexMatrix& actual, const ComplexMatrix& expected, int n,
                        const char* what) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            EXPECT_NEAR(std::abs(actual[r][c] - expected[r][c]), 0.0, 1e-15)
                << what << " [" << r << "][" << c << "]: expected " << expected[r][c] << ", got "
                << actual[r][c];
}

}  // namespace

TEST(ProbabilityTable, IdentityChannelWithMatchingMeasurementGivesOneBit) {
    MutInf p = problem_with_kraus({identity2}, 2, 2);
    const ComplexMatrix3D states = states_of({{{0.5, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, 0.5}}});
    const ComplexMatrix A{{1.0, 0.0}, {0.0, 1.0}};
    p.calc_prob_table(A, states);
    // Rows are inputs with their total in the last column, the last row holds the outcome totals,
    // and the corner stays 0; two equally likely inputs each seen without error give 1 bit.
    EXPECT_EQ(p.prob_table, (RealMatrix{{0.5, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0.5, 0}}));
    EXPECT_DOUBLE_EQ(p.calc_MI_from_prob_table(p.prob_table), 1.0);
}

TEST(ProbabilityTable, ASingleInputCarriesNoInformationUnlessItsPriorIsOff) {
    const double g = 0.3;
    MutInf p = problem_with_kraus(
        {{{1.0, 0.0}, {0.0, std::sqrt(1 - g)}}, {{0.0, std::sqrt(g)}, {0.0, 0.0}}}, 1, 2);
    const double h = std::sqrt(0.5);
    const ComplexMatrix A{{h, h}, {h, -h}};  // a complete projective measurement
    p.calc_prob_table(A, states_of({{{0.3, Complex(0.1, 0.2)}, {Complex(0.1, -0.2), 0.7}}}));
    // With one input of trace 1, every outcome probability equals its outcome total, so no
    // information passes whatever the measurement.
    EXPECT_NEAR(p.calc_MI_from_prob_table(p.prob_table), 0.0, 1e-15);

    p.calc_prob_table(A, states_of({{{0.25, 0.0}, {0.0, 0.25}}}));  // prior 0.5
    // With the prior 0.5 the table sums to 0.5, and the expected value is -0.5 * log2 0.5 = 0.5
    // bit.
    EXPECT_NEAR(p.calc_MI_from_prob_table(p.prob_table), -0.5 * std::log2(0.5), 1e-15);
}

TEST(ProbabilityTable, AZeroOutcomeGivesAZeroColumnAndContributesNothing) {
    MutInf p = problem_with_kraus({identity2}, 2, 3);
    const ComplexMatrix3D states = states_of({{{0.5, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, 0.5}}});
    // The middle row is the zero vector, so outcome 1 has probability 0 for both inputs while the
    // two other outcomes still separate them.
    p.calc_prob_table({{1.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}}, states);
    EXPECT_EQ(p.prob_table[0][1], 0.0);
    EXPECT_EQ(p.prob_table[1][1], 0.0);
    EXPECT_EQ(p.prob_table[2][1], 0.0);
    EXPECT_EQ(p.prob_table[2][3], 0.0);
    EXPECT_DOUBLE_EQ(p.calc_MI_from_prob_table(p.prob_table), 1.0);
}

TEST(ProbabilityTable, NegativeRoundingIsClampedAndTheCornerStaysZero) {
    MutInf p = problem_with_kraus({identity2}, 1, 2);
    // An operator that is not positive stands in for rounding below zero.
    p.calc_prob_table({{1.0, 0.0}, {0.0, 1.0}}, states_of({{{1.0, 0.0}, {0.0, -1e-17}}}));
    EXPECT_EQ(p.prob_table[0][1], 0.0);
    EXPECT_EQ(p.prob_table[0][2], 1.0);
    // prob_table[1][2] is the corner of a table with one input and two outcomes.
    EXPECT_EQ(p.prob_table[1][2], 0.0);
}

TEST(ChannelAction, AmplitudeDampingOutputsForStatesAndOutcomes) {
    const double g = 0.5;
    MutInf p = problem_with_kraus(
        {{{1.0, 0.0}, {0.0, std::sqrt(1 - g)}}, {{0.0, std::sqrt(g)}, {0.0, 0.0}}}, 2, 2);
    const ComplexMatrix excited{{0.0, 0.0}, {0.0, 0.5}};
    ComplexMatrix3D out = MutInf::Init3DMatrix(2, 2, 2);
    p.rho_after_Capacitor(out, states_of({excited, excited}));
    // With g = 0.5, the excited state of trace 0.5 keeps 0.5 * (1 - g) = 0.25 excited and moves
    // 0.5 * g = 0.25 to the ground state.
    expect_matrix_near(out[0], {{0.25, 0.0}, {0.0, 0.25}}, 2, "E(rho_0)");
    expect_matrix_near(out[1], {{0.25, 0.0}, {0.0, 0.25}}, 2, "E(rho_1)");

    // Outcomes go through the adjoint channel sum_l K_l^dagger Pi K_l: the ground state stays
    // certain to be seen as ground, while seeing "excited" needs the excitation to survive.
    ComplexMatrix3D outcomes = MutInf::Init3DMatrix(2, 2, 2);
    p.povm_after_Capacitor(outcomes, {{1.0, 0.0}, {0.0, 1.0}});
    // F_0 = K_0^dagger |0><0| K_0 + K_1^dagger |0><0| K_1 = diag(1, 0) + g diag(0, 1), and F_1 =
    // (1 - g) diag(0, 1).
    expect_matrix_near(outcomes[0], {{1.0, 0.0}, {0.0, 0.5}}, 2, "F_0");
    expect_matrix_near(outcomes[1], {{0.0, 0.0}, {0.0, 0.5}}, 2, "F_1");
}

TEST(ChannelAction, OutcomeMapIsTheAdjointOfTheStateMap) {
    // tr(Pi E(rho)) = tr(E^dagger(Pi) rho) for a channel that is not self-adjoint, used twice.
    const ComplexMatrix k0{{1.0, Complex(0, 0.2)}, {0.1, Complex(0.6, -0.3)}};
    const ComplexMatrix k1{{Complex(0.3, 0.1), 0.5}, {0.0, Complex(0.2, 0.4)}};
    MutInf p = problem_with_kraus({k0, k1}, 1, 1, 2);
    ComplexMatrix rho = MutInf::Init2DMatrix(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rho[r][c] = r == c ? Complex(0.1 * (r + 1)) : Complex(0.05 * r, 0.02 * c - 0.03 * r);
    // Mirroring the upper triangle makes rho Hermitian, with real diagonal 0.1 to 0.4.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < r; ++c) rho[r][c] = std::conj(rho[c][r]);
    const ComplexMatrix A{{Complex(0.3, 0.1), 0.7, Complex(-0.2, 0.4), 0.1}};

    ComplexMatrix3D output = MutInf::Init3DMatrix(1, 4, 4);
    p.rho_after_Capacitor(output, {rho});
    ComplexMatrix3D outcome = MutInf::Init3DMatrix(1, 4, 4);
    p.povm_after_Capacitor(outcome, A);
    Complex through_state = 0, through_outcome = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // tr(Pi E(rho)) for Pi = a a^dagger, with a the single row of A.
            through_state += std::conj(A[0][r]) * output[0][r][c] * A[0][c];
            // tr(F rho) written out as the sum over r, c of F[r][c] rho[c][r].
            through_outcome += outcome[0][r][c] * rho[c][r];
        }
    EXPECT_NEAR(std::abs(through_state - through_outcome), 0.0, 1e-14)
        << "tr(Pi E(rho)) " << through_state << ", tr(E^dagger(Pi) rho) " << through_outcome;
}

TEST(ChannelAction, MatchesTheDenseProductsAndFollowsAChangedChannel) {
    const ComplexMatrix k0{{1.0, Complex(0, 0.2)}, {0.0, Complex(0.6, -0.3)}};
    const ComplexMatrix k1{{0.0, 0.5}, {Complex(0.2, 0.4), 0.0}};
    MutInf p = problem_with_kraus({k0, k1}, 1, 1, 2);
    ComplexMatrix rho = MutInf::Init2DMatrix(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rho[r][c] = Complex(0.1 * r + 0.03 * c, 0.07 * c - 0.02 * r);

    for (int round = 0; round < 2; ++round) {
        if (round == 1) p.Cap[0][1][1][0] = Complex(-0.3, 0.1);  // the cached channel must follow
        ComplexMatrix3D kraus;
        p.cal_kroneckerProduct(kraus, p.Cap[0]);
        ComplexMatrix expected = MutInf::Init2DMatrix(4, 4), T1 = expected, T2 = expected;
        for (const ComplexMatrix& K : kraus) {
            ComplexMatrix K_dagger = K;
            p.transpose_conjugate(K_dagger);
            p.matrix_times_matrix(T1, K, rho);
            p.matrix_times_matrix(T2, T1, K_dagger);
            p.matrix_add_matrix(expected, T2);
        }
        ComplexMatrix3D out = MutInf::Init3DMatrix(1, 4, 4);
        p.rho_after_Capacitor(out, {rho});
        // Exact equality: rho_after_Capacitor must give the same doubles as the sum of K rho
        // K^dagger over the composite operators in this order, in both rounds.
        EXPECT_EQ(out[0], expected) << "round " << round;
    }
}

TEST(ChannelAction, TwoUsesPlaceEachKroneckerProductAtItsIndex) {
    const ComplexMatrix k0{{1.0, Complex(0, 2)}, {3.0, 4.0}};
    const ComplexMatrix k1{{Complex(0, -1), 5.0}, {6.0, Complex(7, 1)}};
    const ComplexMatrix3D base{k0, k1};
    MutInf p = problem_with_kraus(base, 1, 4, 2);
    ComplexMatrix3D composite;
    p.cal_kroneckerProduct(composite, p.Cap[0]);
    ASSERT_EQ(composite.size(), 4u);
    for (int i1 = 0; i1 < 2; ++i1)
        for (int i2 = 0; i2 < 2; ++i2) {
            // Index 2 * i1 + i2 pairs the first use's operator i1, the left factor, with the
            // second use's i2; entry [3][1], for instance, is base[i1][1][0] * base[i2][1][1].
            const ComplexMatrix& op = composite[2 * i1 + i2];
            ASSERT_GE(op.size(), 4u);
            for (int r = 0; r < 4; ++r)
                for (int s = 0; s < 4; ++s)
                    EXPECT_EQ(op[r][s], base[i1][r / 2][s / 2] * base[i2][r % 2][s % 2])
                        << "operator " << 2 * i1 + i2 << " [" << r << "][" << s << "]";
        }
}

TEST(ChannelAction, ALargerNKeepsTheChannelsOwnBlockOnly) {
    MutInf p(2, 3, 1, 3, 1, 1);
    // A capacity x capacity operator with 1 on its first two diagonal entries, the identity of the
    // D = 2 block, while N = 3.
    p.Cap[0][0] = MutInf::Init2DMatrix(MutInf::capacity, MutInf::capacity);
    p.Cap[0][0][0][0] = p.Cap[0][0][1][1] = 1.0;
    ComplexMatrix rho = MutInf::Init2DMatrix(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rho[r][c] = Complex(r + 1, c);
    ComplexMatrix3D out = MutInf::Init3DMatrix(1, 3, 3);
    p.rho_after_Capacitor(out, {rho});
    // Row and column 2 lie outside the channel's block and come out zero; the 2 x 2 block passes
    // unchanged.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[0][r][c], (r < 2 && c < 2) ? rho[r][c] : Complex(0.0))
                << "[" << r << "][" << c << "]";
}
