/*
 * Tests three start-up routines of the optimiser on small depolarising-channel problems built by
 * problem_of. gen_spread_start fills the measurement matrix A and the states rho.
 * merge_input_states combines states whose probability-table rows are parallel. gather_POVM_rows
 * combines rows of A. The helpers below check that the rows of A form a complete measurement and
 * that the state traces sum to one.
 */
#include "optimiser/spread_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/mut_inf.h"
#include "tests/optimiser/problems.h"

using test_problems::completeness_error;
using test_problems::depolarising_kraus;
using test_problems::problem_of;

namespace {

// sum_k a_k a_k^dagger - I over the leading rows of A-dagger: its largest entry modulus.
double rows_completeness_error(const MutInf& p, const ComplexMatrix& A, int rows) {
    // Worst deviation over every entry (r, s); an exactly complete set gives 0.
    double worst = 0;
    for (int r = 0; r < p.N; ++r)
        for (int s = 0; s < p.N; ++s) {
            Complex sum = 0;
            // Row k of A contributes A[k][r] times conj(A[k][s]) to entry (r, s).
            for (int k = 0; k < rows; ++k) sum += A[k][r] * std::conj(A[k][s]);
            worst = std::max(worst, std::abs(sum - Complex(r == s ? 1.0 : 0.0)));
        }
    return worst;
}

double trace_sum(const MutInf& p) {
    double sum = 0;
    // Only the real part is summed, so the result is the total weight of the ensemble.
    for (int j = 0; j < p.J; ++j) sum += p.cal_trace(p.rho[j]).real();
    return sum;
}

}  // namespace

TEST(SpreadStart, GivesACompletePovmAndPositiveStatesSpreadOverTheSpace) {
    MutInf p = problem_of(depolarising_kraus(0.2), 2, 6, 8);
    ComplexMatrix first = MutInf::Init2DMatrix(p.K, p.N);
    double largest_difference = 0;
    // Two seeds are compared so the test can tell whether the start depends on the generator.
    for (unsigned seed : {1u, 2u}) {
        p.generator.seed(seed);
        ComplexMatrix A = MutInf::Init2DMatrix(p.K, p.N);
        gen_spread_start(p, A, p.rho);
        EXPECT_LT(rows_completeness_error(p, A, p.K), 1e-12) << "seed " << seed;
        EXPECT_NEAR(trace_sum(p), 1.0, 1e-12) << "seed " << seed;
        for (int j = 0; j < p.J; ++j)
            for (int n = 0; n < p.N; ++n) {
                // G G^dagger: a positive diagonal, a Hermitian matrix.
                EXPECT_GT(p.rho[j][n][n].real(), 0.0) << "state " << j;
                EXPECT_NEAR(p.rho[j][n][n].imag(), 0.0, 1e-15);
                // Only row 0 is compared against column 0, as a sample of Hermiticity.
                EXPECT_NEAR(std::abs(p.rho[j][0][n] - std::conj(p.rho[j][n][0])), 0.0, 1e-15);
            }
        // A is copied after seed 1, so the seed-1 pass adds zero and the seed-2 pass measures how
        // far the two starts differ.
        if (seed == 1) first = A;
        for (int k = 0; k < p.K; ++k)
            for (int n = 0; n < p.N; ++n)
                largest_difference = std::max(largest_difference, std::abs(A[k][n] - first[k][n]));
    }
    // Classic starts of different seeds lie within 0.001 of one another; spread ones do not.
    EXPECT_GT(largest_difference, 0.1);
}

TEST(MergeInputStates, MergesStatesOfParallelRowsDropsEmptyOnesAndKeepsTheTraces) {
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 4, 2);
    // States 0 and 2 give the same row of the table; state 3 has no weight.
    const double weights[] = {0.2, 0.5, 0.3, 0.0};
    const double rows[][2] = {{0.9, 0.1}, {0.1, 0.9}, {0.9, 0.1}, {0.5, 0.5}};
    // Columns 0 and 1 hold the weighted row and column 2 holds the weight; the table has more rows
    // than there are states.
    p.prob_table = MutInf::Init2DRealMatrix(5, 3);
    for (int j = 0; j < 4; ++j) {
        p.rho[j][0][0] = weights[j] * rows[j][0];
        p.rho[j][1][1] = weights[j] * rows[j][1];
        for (int k = 0; k < 2; ++k) p.prob_table[j][k] = weights[j] * rows[j][k];
        p.prob_table[j][2] = weights[j];
    }
    // States 0 and 2 merge with weight 0.2 + 0.3 = 0.5, and state 3 is dropped, which leaves 2
    // states.
    EXPECT_EQ(merge_input_states(p, 1e-6, 4), 2);
    EXPECT_EQ(p.J, 2);
    EXPECT_NEAR(p.rho[0][0][0].real(), 0.2 * 0.9 + 0.3 * 0.9, 1e-15);
    EXPECT_NEAR(p.rho[1][1][1].real(), 0.5 * 0.9, 1e-15);
    EXPECT_NEAR(trace_sum(p), 1.0, 1e-15);
    EXPECT_EQ(p.rho[2][0][0], Complex(0)) << "states beyond J are cleared";

    // Asked for one state, the two left become one.
    p.prob_table = MutInf::Init2DRealMatrix(5, 3);
    // The two rows, 0.9/0.1 and 0.1/0.9, are not parallel, so only the limit of 1 forces the
    // merge.
    p.prob_table[0][0] = 0.45, p.prob_table[0][1] = 0.05, p.prob_table[0][2] = 0.5;
    p.prob_table[1][0] = 0.05, p.prob_table[1][1] = 0.45, p.prob_table[1][2] = 0.5;
    EXPECT_EQ(merge_input_states(p, 1e-6, 1), 1);
    EXPECT_NEAR(trace_sum(p), 1.0, 1e-15);
}

TEST(GatherPovmRows, GathersTheRowsOfParallelColumnsIntoACompletePovm) {
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 4);
    // Rows 0 and 2 split the outcome |0><0|, rows 1 and 3 the outcome |1><1|.
    const double h = std::sqrt(0.5);
    ComplexMatrix A = MutInf::Init2DMatrix(4, 2);
    // Each row has weight h squared = 0.5, so rows 0 and 2 together make |0><0|.
    A[0][0] = h, A[2][0] = h, A[1][1] = h, A[3][1] = h;
    p.rho[0][0][0] = 0.5, p.rho[1][1][1] = 0.5;
    p.calc_prob_table(A, p.rho);
    gather_POVM_rows(p, A, 2);
    EXPECT_EQ(p.K, 2);
    EXPECT_LT(rows_completeness_error(p, A, 2), 1e-12);
    // The two merged halves give 0.5 + 0.5 = 1, so the surviving entry has modulus 1.
    EXPECT_NEAR(std::abs(A[0][0]), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(A[1][1]), 1.0, 1e-12);

    // Never fewer rows than N.
    p.K = 2;
    gather_POVM_rows(p, A, 1);
    EXPECT_EQ(p.K, 2);
}
