/*
 * Copies a MutInf's sizes and the D x D blocks of Cap[0] into a ChannelProblem, and computes the
 * output dimension of C uses.
 */
#include "model/channel_problem.h"

#include <algorithm>

#include "model/mut_inf.h"

int ChannelProblem::output_N() const {
    if (!rectangular()) return N;
    long long power = 1;
    for (int c = 0; c < C && power <= MutInf::largest_size; ++c) power *= output_D();
    // Capped at largest_size + 1, so an oversized D_out^C still fits an int and still reads as too
    // large.
    return static_cast<int>(std::min<long long>(power, MutInf::largest_size + 1));
}

ChannelProblem channel_problem(const MutInf& problem) {
    ChannelProblem p;
    p.D = problem.D, p.N = problem.N, p.J = problem.J, p.M = problem.M, p.C = problem.C;
    p.K = std::max(problem.K, problem.N);
    p.kraus = MutInf::Init3DMatrix(p.M, p.D, p.D);
    for (int m = 0; m < p.M; ++m)
        for (int r = 0; r < p.D; ++r)
            for (int c = 0; c < p.D; ++c) p.kraus[m][r][c] = problem.Cap[0][m][r][c];
    return p;
}
