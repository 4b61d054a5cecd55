// Time of one trial evaluation and of one whole run, for C parallel uses of amplitude damping
// with gamma = 0.5 (D = 2, M = 2, N = 2^C, J = K = N).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "optimiser/classic/trial_step.h"

namespace {

MutInf amplitude_damping_problem(int C) {
    const int D = 2, M = 2;
    const int N = MutInf::cal_power(D, C);
    MutInf p(D, N, N, N, M, C);
    const double gamma = 0.5;
    for (int c = 0; c < C; ++c) {
        p.Cap[c][0][0][0] = 1;
        p.Cap[c][0][1][1] = std::sqrt(1 - gamma);
        p.Cap[c][1][0][1] = std::sqrt(gamma);
    }
    p.UpdaterhoDimension(N, N);
    p.UpdatePOVMDimension(N, N);
    p.tolerance = 1e-6;  // the panel's default
    p.output_file = (std::filesystem::temp_directory_path() / "tarnel_bench_report.txt").string();
    return p;
}

// A run's starting point (seed 42) with the gradient as the direction.
struct TrialPoint {
    MutInf p;
    ComplexMatrix A, direction, new_A;
    ComplexMatrix3D new_rho;

    explicit TrialPoint(int C) : p(amplitude_damping_problem(C)) {
        p.generator.seed(42);
        A = MutInf::Init2DMatrix(p.K, p.N);
        ComplexMatrix S = MutInf::Init2DMatrix(p.N, p.N);
        p.gen_A_dagger(A, S);
        p.gen_rho(p.rho);
        p.calc_prob_table(A, p.rho);
        p.MI = p.calc_MI_from_prob_table(p.prob_table);
        ComplexMatrix3D R = MutInf::Init3DMatrix(p.K, p.N, p.N);
        direction = MutInf::Init2DMatrix(p.K, p.N);
        p.calc_R(R, p.rho);
        p.calc_grad_MI(direction, R, A);
        new_A = A;
        new_rho = p.rho;
    }
};

void set_label(benchmark::State& state, int C, const std::string& result = "") {
    const int N = 1 << C;
    state.SetLabel("D=2 C=" + std::to_string(C) + " M=2 J=" + std::to_string(N) +
                   " K=" + std::to_string(N) + result);
}

// calc_MI as a caller outside the line search uses it: the current point's table and T, then
// the trial point.
void BM_calc_MI(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    TrialPoint t(C);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            t.p.calc_MI(0.5, 0.5, t.new_A, t.A, t.direction, t.new_rho, t.p.rho));
    set_label(state, C);
}

// One evaluation of the line search, whose current point is prepared once per search: of the
// alpha search (epsilon 0, argument 0) or of the epsilon search (argument 1).
void BM_line_search_evaluation(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    const double epsilon = state.range(1) == 0 ? 0.0 : 0.5;
    TrialPoint t(C);
    const MutInf::CompositeChannel channel = t.p.composite_channel();
    TrialStep step(t.p, channel);
    SearchPoint current(t.p), trial(t.p);
    current.A_dagger = t.A;
    current.rho = t.p.rho;
    step.fill_table_and_MI(current);
    step.prepare(current, t.direction);
    for (auto _ : state) benchmark::DoNotOptimize(step.evaluate(0.5, epsilon, trial));
    set_label(state, C, epsilon == 0 ? ", alpha search" : ", epsilon search");
}

// A whole run with seed 42, report included.
void BM_run(benchmark::State& state) {
    const int C = static_cast<int>(state.range(0));
    const MutInf prototype = amplitude_damping_problem(C);
    RunOptions options;
    options.seed = 42;
    RunSummary summary;
    for (auto _ : state) {
        state.PauseTiming();
        MutInf p = prototype;
        state.ResumeTiming();
        summary = p.calcMutualInformation(options);
    }
    set_label(state, C,
              ": " + std::to_string(summary.mutual_information) + " bits, " +
                  std::to_string(summary.iterations) + " iterations");
}

}  // namespace

BENCHMARK(BM_calc_MI)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_line_search_evaluation)
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_run)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
