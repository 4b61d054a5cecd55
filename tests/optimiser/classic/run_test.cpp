#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "model/channel_check.h"
#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "tests/optimiser/problems.h"

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::expect_run_invariants;
using test_problems::file_exists;
using test_problems::identity_kraus;
using test_problems::problem_of;
using test_problems::replacement_kraus;
using test_problems::scaled;
using test_problems::temporaries_of;

namespace {

// A report path of the test's own; whatever is there is removed first.
std::string report_path(const std::string& name) {
    return test_problems::report_path("run_test", name);
}

RunOptions seeded(int seed) {
    RunOptions options;
    options.seed = seed;
    return options;
}

struct KnownAnswer {
    const char* name;
    ComplexMatrix3D kraus;
    int C, J, K;
    int seed;
    double bits;
};

void PrintTo(const KnownAnswer& c, std::ostream* out) {
    *out << c.name;
}

class RunKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

}  // namespace

// The panel's tolerance 1e-6 stops a run once an iteration gains less than about 1e-6 of the
// value; slowly converging channels (amplitude damping) stop up to about 1e-5 below the
// maximum. The maximum itself is never exceeded. Seeds are fixed: the search is local, and
// some seeds end in a local maximum (0.8963 bits for two uses of the depolarising channel).
TEST_P(RunKnownAnswer, ReachesTheMaximumAndLeavesAValidPoint) {
    const KnownAnswer& c = GetParam();
    MutInf p = problem_of(c.kraus, c.C, c.J, c.K);
    p.tolerance = 1e-6;
    p.output_file = report_path(c.name);
    const RunSummary s = p.calcMutualInformation(seeded(c.seed));

    EXPECT_EQ(s.outcome, RunOutcome::converged) << s.message;
    EXPECT_TRUE(s.report_written) << s.message;
    EXPECT_EQ(s.mutual_information, p.MI);
    EXPECT_NEAR(p.MI, c.bits, 1e-5 * c.bits) << c.name << ": expected " << c.bits << " bits";
    EXPECT_LE(p.MI, c.bits + 1e-9) << c.name << ": above the maximum";
    expect_run_invariants(p, c.K, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RunKnownAnswer,
    ::testing::Values(KnownAnswer{"identity_qubit", identity_kraus(), 1, 2, 2, 42, 1.0},
                      // 1 - h(0.1)
                      KnownAnswer{"depolarising_0_2", depolarising_kraus(0.2), 1, 2, 2, 42,
                                  0.5310044064},
                      KnownAnswer{"depolarising_0_2_two_uses", depolarising_kraus(0.2), 2, 4, 4, 42,
                                  2 * 0.5310044064},
                      KnownAnswer{"identity_two_uses", identity_kraus(), 2, 4, 4, 42, 2.0},
                      // Two pure states and a projective measurement, maximised independently over
                      // their angles and the prior.
                      KnownAnswer{"amplitude_damping_0_5", amplitude_damping_kraus(0.5), 1, 2, 2,
                                  42, 0.3991239633}),
    [](const ::testing::TestParamInfo<KnownAnswer>& info) { return std::string(info.param.name); });

TEST(Run, SummarySentenceNamesValueSeedAndCounts) {
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 2);
    p.tolerance = 1e-6;
    p.output_file = report_path("summary");
    const RunSummary s = p.calcMutualInformation(seeded(42));
    EXPECT_EQ(s.message, "Maximal mutual information 0.531004 bits (seed 42, 1 attempt, " +
                             std::to_string(s.iterations) + " iterations).");
    EXPECT_EQ(s.seed, 42);
    EXPECT_EQ(s.attempts, 1);
    EXPECT_EQ(s.report_path, p.output_file);
}

TEST(Run, ConvergenceIsNeverDeclaredBeforeIteration21) {
    // With a huge tolerance every iteration passes the gain test; the run still makes 21, and
    // keeps the point accepted before the 21st.
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.tolerance = 1e300;
    p.output_file = report_path("minimum_iterations");
    std::vector<double> seen;
    RunOptions options = seeded(5);
    options.observer = [&](int attempt, int iteration, double value) {
        EXPECT_EQ(attempt, 1);
        EXPECT_EQ(iteration, static_cast<int>(seen.size()) + 1) << "iterations count from 1";
        seen.push_back(value);
        return true;
    };
    const RunSummary s = p.calcMutualInformation(options);
    EXPECT_EQ(s.outcome, RunOutcome::converged);
    EXPECT_EQ(s.iterations, 21);
    ASSERT_EQ(seen.size(), 21u);
    EXPECT_EQ(p.MI, seen[19]) << "the value of the point accepted at iteration 20";
    EXPECT_EQ(p.new_MI, seen[20]) << "the 21st trial point is not accepted";
    expect_run_invariants(p, 2, "after 21 iterations");
}

TEST(Run, ObserverReturningFalseStopsAtTheAcceptedPoint) {
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 2);
    p.tolerance = 1e-6;
    p.output_file = report_path("observer_stop");
    std::vector<double> seen;
    RunOptions options = seeded(42);
    options.observer = [&](int, int iteration, double value) {
        seen.push_back(value);
        return iteration < 5;
    };
    const RunSummary s = p.calcMutualInformation(options);
    EXPECT_EQ(s.outcome, RunOutcome::stopped) << s.message;
    EXPECT_TRUE(s.has_result());
    EXPECT_EQ(s.iterations, 5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(p.MI, seen[3]) << "the point accepted at iteration 4";
    EXPECT_TRUE(s.report_written) << s.message;
    EXPECT_EQ(s.message.rfind("Stopped at mutual information ", 0), 0u) << s.message;
    expect_run_invariants(p, 2, "stopped run");
}

TEST(Run, SameSeedGivesTheSameRun) {
    MutInf first = problem_of(amplitude_damping_kraus(0.5), 1, 2, 3);
    MutInf second = first;
    first.output_file = report_path("same_seed_1");
    second.output_file = report_path("same_seed_2");
    first.tolerance = second.tolerance = 1e-6;
    const RunSummary a = first.calcMutualInformation(seeded(99));
    const RunSummary b = second.calcMutualInformation(seeded(99));
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(first.MI, second.MI);
    EXPECT_EQ(first.K, second.K);
    EXPECT_EQ(first.rho, second.rho);
    EXPECT_EQ(first.POVM, second.POVM);
}

TEST(Run, SeedComesFromTheClockWhenNotGiven) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.tolerance = 1e-6;
    p.output_file = report_path("clock_seed");
    const long before = static_cast<long>(std::time(nullptr));
    const RunSummary s = p.calcMutualInformation();
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_GE(s.seed, before);
    EXPECT_LE(s.seed, after);
}

TEST(Run, DirectGradientRuleReachesTheMaximumToo) {
    for (int percentage : {50, 100}) {
        MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 2);
        p.tolerance = 1e-6;
        p.DG_percentage = percentage;
        p.output_file = report_path("direct_gradient");
        const RunSummary s = p.calcMutualInformation(seeded(42));
        EXPECT_EQ(s.outcome, RunOutcome::converged) << percentage << "%: " << s.message;
        EXPECT_NEAR(p.MI, 0.5310044064, 1e-5 * 0.5310044064) << percentage << "%";
    }
}

TEST(Run, FewerOutcomesThanTheDimensionAreRaisedToIt) {
    // An earlier merge may leave K < N; the parameterisation needs K >= N.
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.K = 1;
    p.tolerance = 1e-6;
    p.output_file = report_path("few_outcomes");
    const RunSummary s = p.calcMutualInformation(seeded(42));
    EXPECT_EQ(s.outcome, RunOutcome::converged) << s.message;
    EXPECT_NEAR(p.MI, 1.0, 1e-5);
    expect_run_invariants(p, 2, "K raised from 1");
}

TEST(Run, ChannelWhoseEveryPointIsNegativeFindsNoValidPoint) {
    // Everything goes to s^2 |0><0| with s^2 = 1.0009 (trace preserving to 9e-4, so it runs with
    // a warning): p(j,k) = s^2 p_j q_k and the "information" is -s^2 log2 s^2 at every point.
    for (int max_attempts : {100, 3}) {
        MutInf p = problem_of(scaled(replacement_kraus(), 1.0009), 1, 2, 2);
        p.tolerance = 1e-6;
        p.output_file = report_path("negative_everywhere");
        RunOptions options = seeded(1);
        options.max_attempts = max_attempts;
        bool observed = false;
        options.observer = [&](int, int, double) { return observed = true; };
        const RunSummary s = p.calcMutualInformation(options);

        EXPECT_EQ(s.outcome, RunOutcome::no_valid_point);
        EXPECT_FALSE(s.has_result());
        EXPECT_EQ(s.attempts, max_attempts);
        EXPECT_EQ(s.iterations, 0) << "each attempt fails at its start";
        EXPECT_EQ(s.warnings.size(), 1u) << "trace preserving to 9e-4 only";
        EXPECT_EQ(s.message, "No valid point found after " + std::to_string(max_attempts) +
                                 " attempts: every attempt gave a mutual information that is not a "
                                 "number or negative, or did not converge in 1000 iterations; no "
                                 "report was written.");
        EXPECT_FALSE(observed) << "no iteration gave a usable value";
        EXPECT_FALSE(s.report_written);
        EXPECT_FALSE(file_exists(p.output_file)) << "no report";
        EXPECT_TRUE(temporaries_of(p.output_file).empty()) << "no temporary report left";
        EXPECT_EQ(p.K, 2) << "K unchanged";
        EXPECT_EQ(p.MI, 0.0);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(p.POVM[k], MutInf::Init2DMatrix(p.N, p.N)) << "POVM[" << k << "] stays zero";
    }
}

TEST(Run, RestartsFromTheNextSeedUntilAnAttemptStartsValid) {
    // A depolarising channel (p = 0.5) that adds weight, s^2 = 1.0009: the table sums to s^2
    // and the mutual information is s^2 (I - log2 s^2), negative at the starts drawn from seeds
    // 4 and 5, positive from seed 6 on.
    for (int max_attempts : {100, 2}) {
        MutInf p = problem_of(scaled(depolarising_kraus(0.5), 1.0009), 1, 2, 2);
        p.tolerance = 1e-6;
        p.output_file = report_path("restarts");
        RunOptions options = seeded(4);
        options.max_attempts = max_attempts;
        std::vector<int> attempts_seen;
        options.observer = [&](int attempt, int, double) {
            attempts_seen.push_back(attempt);
            return true;
        };
        const RunSummary s = p.calcMutualInformation(options);
        if (max_attempts == 2) {
            EXPECT_EQ(s.outcome, RunOutcome::no_valid_point) << s.message;
            EXPECT_EQ(s.attempts, 2);
            continue;
        }
        EXPECT_EQ(s.outcome, RunOutcome::converged) << s.message;
        EXPECT_EQ(s.seed, 4) << "the summary names the first attempt's seed";
        EXPECT_EQ(s.attempts, 3);
        EXPECT_EQ(attempts_seen, std::vector<int>(s.iterations, 3)) << "observed attempt numbers";
        // 1.0009 (1 - h(0.25) - log2 1.0009)
        EXPECT_EQ(s.message, "Maximal mutual information 0.187593 bits (seed 4, 3 attempts, " +
                                 std::to_string(s.iterations) + " iterations).");
    }
}

TEST(Run, NonFiniteKrausEntryIsRefusedBeforeAnything) {
    struct Case {
        int m, row, column;
        Complex value;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, 1, Complex(std::nan(""), 0),
         "Kraus operator 2, row 1, column 2 is not a finite number."},
        {0, 1, 0, Complex(0, INFINITY),
         "Kraus operator 1, row 2, column 1 is not a finite number."},
    };
    for (const Case& c : cases) {
        MutInf p = problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
        p.output_file = report_path("invalid_channel");
        p.Cap[0][c.m][c.row][c.column] = c.value;
        const ComplexMatrix3D states_before = p.rho;
        const RunSummary s = p.calcMutualInformation(seeded(1));
        EXPECT_EQ(s.outcome, RunOutcome::invalid_channel);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(s.attempts, 0) << "nothing was run";
        EXPECT_FALSE(s.report_written);
        EXPECT_FALSE(file_exists(p.output_file)) << "no report";
        EXPECT_TRUE(temporaries_of(p.output_file).empty());
        EXPECT_EQ(p.rho, states_before) << "the states are untouched";
    }
}

TEST(Run, EntriesOutsideTheChannelInUseAreNotChecked) {
    // Beyond the D x D block, beyond M operators, and the second channel (the computation
    // composes copies of the first); the setters grow the stores to hold them.
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.tolerance = 1e-6;
    p.output_file = report_path("unused_entries");
    p.setCapElement(0, 0, 2, 2, std::nan(""), 0);
    p.setCapElement(0, 1, 0, 0, std::nan(""), 0);
    p.setCapElement(1, 0, 0, 0, std::nan(""), 0);
    const RunSummary s = p.calcMutualInformation(seeded(42));
    EXPECT_EQ(s.outcome, RunOutcome::converged) << s.message;
}

TEST(Run, SizesThatCannotBeRunAreRefusedBeforeAnything) {
    struct Case {
        int N, M, C;
        const char* message;
    };
    const Case cases[] = {
        {MutInf::largest_size + 1, 1, 1, "The size N = 65 is outside 1 to 64."},
        {2, 30, 30,
         "The channel used C = 30 times has M^C = 30^30 Kraus operators, more than 100000."},
    };
    for (const Case& c : cases) {
        MutInf p = problem_of(identity_kraus(), 2, 2, 2);
        p.output_file = report_path("invalid_sizes");
        p.N = c.N, p.M = c.M, p.C = c.C;
        const RunSummary s = p.calcMutualInformation(seeded(1));
        EXPECT_EQ(s.outcome, RunOutcome::invalid_channel);
        EXPECT_EQ(s.message, c.message);
        EXPECT_FALSE(file_exists(p.output_file)) << "no report";
    }
}

// The stop is looked at inside the channel's applications, not only after an iteration: on a
// channel where one evaluation takes seconds (two dense qubit Kraus operators used six times,
// J = K = 64) and the run far longer, a stop raised while it runs is answered at once. Not a
// measure of speed: the bound is generous, and an evaluation alone takes longer than it.
TEST(Run, AStopIsAnsweredInsideAnEvaluation) {
    const ComplexMatrix3D kraus =
        exactly_trace_preserving({{{1.0, Complex(0.5, 0.0)}, {Complex(0.0, -1.0), 2.0}},
                                  {{2.0, Complex(0.5, 1.0)}, {Complex(1.0, -1.0), 1.9}}},
                                 2);
    MutInf p = problem_of(kraus, 6, 64, 64);
    p.tolerance = 1e-6;
    std::atomic<bool> stop{false};
    RunOptions options = seeded(1);
    options.write_report = false;
    options.stop_requested = [&stop] { return stop.load(); };
    using Clock = std::chrono::steady_clock;
    Clock::time_point raised;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        raised = Clock::now();
        stop = true;
    });
    const RunSummary summary = p.calcMutualInformation(options);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    const double seconds = std::chrono::duration<double>(ended - raised).count();
    std::printf("the stop was answered after %.3f s\n", seconds);
    EXPECT_LT(seconds, 5.0) << "the stop was not looked at inside the evaluation";
    // Stopped at its accepted point, or before it had one.
    EXPECT_TRUE(summary.outcome == RunOutcome::stopped ||
                summary.outcome == RunOutcome::no_valid_point)
        << summary.message;
    EXPECT_NE(summary.message.find("topped"), std::string::npos) << summary.message;
}
