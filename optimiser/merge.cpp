// Merging of POVM outcomes that the probability table cannot tell apart.
#include "model/mut_inf.h"

void MutInf::merge_POVM_outcomes() {
    // Columns x = p(., i) and y = p(., q) are compared by their squared cosine. The table is
    // not recomputed: after a merge its columns still describe the outcomes as they were. A
    // column of zeros gives a cosine that is not a number, and such a pair is never merged.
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
            if (0.001 > d) {
                matrix_add_matrix(POVM[q], POVM[i]);
                swap2D(POVM[i], POVM[K - 1]);
                K = K - 1;
                break;
            }
        }
}
