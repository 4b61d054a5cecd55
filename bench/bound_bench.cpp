// Cost of the checks beside a result: the thorough measurement bound, the capacity bound and the
// whole check, for C uses of the depolarising channel 0.2 (N = 2^C from 2 to 64, J = K = N), at
// its optimum (the computational basis as states and as measurement) and at a spread start. The
// counters give the climbs made and the cost of one climb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/peer_channels.h"
#include "model/channel_problem.h"
#include "model/hermitian_channel.h"
#include "optimiser/capacity_bound.h"
#include "optimiser/measurement_bound.h"
#include "optimiser/result_check.h"
#include "optimiser/starts.h"

namespace {

ComplexMatrix3D depolarising() {
    ComplexMatrix3D kraus;
    peer_channel_kraus("depol", 0.2, kraus);
    return kraus;
}

// The computational basis: states |n><n| / N, outcomes |n><n|.
Point basis_point(int N) {
    Point p;
    p.A_dagger = ComplexMatrix(N, N);
    for (int n = 0; n < N; ++n) {
        ComplexMatrix rho(N, N);
        rho[n][n] = 1.0 / N;
        p.rho.push_back(rho);
        p.A_dagger[n][n] = 1;
    }
    return p;
}

struct Setting {
    int C;
    bool optimum;
};

Setting setting_of(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), state.range(1) != 0};
}

void BM_MeasurementBound(benchmark::State& state) {
    const Setting s = setting_of(state);
    const int N = 1 << s.C;
    const HermitianChannel channel(depolarising(), 2, s.C, N);
    Objective objective(channel, StateBlock::searched(N, N, 1), OutcomeBlock::searched(N, N));
    const Point point = s.optimum ? basis_point(N) : spread_start(N, N, N, 3);
    std::vector<double> x;
    objective.parameters(point, x);
    const Eigen::MatrixXd effects = objective.effects(x.data());
    const Eigen::VectorXd q = objective.table().outcome;
    MeasurementBound bound;
    for (auto _ : state) bound = thorough_measurement_bound(effects, q, N, {}, 1);
    state.counters["starts"] = bound.starts;
    state.counters["agreed"] = bound.agreed;
    state.counters["steps_per_start"] = static_cast<double>(bound.steps) / bound.starts;
    state.counters["per_start"] = benchmark::Counter(
        bound.starts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CapacityBound(benchmark::State& state) {
    const Setting s = setting_of(state);
    const int N = 1 << s.C;
    const HermitianChannel channel(depolarising(), 2, s.C, N);
    Objective objective(channel, StateBlock::searched(N, N, 1), OutcomeBlock::searched(N, N));
    const Point point = s.optimum ? basis_point(N) : spread_start(N, N, N, 3);
    std::vector<double> x;
    objective.parameters(point, x);
    const Eigen::MatrixXd& images = objective.images(x.data());
    Eigen::MatrixXcd sigma = Eigen::MatrixXcd::Zero(N, N), output;
    for (Eigen::Index j = 0; j < images.cols(); ++j) {
        matrix_of_coordinates(images.col(j).data(), N, false, output);
        sigma += output;
    }
    CapacityBound bound;
    for (auto _ : state) bound = capacity_bound(channel, sigma, {}, 1);
    state.counters["starts"] = bound.starts;
    state.counters["agreed"] = bound.agreed;
    state.counters["steps_per_start"] = static_cast<double>(bound.steps) / bound.starts;
    state.counters["per_start"] = benchmark::Counter(
        bound.starts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CheckResult(benchmark::State& state) {
    const Setting s = setting_of(state);
    const int N = 1 << s.C;
    const HermitianChannel channel(depolarising(), 2, s.C, N);
    Objective objective(channel, StateBlock::searched(N, N, 1), OutcomeBlock::searched(N, N));
    const Point point = s.optimum ? basis_point(N) : spread_start(N, N, N, 3);
    std::vector<double> x;
    objective.parameters(point, x);
    const double bits = objective.value(x.data());
    ResultCheck check;
    for (auto _ : state) check = check_result(objective, point, bits, 1e-6);
    state.counters["proven"] = check.proven;
}

// The whole check for C uses of amplitude damping 0.5 (not proven: its capacity bound lies above
// the optimum) at the product of the single-use optimum, where the second start of a run begins.
void BM_CheckAmplitudeDamping(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0)), N = 1 << C;
    ChannelProblem problem;
    peer_channel_kraus("ampdamp", 0.5, problem.kraus);
    problem.D = 2, problem.M = 2, problem.C = C, problem.N = N, problem.J = problem.K = N;
    const HermitianChannel channel(problem.kraus, 2, C, N);
    Objective objective(channel, StateBlock::searched(N, N, 1), OutcomeBlock::searched(N, N));
    const Point point = product_start(problem, 1);
    std::vector<double> x;
    objective.parameters(point, x);
    const double bits = objective.value(x.data());
    ResultCheck check;
    for (auto _ : state) check = check_result(objective, point, bits, 1e-6);
    state.counters["proven"] = check.proven;
    state.counters["U_agreed"] = check.capacity_bound_agreed;
    state.counters["U"] = check.capacity_bound.value_or(-1);
    state.counters["bits"] = bits;
}
BENCHMARK(BM_CheckAmplitudeDamping)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

void sizes(benchmark::internal::Benchmark* b) {
    for (int optimum : {1, 0})
        for (int C = 1; C <= 6; ++C) b->Args({C, optimum});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MeasurementBound)->Apply(sizes);
BENCHMARK(BM_CapacityBound)->Apply(sizes);
BENCHMARK(BM_CheckResult)->Apply(sizes);

}  // namespace
