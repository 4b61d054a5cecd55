#include "optimiser/starts.h"

#include <algorithm>
#include <utility>

#include "model/hermitian_channel.h"
#include "model/mut_inf.h"
#include "optimiser/ascent.h"
#include "optimiser/random.h"

namespace {

// Whether N = D^C.
bool is_power(int D, int C, int N) {
    long long power = 1;
    for (int i = 0; i < C && power <= N; ++i) power *= D;
    return power == N;
}

}  // namespace

Point spread_start(int J, int K, int N, std::uint64_t seed) {
    return spread_start(J, K, N, N, seed);
}

Point spread_start(int J, int K, int N, int N_out, std::uint64_t seed) {
    SplitMix random(seed);
    Point p;
    p.rho = MutInf::Init3DMatrix(J, N, N);
    std::vector<Complex> state(N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (Complex& entry : state) entry = random.gaussian();
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = state[a] * std::conj(state[b]);
        for (int a = 0; a < N; ++a) total += p.rho[j][a][a].real();
    }
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] /= total;
    // The outcomes' vectors are left as drawn; the outcome block makes them complete.
    p.A_dagger = MutInf::Init2DMatrix(K, N_out);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N_out; ++n) p.A_dagger[k][n] = random.gaussian();
    return p;
}

Point product_start(const ChannelProblem& problem, std::uint64_t seed) {
    const int D = problem.D, C = problem.C, N = problem.N, J = problem.J, K = problem.K;
    const int D_out = problem.output_D(), N_out = problem.output_N();
    Point p = spread_start(J, K, N, N_out, seed);
    if (C < 2 || !is_power(D, C, N)) return p;

    ChannelProblem single = problem;
    single.C = 1, single.N = D;
    const HermitianChannel one_use(single);
    Objective objective(one_use, StateBlock::searched(D, D, 1),
                        OutcomeBlock::searched(D_out, D_out));
    // As the search's starts: each revives only while it trails the ones before it.
    AscentResult best;
    AscentSettings settings;
    settings.best_of_other_starts = [&best] { return best.MI; };
    for (std::uint64_t s = 0; s < 3; ++s) {
        settings.revival_seed = seed * 3 + s;
        AscentResult r =
            ascend(objective, spread_start(D, D_out, D, D_out, seed * 3 + s), settings);
        if (r.end != StopReason::invalid_point &&
            (best.end == StopReason::invalid_point || r.MI > best.MI))
            best = std::move(r);
    }
    if (best.end == StopReason::invalid_point) return p;

    // Entry (a, b) of a product of C single-use matrices, indexed by the digits of j, a, b
    // (base `base`: D for the states, D_out for the outcomes).
    auto product_entry = [&](const ComplexMatrix3D& factors, int j, int a, int b, int base) {
        Complex entry = 1;
        for (int f = 0; f < C; ++f)
            entry *=
                factors[digit_of(j, f, base, C)][digit_of(a, f, base, C)][digit_of(b, f, base, C)];
        return entry;
    };
    // The spread start's states and outcomes beyond the product's, weighted 1e-6 and 1e-3.
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                p.rho[j][a][b] =
                    j < N ? product_entry(best.point.rho, j, a, b, D) : 1e-6 * p.rho[j][a][b];
        for (int a = 0; a < N; ++a) total += p.rho[j][a][a].real();
    }
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] /= total;
    ComplexMatrix3D single_outcomes = MutInf::Init3DMatrix(D_out, 1, D_out);
    for (int k = 0; k < D_out; ++k)
        for (int n = 0; n < D_out; ++n) single_outcomes[k][0][n] = best.point.A_dagger[k][n];
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N_out; ++n)
            p.A_dagger[k][n] = k < N_out ? product_entry(single_outcomes, k, 0, n, D_out)
                                         : 1e-3 * p.A_dagger[k][n];
    return p;
}

Point classic_start(MutInf& problem, int seed) {
    const int N = problem.N, J = problem.J, K = std::max(problem.K, problem.N);
    problem.generator.seed(static_cast<unsigned int>(seed));
    Point p;
    p.A_dagger = MutInf::Init2DMatrix(K, N);
    ComplexMatrix S = MutInf::Init2DMatrix(N, N);
    const int K_before = problem.K;
    problem.K = K;
    problem.gen_A_dagger(p.A_dagger, S);
    problem.K = K_before;
    p.rho = MutInf::Init3DMatrix(J, N, N);
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = problem.rho[j][a][b];
    problem.gen_rho(p.rho);
    return p;
}

std::uint64_t start_seed(int seed, int index) {
    const auto first = static_cast<std::uint32_t>(seed);
    return index == 0 ? first : mixed_seed(first, index);
}

Point start_point(int index, const MutInf& problem, const ChannelProblem& channel, bool held,
                  int seed) {
    // With more than one use the product start comes first: it is the optimum wherever the
    // information is additive, and a start proven optimal ends the run only once every start
    // before it has ended (a classical channel read and written in random bases used six
    // times: the classic start crawled for 35 to 80 s beside a product start proven in 1.5).
    if (!held && channel.C >= 2 && index < 2) index = 1 - index;
    if (index == 0 && !channel.rectangular()) {
        MutInf copy = problem;
        return classic_start(copy, seed);
    }
    if (index == 1 && !held) return product_start(channel, start_seed(seed, index));
    return spread_start(channel.J, channel.K, channel.N, channel.output_N(),
                        start_seed(seed, index));
}
