// Searches of separate problems share nothing: two runs on two threads at once give exactly the
// numbers each gives alone, and a copy of a problem is independent of the original; the default
// search's starts on several threads give what they give on one. This program is also built and
// run under ThreadSanitizer by ./test.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/mut_inf.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::problem_of;

namespace {

// Keeps the problem as it was after the run beside its summary, so the states and outcomes the run
// left can be compared as well as the reported numbers.
struct Outcome {
    RunSummary summary;
    MutInf problem;
};

// The problem is taken by value, so the caller's problem is not moved. Reports are switched off so
// that concurrent runs write no files and compare report_text instead.
Outcome run_alone(MutInf problem, int seed) {
    RunOptions options;
    options.seed = seed;
    options.write_report = false;
    RunSummary summary = problem.calcMutualInformation(options);
    return {summary, problem};
}

// Uses exact equality rather than nearness: runs that share nothing must reproduce every bit,
// including the report text, the final K, the states and the POVM.
void expect_same_result(const Outcome& a, const Outcome& b, const char* what) {
    EXPECT_EQ(a.summary.outcome, b.summary.outcome) << what;
    EXPECT_EQ(a.summary.mutual_information, b.summary.mutual_information) << what;
    EXPECT_EQ(a.summary.iterations, b.summary.iterations) << what;
    EXPECT_EQ(a.summary.attempts, b.summary.attempts) << what;
    EXPECT_EQ(a.summary.report_text, b.summary.report_text) << what;
    EXPECT_EQ(a.problem.K, b.problem.K) << what;
    EXPECT_EQ(a.problem.rho, b.problem.rho) << what;
    EXPECT_EQ(a.problem.POVM, b.problem.POVM) << what;
}

// Works on a copy, so one base problem can feed several independent cases with the tolerance fixed
// at 1e-6.
MutInf tuned(MutInf p) {
    p.tolerance = 1e-6;
    return p;
}

}  // namespace

TEST(ConcurrentRuns, TwoProblemsOnTwoThreadsGiveTheNumbersEachGivesAlone) {
    struct Case {
        const char* name;
        MutInf first, second;
        int first_seed, second_seed;
    };
    const MutInf depolarising = tuned(problem_of(depolarising_kraus(0.2), 1, 2, 2));
    const MutInf damping = tuned(problem_of(amplitude_damping_kraus(0.5), 1, 2, 2));
    const MutInf depolarising_twice = tuned(problem_of(depolarising_kraus(0.2), 2, 4, 4));
    // The second case runs two copies of one problem with the same seed at once, where any state
    // shared between copies would most likely show.
    const Case cases[] = {
        {"two channels", depolarising_twice, damping, 1, 2},
        {"copies of one problem, same seed", depolarising, depolarising, 3, 3},
    };
    for (const Case& c : cases) {
        const Outcome first_alone = run_alone(c.first, c.first_seed);
        const Outcome second_alone = run_alone(c.second, c.second_seed);
        ASSERT_TRUE(first_alone.summary.has_result())
            << c.name << ": " << first_alone.summary.message;
        ASSERT_TRUE(second_alone.summary.has_result())
            << c.name << ": " << second_alone.summary.message;

        Outcome first_together{RunSummary{}, c.first};
        Outcome second_together{RunSummary{}, c.second};
        // The second problem runs on the other thread while the first runs here. join comes before
        // any comparison, so second_together is fully written before it is read.
        std::thread other([&] { second_together = run_alone(c.second, c.second_seed); });
        first_together = run_alone(c.first, c.first_seed);
        other.join();

        expect_same_result(first_alone, first_together, c.name);
        expect_same_result(second_alone, second_together, c.name);
    }
}

TEST(ConcurrentRuns, ACopyIsIndependentOfItsOriginal) {
    MutInf original = tuned(problem_of(depolarising_kraus(0.2), 1, 2, 2));
    const MutInf copy = original;
    RunOptions options;
    options.seed = 1;
    options.write_report = false;
    ASSERT_TRUE(original.calcMutualInformation(options).has_result());
    // A freshly built problem of the same channel and sizes gives what the untouched copy must
    // still hold.
    const MutInf fresh = tuned(problem_of(depolarising_kraus(0.2), 1, 2, 2));
    EXPECT_EQ(copy.rho, fresh.rho) << "the run moved the copy's states";
    EXPECT_EQ(copy.POVM, fresh.POVM) << "the run moved the copy's outcomes";
    EXPECT_EQ(copy.MI, 0.0);
    EXPECT_NE(original.rho, fresh.rho) << "the run should have moved its own states";
}

TEST(ConcurrentRuns, TheDefaultSearchsStartsOnThreadsGiveWhatOneThreadGives) {
    std::vector<Outcome> outcomes;
    // Same seed and six starts, run once on one thread and once on three. start_values must match
    // element by element, so no start's value may depend on which thread ran it.
    for (int threads : {1, 3}) {
        MutInf p = tuned(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
        RunOptions options;
        options.seed = 2;
        options.write_report = false;
        options.threads = threads;
        options.starts = 6;
        RunSummary summary = run_search(p, options);
        ASSERT_TRUE(summary.has_result()) << summary.message;
        outcomes.push_back({summary, p});
    }
    expect_same_result(outcomes[0], outcomes[1], "one thread and three");
    EXPECT_EQ(outcomes[0].summary.start_values, outcomes[1].summary.start_values);
}
