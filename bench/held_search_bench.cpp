// Time of the searches with one side held, on C parallel uses of amplitude damping with
// gamma = 0.3 (D = 2, N = 2^C): the accessible information of J = N random pure states
// (K = N + 1 outcomes searched), and the largest mutual information with a held POVM of N + 1
// random outcomes (J = N states searched). Each run makes the starts the search chooses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "optimiser/search.h"

namespace {

MutInf amplitude_damping_uses(int C, int J, int K) {
    const int N = MutInf::cal_power(2, C);
    MutInf p(2, N, J, K, 2, C);
    const double gamma = 0.3;
    for (int c = 0; c < C; ++c) {
        p.Cap[c][0][0][0] = 1;
        p.Cap[c][0][1][1] = std::sqrt(1 - gamma);
        p.Cap[c][1][0][1] = std::sqrt(gamma);
    }
    return p;
}

// Reproducible numbers in [-1, 1] for the held matrices.
double draw(DrawGenerator& generator) {
    return generator.draw() / 16383.5 - 1;
}

// J random pure states whose traces sum to 1.
ComplexMatrix3D random_states(int J, int N) {
    DrawGenerator generator;
    ComplexMatrix3D states = MutInf::Init3DMatrix(J, N, N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        ComplexVector v(N);
        for (Complex& x : v) x = Complex(draw(generator), draw(generator));
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) states[j][r][c] = v[r] * std::conj(v[c]);
        for (int n = 0; n < N; ++n) total += states[j][n][n].real();
    }
    for (ComplexMatrix& state : states)
        for (auto row : state)
            for (Complex& x : row) x /= total;
    return states;
}

// K random rank-one outcomes a_k a_k^dagger made complete by the normalisation of a step of 0.
ComplexMatrix3D random_outcomes(MutInf& p, int K) {
    const int N = p.N;
    DrawGenerator generator;
    ComplexMatrix raw = MutInf::Init2DMatrix(K, N), A = raw;
    for (auto row : raw)
        for (Complex& x : row) x = Complex(draw(generator), draw(generator));
    const int kept = p.K;
    p.K = K;
    p.calc_new_A_dagger(0, A, raw, MutInf::Init2DMatrix(K, N));
    p.K = kept;
    ComplexMatrix3D outcomes = MutInf::Init3DMatrix(K, N, N);
    for (int k = 0; k < K; ++k) p.outer_product_add(outcomes[k], A[k], A[k]);
    return outcomes;
}

void run_held(benchmark::State& state, bool hold_states) {
    const int C = static_cast<int>(state.range(0));
    const int N = MutInf::cal_power(2, C);
    RunOptions options;
    options.seed = 1;
    options.write_report = false;
    for (auto _ : state) {
        MutInf p = amplitude_damping_uses(C, N, N + 1);
        HeldMatrices held;
        if (hold_states)
            held.states = random_states(N, N);
        else
            held.outcomes = random_outcomes(p, N + 1);
        const RunSummary summary = run_held_search(p, held, options);
        char value[64];
        std::snprintf(value, sizeof value, " I=%.10f starts=%d", summary.mutual_information,
                      summary.starts);
        state.SetLabel("C=" + std::to_string(C) + " J=" + std::to_string(N) +
                       " K=" + std::to_string(N + 1) + value);
    }
}

void BM_held_states_search(benchmark::State& state) {
    run_held(state, true);
}
void BM_held_povm_search(benchmark::State& state) {
    run_held(state, false);
}

}  // namespace

BENCHMARK(BM_held_states_search)->DenseRange(1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_held_povm_search)->DenseRange(1, 2)->Unit(benchmark::kMillisecond);
