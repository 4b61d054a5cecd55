#include <gtest/gtest.h>

#include <vector>

#include "model/mut_inf.h"

namespace {

struct MergeCase {
    const char* name;
    std::vector<std::vector<double>> columns;  // p(., k) for each outcome k, J entries each
    // The outcomes left, each as the original outcomes summed into it.
    std::vector<std::vector<int>> expected;
};

void PrintTo(const MergeCase& c, std::ostream* out) {
    *out << c.name;
}

class MergePOVMOutcomes : public ::testing::TestWithParam<MergeCase> {};

// Original outcome k is the 2 x 2 matrix with 2^k at [0][0] and k at [1][0], so every sum of
// distinct outcomes is recognisable.
ComplexMatrix marker(int k) {
    ComplexMatrix m = MutInf::Init2DMatrix(MutInf::capacity, MutInf::capacity);
    m[0][0] = double(1 << k);
    m[1][0] = Complex(0, k);
    return m;
}

}  // namespace

TEST_P(MergePOVMOutcomes, MergesOnlyOutcomesOfTheSameInformation) {
    const MergeCase& c = GetParam();
    const int K = static_cast<int>(c.columns.size());
    const int J = static_cast<int>(c.columns[0].size());
    MutInf p(2, 2, J, K, 1, 1);
    p.prob_table = MutInf::Init2DRealMatrix(J + 1, K + 1);
    for (int k = 0; k < K; ++k) {
        for (int j = 0; j < J; ++j) p.prob_table[j][k] = c.columns[k][j];
        p.POVM[k] = marker(k);
    }
    p.fill_prob_table_marginals(p.prob_table, J, K);
    const RealMatrix table = p.prob_table;
    const double bits = p.calc_MI_from_prob_table(table);

    p.merge_POVM_outcomes();

    ASSERT_EQ(p.K, static_cast<int>(c.expected.size())) << c.name << ": outcomes left";
    for (int k = 0; k < p.K; ++k) {
        ComplexMatrix sum = MutInf::Init2DMatrix(MutInf::capacity, MutInf::capacity);
        for (int original : c.expected[k]) p.matrix_add_matrix(sum, marker(original));
        EXPECT_EQ(p.POVM[k][0][0], sum[0][0]) << c.name << ": outcome " << k;
        EXPECT_EQ(p.POVM[k][1][0], sum[1][0]) << c.name << ": outcome " << k;
    }
    // The table is the merged outcomes': each column the sum of its outcomes' columns, the
    // marginals moved along, and the value the same to rounding.
    ASSERT_EQ(p.prob_table.size(), static_cast<std::size_t>(J + 1)) << c.name;
    ASSERT_EQ(p.prob_table.cols(), static_cast<std::size_t>(p.K + 1)) << c.name;
    for (int k = 0; k < p.K; ++k)
        for (int j = 0; j <= J; ++j) {
            double sum = 0;
            for (int original : c.expected[k]) sum += table[j][original];
            EXPECT_NEAR(p.prob_table[j][k], sum, 1e-15) << c.name << ": p(" << j << "," << k << ")";
        }
    for (int j = 0; j < J; ++j) EXPECT_EQ(p.prob_table[j][p.K], table[j][K]) << c.name;
    EXPECT_NEAR(p.calc_MI_from_prob_table(p.prob_table), bits, 1e-12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MergePOVMOutcomes,
    ::testing::Values(
        MergeCase{"two_identical_columns", {{0.25, 0.25}, {0.25, 0.25}}, {{0, 1}}},
        // Outcome 2 goes into 0, then 1 into 0.
        MergeCase{"three_parallel_columns", {{0.1, 0.2}, {0.15, 0.3}, {0.05, 0.1}}, {{0, 1, 2}}},
        // Outcome 1 goes into 0 and the last outcome moves into its slot.
        MergeCase{"first_two_parallel", {{0.1, 0.2}, {0.2, 0.4}, {0.3, 0.0}}, {{0, 1}, {2}}},
        // Nearly parallel is not enough: merging loses information. 1 - cos^2 = 0.000998 was
        // once merged; 1e-8 is not either.
        MergeCase{"nearly_parallel", {{1.0, 0.0}, {1.0, 0.0316}}, {{0}, {1}}},
        MergeCase{"parallel_to_1e_8", {{0.5, 0.0}, {0.5, 0.5e-4}}, {{0}, {1}}},
        MergeCase{"not_parallel_enough", {{1.0, 0.0}, {1.0, 0.1}}, {{0}, {1}}},
        // Parallel to rounding: p(., 1) = p(., 0) / 3 as the products of a table round it.
        MergeCase{"parallel_to_rounding", {{0.1, 0.7}, {0.1 / 3, 0.7 / 3}}, {{0, 1}}},
        MergeCase{"orthogonal_columns", {{0.5, 0.0}, {0.0, 0.5}}, {{0}, {1}}},
        // A zero column gives 0/0: never merged, not even with another zero column.
        MergeCase{"zero_columns", {{0.5, 0.5}, {0.0, 0.0}, {0.0, 0.0}}, {{0}, {1}, {2}}}));
