// Starting points spread over the whole space, and the merging of input states that carry the
// same information; both serve the multi-start search of optimiser/search.cpp.
#include "optimiser/spread_start.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// A draw of the problem's generator as a number in [-1, 1].
double signed_unit_draw(DrawGenerator& generator) {
    return generator.draw() / 32767.0 * 2 - 1;
}

Complex complex_draw(DrawGenerator& generator) {
    const double real = signed_unit_draw(generator);
    return Complex(real, signed_unit_draw(generator));
}

// The squared cosine between rows a and b of the table, over its first `columns` columns.
template <typename Table>
double squared_cosine(const Table& table, int a, int b, int columns) {
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < columns; ++k) {
        ab += table[a][k] * table[b][k];
        aa += table[a][k] * table[a][k];
        bb += table[b][k] * table[b][k];
    }
    return ab * ab / (aa * bb);
}

void swap_rows(ComplexMatrix& A, int a, int b, int columns) {
    for (int n = 0; n < columns; ++n) std::swap(A[a][n], A[b][n]);
}

}  // namespace

void gen_spread_start(MutInf& problem, ComplexMatrix& A_dagger, ComplexMatrix3D& states) {
    const int J = problem.J, K = problem.K, N = problem.N;
    ComplexMatrix drawn = MutInf::Init2DMatrix(K, N);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) drawn[k][n] = complex_draw(problem.generator);
    // A step of size 0 from the drawn rows is exactly their normalisation.
    problem.calc_new_A_dagger(0, A_dagger, drawn, drawn);

    ComplexMatrix G = MutInf::Init2DMatrix(N, N);
    ComplexMatrix G_dagger = MutInf::Init2DMatrix(N, N);
    double total_trace = 0;
    for (int j = 0; j < J; ++j) {
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) G[r][c] = complex_draw(problem.generator);
        G_dagger = G;
        problem.transpose_conjugate(G_dagger);
        problem.matrix_times_matrix(states[j], G, G_dagger);
        total_trace += problem.cal_trace(states[j]).real();
    }
    for (int j = 0; j < J; ++j) problem.scalar_times_matrix(states[j], 1 / total_trace, states[j]);
}

int merge_input_states(MutInf& problem, double min_prior, int max_states) {
    const int J = problem.J, K = problem.K, N = problem.N;
    const RealMatrix& table = problem.prob_table;
    // kept[i]: the state whose row stands for group i; gathered[i]: the states of group i.
    std::vector<int> kept;
    std::vector<std::vector<int>> gathered;
    for (int j = 0; j < J; ++j) {
        if (!(table[j][K] >= min_prior)) continue;
        std::size_t into = 0;
        while (into < kept.size() && 1 - squared_cosine(table, j, kept[into], K) >= 0.001) ++into;
        if (into == kept.size()) {
            kept.push_back(j);
            gathered.emplace_back();
        }
        gathered[into].push_back(j);
    }
    if (kept.empty()) return J;  // nothing to go by: leave the states as they are
    while (static_cast<int>(kept.size()) > std::max(max_states, 1)) {
        std::size_t a = 0, b = 1;
        double closest = -1;
        for (std::size_t p = 0; p < kept.size(); ++p)
            for (std::size_t q = p + 1; q < kept.size(); ++q) {
                const double c = squared_cosine(table, kept[p], kept[q], K);
                if (c > closest) closest = c, a = p, b = q;
            }
        gathered[a].insert(gathered[a].end(), gathered[b].begin(), gathered[b].end());
        kept.erase(kept.begin() + b);
        gathered.erase(gathered.begin() + b);
    }

    ComplexMatrix3D merged = MutInf::Init3DMatrix(static_cast<int>(kept.size()), N, N);
    double total_trace = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (int j : gathered[i]) problem.matrix_add_matrix(merged[i], problem.rho[j]);
        total_trace += problem.cal_trace(merged[i]).real();
    }
    for (int j = 0; j < J; ++j)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                problem.rho[j][r][c] =
                    j < static_cast<int>(kept.size()) ? merged[j][r][c] / total_trace : Complex(0);
    problem.J = static_cast<int>(kept.size());
    return problem.J;
}

void gather_POVM_rows(MutInf& problem, ComplexMatrix& A_dagger, int max_rows) {
    const int J = problem.J, N = problem.N;
    int K = problem.K;
    max_rows = std::max(max_rows, N);
    if (K <= max_rows) return;
    // Columns of the table as rows, so that squared_cosine compares outcomes.
    std::vector<std::vector<double>> columns(K, std::vector<double>(J));
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < J; ++j) columns[k][j] = problem.prob_table[j][k];
    std::vector<double> weight(K);  // squared length of each row
    for (int k = 0; k < K; ++k) weight[k] = problem.inner_product(A_dagger[k], A_dagger[k]).real();
    while (K > max_rows) {
        int a = 0, b = 1;
        double closest = -1;
        for (int p = 0; p < K; ++p)
            for (int q = p + 1; q < K; ++q) {
                const double c = squared_cosine(columns, p, q, J);
                if (c > closest) closest = c, a = p, b = q;
            }
        if (weight[b] > weight[a]) swap_rows(A_dagger, a, b, N);
        const double both = weight[a] + weight[b];
        const double longer = std::max(weight[a], weight[b]);
        if (longer > 0)
            problem.scalar_times_vector(A_dagger[a], std::sqrt(both / longer), A_dagger[a]);
        weight[a] = both;
        for (int j = 0; j < J; ++j) columns[a][j] += columns[b][j];
        // The last row takes b's place.
        swap_rows(A_dagger, b, K - 1, N);
        std::swap(columns[b], columns[K - 1]);
        weight[b] = weight[K - 1];
        --K;
    }
    problem.K = K;
    ComplexMatrix gathered = A_dagger;
    problem.calc_new_A_dagger(0, A_dagger, gathered, gathered);
}
