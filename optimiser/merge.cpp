// Merging of POVM outcomes that carry the same information.
#include <cmath>

#include "model/mut_inf.h"

namespace {

// The information (bits) lost by joining two outcomes of columns x = p(., a) and y = p(., b):
// sum_j x_j log2(x_j / X) + y_j log2(y_j / Y) - s_j log2(s_j / (X + Y)), with s = x + y and
// X, Y the column sums. The priors cancel. It is never negative (the log-sum inequality) and
// is 0 exactly when the columns are proportional.
double information_lost(const RealMatrix& table, int J, int a, int b) {
    double X = 0, Y = 0;
    for (int j = 0; j < J; ++j) X += table[j][a], Y += table[j][b];
    const auto term = [](double p, double total) { return p > 0 ? p * std::log2(p / total) : 0.0; };
    double lost = 0;
    for (int j = 0; j < J; ++j) {
        const double x = table[j][a], y = table[j][b];
        lost += term(x, X) + term(y, Y) - term(x + y, X + Y);
    }
    return lost;
}

}  // namespace

void MutInf::merge_POVM_outcomes() {
    // Columns x = p(., i) and y = p(., q) are first compared by their squared cosine, which must
    // be 1 to rounding; the merge is then made only while the information it loses, summed over
    // every merge, stays within rounding of the table's value: what is merged carries the same
    // information, and the merged outcomes give the value of the unmerged ones. A column of
    // zeros gives a cosine that is not a number, and such a pair is never merged.
    // The table follows the merges: column q takes the sum, and the last column in use moves
    // with its outcome into the slot of the merged one; in the end it is the table of the
    // outcomes left.
    constexpr double parallel = 1e-12;    // 1 - cos^2 below this: parallel to rounding
    constexpr double lost_share = 1e-12;  // of max(I, 1 bit), the information merges may lose
    if (static_cast<int>(prob_table.size()) < J + 1 || static_cast<int>(prob_table.cols()) < K + 1)
        return;
    double allowed = lost_share * std::fmax(calc_MI_from_prob_table(prob_table), 1.0);
    const int outcomes = K;
    for (int i = outcomes - 1; i >= 0; --i)
        for (int q = 0; q < i; ++q) {
            double xy = 0, xx = 0, yy = 0;
            for (int j = 0; j < J; ++j) {
                xy += prob_table[j][i] * prob_table[j][q];
                xx += prob_table[j][i] * prob_table[j][i];
                yy += prob_table[j][q] * prob_table[j][q];
            }
            const double d = 1 - xy * xy / (xx * yy);
            if (!(parallel > d)) continue;
            const double lost = information_lost(prob_table, J, i, q);
            if (!(lost <= allowed)) continue;
            allowed -= lost;
            matrix_add_matrix(POVM[q], POVM[i]);
            swap2D(POVM[i], POVM[K - 1]);
            for (int j = 0; j <= J; ++j) {
                prob_table[j][q] += prob_table[j][i];
                prob_table[j][i] = prob_table[j][K - 1];
                prob_table[j][K - 1] = 0;
            }
            K = K - 1;
            break;
        }
    // The row marginals move from column `outcomes` to column K, and the table takes the shape
    // (J+1) x (K+1) of the outcomes left.
    if (K == outcomes) return;
    for (int j = 0; j <= J; ++j) prob_table[j][K] = j < J ? prob_table[j][outcomes] : 0;
    prob_table.resize(J + 1, K + 1);
}
