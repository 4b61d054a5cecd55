// What a problem costs in memory and allocations: the heap a MutInf holds and its copy, the
// allocations of one line-search evaluation, and a run's time and memory as N grows on the
// identity channel. Allocations are counted by replacing the global operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "optimiser/classic/trial_step.h"

namespace {

std::atomic<long long> allocations{0};
std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

void* counted_allocation(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    ++allocations;
    const long long now = live_bytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void counted_release(void* p) {
    if (!p) return;
    live_bytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
void operator delete(void* p) noexcept {
    counted_release(p);
}
void operator delete[](void* p) noexcept {
    counted_release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_release(p);
}

namespace {

// The channel on dimension n that leaves every state as it is: D = N = J = K = n, M = C = 1.
MutInf identity_problem(int n) {
    MutInf p(n, n, n, n, 1, 1);
    for (int r = 0; r < n; ++r) p.Cap[0][0][r][r] = 1;
    p.UpdaterhoDimension(n, n);
    p.UpdatePOVMDimension(n, n);
    p.tolerance = 1e-6;
    return p;
}

// The depolarising channel of examples/depolarising-0.2.txt.
MutInf depolarising_problem() {
    MutInf p(2, 2, 2, 2, 4, 1);
    const double a = 0.9219544457292888, b = 0.22360679774997896;
    p.Cap[0][0][0][0] = a, p.Cap[0][0][1][1] = a;
    p.Cap[0][1][0][1] = b, p.Cap[0][1][1][0] = b;
    p.Cap[0][2][0][1] = Complex(0, -b), p.Cap[0][2][1][0] = Complex(0, b);
    p.Cap[0][3][0][0] = b, p.Cap[0][3][1][1] = -b;
    p.UpdaterhoDimension(2, 2);
    p.UpdatePOVMDimension(2, 2);
    p.tolerance = 1e-6;
    return p;
}

// Heap bytes and allocations of building one problem and of copying it.
void BM_problem_memory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    long long bytes = 0, count = 0, copy_bytes = 0, copy_count = 0;
    for (auto _ : state) {
        const long long before = live_bytes, before_count = allocations;
        MutInf p = n == 0 ? depolarising_problem() : identity_problem(n);
        bytes = live_bytes - before, count = allocations - before_count;
        const long long middle = live_bytes, middle_count = allocations;
        MutInf copy = p;
        benchmark::DoNotOptimize(copy);
        copy_bytes = live_bytes - middle, copy_count = allocations - middle_count;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["allocs"] = static_cast<double>(count);
    state.counters["copy_bytes"] = static_cast<double>(copy_bytes);
    state.counters["copy_allocs"] = static_cast<double>(copy_count);
    state.SetLabel(n == 0 ? "depolarising qubit" : "identity N=" + std::to_string(n));
}

// A whole run, seed 1, report kept in memory: time per run, allocations and the peak of heap
// bytes live during it. Argument 0 is the depolarising example; otherwise the identity on N.
// The identity runs stop after `iterations` iterations (argument 1; 0 runs to convergence).
void BM_run_growth(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int stop_after = static_cast<int>(state.range(1));
    const MutInf prototype = n == 0 ? depolarising_problem() : identity_problem(n);
    RunOptions options;
    options.seed = 1;
    options.write_report = false;
    if (stop_after > 0)
        options.observer = [stop_after](int, int iteration, double) {
            return iteration < stop_after;
        };
    RunSummary summary;
    long long peak = 0, count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MutInf p = prototype;
        const long long base = live_bytes, base_count = allocations;
        peak_bytes = base;
        state.ResumeTiming();
        summary = p.calcMutualInformation(options);
        state.PauseTiming();
        peak = peak_bytes - base, count = allocations - base_count;
        state.ResumeTiming();
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["allocs"] = static_cast<double>(count);
    state.counters["iterations"] = summary.iterations;
    state.SetLabel(
        (n == 0 ? std::string("depolarising qubit") : "identity N=" + std::to_string(n)) + ": " +
        std::to_string(summary.mutual_information) + " bits");
}

// Allocations of one evaluation of the line search, after its current point is prepared: of the
// alpha search (epsilon 0, argument 0) or of the epsilon search (argument 1), depolarising qubit.
void BM_evaluation_allocations(benchmark::State& state) {
    const double epsilon = state.range(0) == 0 ? 0.0 : 0.5;
    MutInf p = depolarising_problem();
    p.generator.seed(1);
    const MutInf::CompositeChannel channel = p.composite_channel();
    TrialStep step(p, channel);
    SearchPoint current(p), trial(p);
    ComplexMatrix S = MutInf::Init2DMatrix(p.N, p.N);
    p.gen_A_dagger(current.A_dagger, S);
    p.gen_rho(p.rho);
    current.rho = p.rho;
    step.fill_table_and_MI(current);
    ComplexMatrix3D R = MutInf::Init3DMatrix(p.K, p.N, p.N);
    ComplexMatrix direction = MutInf::Init2DMatrix(p.K, p.N);
    p.calc_R(R, current.rho, current.prob_table, channel);
    p.calc_grad_MI(direction, R, current.A_dagger);
    step.prepare(current, direction);
    step.evaluate(0.5, epsilon, trial);
    const long long before = allocations;
    long long evaluations = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(step.evaluate(0.5, epsilon, trial));
        ++evaluations;
    }
    state.counters["allocs_per_evaluation"] =
        static_cast<double>(allocations - before) / static_cast<double>(evaluations);
    state.SetLabel(epsilon == 0 ? "alpha search" : "epsilon search");
}

}  // namespace

BENCHMARK(BM_evaluation_allocations)->Arg(0)->Arg(1);
BENCHMARK(BM_problem_memory)
    ->Arg(0)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_run_growth)
    ->Args({0, 0})
    ->Args({8, 3})
    ->Args({16, 3})
    ->Args({32, 3})
    ->Args({64, 3})
    ->Unit(benchmark::kMillisecond);
