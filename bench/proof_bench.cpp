// Whole default searches that a proof can end: depolarising 0.2 used C times (N = 2^C), and a
// classical binary channel read and written in random qubit bases used C times (its accessible
// information is C times the channel's classical capacity). Counters: the starts run, the start
// whose capacity bound proved the value (0: none), the seconds of the starts and of the checks.
//
//   build/bench/tarnel_proof_bench --benchmark_filter='Depolarising/6'
#include <benchmark/benchmark.h>

#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <random>

#include "bench/peer_channels.h"
#include "optimiser/search.h"
#include "optimiser/search_request.h"

namespace {

SearchResult default_search(const ComplexMatrix3D& kraus, int C, int seed) {
    SearchRequest request = request_for(kraus, C);
    request.seed = seed;
    const Prepared prepared = prepare(request);
    return prepared.ok() ? search(*prepared.search) : SearchResult{};
}

Eigen::Matrix2cd random_unitary(unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> gaussian;
    Eigen::Matrix2cd g;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) g(r, c) = Complex(gaussian(engine), gaussian(engine));
    return Eigen::HouseholderQR<Eigen::Matrix2cd>(g).householderQ();
}

// W(y|x) = {{0.9, 0.1}, {0.25, 0.75}}, read in one random basis and written in another.
ComplexMatrix3D classical_in_random_bases() {
    const double W[2][2] = {{0.9, 0.1}, {0.25, 0.75}};
    const Eigen::Matrix2cd u = random_unitary(5), v = random_unitary(1005);
    ComplexMatrix3D kraus;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
            ComplexMatrix K(2, std::vector<Complex>(2, 0.0));
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    K[r][c] = std::sqrt(W[x][y]) * v(r, y) * std::conj(u(c, x));
            kraus.push_back(K);
        }
    return kraus;
}

void run(benchmark::State& state, const ComplexMatrix3D& kraus) {
    const int C = static_cast<int>(state.range(0));
    SearchResult result;
    int seed = 0;
    for (auto _ : state) result = default_search(kraus, C, ++seed);
    state.counters["starts"] = result.starts;
    state.counters["proven_start"] = result.proven_start;
    state.counters["starts_s"] = result.starts_seconds;
    state.counters["check_s"] = result.check_seconds;
    state.counters["bits"] = result.mutual_information;
}

void BM_Depolarising(benchmark::State& state) {
    ComplexMatrix3D kraus;
    peer_channel_kraus("depol", 0.2, kraus);
    run(state, kraus);
}

void BM_ClassicalInRandomBases(benchmark::State& state) {
    run(state, classical_in_random_bases());
}

// Channels no start proves: amplitude damping 0.5 (Arg C) and the V-type qutrit amplitude
// damping 0.5 (Arg 0, one use): what the proof's attempt and the checks cost where they fail.
void BM_Unproven(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    ComplexMatrix3D kraus;
    peer_channel_kraus(C ? "ampdamp" : "qutrit-ad", 0.5, kraus);
    const int uses = std::max(C, 1);
    SearchResult result;
    int seed = 0;
    double starts = 0, checks = 0;
    for (auto _ : state) {
        result = default_search(kraus, uses, ++seed);
        starts += result.starts_seconds, checks += result.check_seconds;
    }
    state.counters["starts"] = result.starts;
    state.counters["starts_ms"] = 1e3 * starts / seed;
    state.counters["check_ms"] = 1e3 * checks / seed;
}

}  // namespace

BENCHMARK(BM_Unproven)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Depolarising)->DenseRange(1, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicalInRandomBases)
    ->DenseRange(1, 6)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
