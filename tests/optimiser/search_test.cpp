#include "optimiser/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/channel_file.h"
#include "io/standard_channels.h"
#include "model/channel_check.h"
#include "model/mut_inf.h"
#include "tests/optimiser/problems.h"

using test_problems::expect_run_invariants;
using test_problems::file_exists;

namespace {

std::string report_path(const std::string& name) {
    return test_problems::report_path("search_test", name);
}

// The problem of a channel file, sizes and Kraus operators as the file gives them.
MutInf problem_of_file(const std::string& path) {
    const ChannelReadResult read = read_channel_file(path);
    EXPECT_TRUE(read.ok) << path << ": " << read.error;
    const ChannelFile& c = read.channel;
    MutInf p(c.D, c.N, c.J, c.K, c.M, c.C);
    apply_channel_file(p, c);
    p.tolerance = 1e-6;
    return p;
}

RunOptions quiet(int seed) {
    RunOptions options;
    options.seed = seed;
    options.write_report = false;
    return options;
}

struct KnownChannel {
    const char* name;
    std::string file;
    double bits;
    std::vector<int> seeds;  // under the sanitizers only the first is tried
    bool heavy;              // left out under the sanitizers (about ten times slower)
};

void PrintTo(const KnownChannel& c, std::ostream* out) {
    *out << c.name;
}

const std::string examples = TARNEL_EXAMPLES;
const std::string data = TARNEL_TEST_DATA;

class DefaultSearchKnownAnswer : public ::testing::TestWithParam<KnownChannel> {};

}  // namespace

// Values: depolarising p = 0.2 used n times gives n (1 - h(0.1)) (its accessible information is
// additive); the others were found by an independent L-BFGS search over the same problem
// (amplitude damping, the qutrit Weyl channel sqrt(0.8) I, sqrt(0.1) X, sqrt(0.1) Z used twice,
// the V-type qutrit amplitude damping with gamma 0.5, whose single search always stops at
// log2 3 - 1 or 0.5; without kicks, seeds 22 and 31 agreed on log2 3 - 1). The single search
// misses most of these on one seed in two or more.
TEST_P(DefaultSearchKnownAnswer, ReachesTheMaximumToSixDecimalsOnEverySeedTried) {
    const KnownChannel& c = GetParam();
#ifdef TARNEL_SANITIZED
    if (c.heavy) GTEST_SKIP() << "too slow under the sanitizers; run in the Release build";
    const std::vector<int> seeds(c.seeds.begin(), c.seeds.begin() + 1);
#else
    const std::vector<int> seeds = c.seeds;
#endif
    for (int seed : seeds) {
        MutInf p = problem_of_file(c.file);
        const int J = p.J, K = p.K;
        const RunSummary s = run_search(p, quiet(seed));
        const std::string what = std::string(c.name) + " seed " + std::to_string(seed);
        ASSERT_EQ(s.outcome, RunOutcome::converged) << what << ": " << s.message;
        EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << what << ": " << s.message;
        EXPECT_LE(s.mutual_information, c.bits + 1e-9) << what;
        EXPECT_EQ(p.MI, s.mutual_information) << what;
        EXPECT_LE(p.J, J) << what;
        EXPECT_LE(p.K, K) << what;
        expect_run_invariants(p, K, what);
        // The run ends once three starts agree, or at its first start proven optimal: then
        // every start before it was not, and none after it ran.
        if (s.check.rfind("proven optimal", 0) != 0) {
            EXPECT_GE(s.starts, 3) << what;
            EXPECT_GE(s.agreeing_starts, 3) << what;
        } else {
            EXPECT_NEAR(s.capacity_bound, c.bits, 1e-6) << what;
            EXPECT_NEAR(s.start_values.back(), s.mutual_information, 1e-6) << what;
        }
        EXPECT_EQ(static_cast<int>(s.start_values.size()), s.starts) << what;
        EXPECT_GE(s.agreeing_starts, 1) << what;
        EXPECT_LE(s.agreeing_starts, s.starts) << what;
        EXPECT_TRUE(s.warnings.empty()) << what << ": " << s.warnings.front();
        EXPECT_NE(s.message.find("best of " + std::to_string(s.starts) +
                                 (s.starts == 1 ? " start; " : " starts; ") +
                                 std::to_string(s.agreeing_starts) + " reached it"),
                  std::string::npos)
            << s.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, DefaultSearchKnownAnswer,
    ::testing::Values(
        KnownChannel{"identity_two_uses", examples + "/identity2-two-uses.txt", 2.0, {1, 2}, false},
        KnownChannel{"depolarising_0_2",
                     examples + "/depolarising-0.2.txt",
                     0.5310044064107188,
                     {7, 1, 2},
                     false},
        KnownChannel{"amplitude_damping_0_5",
                     examples + "/amplitude-damping-0.5.txt",
                     0.3991239633071376,
                     {1, 2, 3},
                     false},
        KnownChannel{"depolarising_0_2_two_uses",
                     examples + "/depolarising-0.2-two-uses.txt",
                     1.0620088128214373,
                     {1, 2, 3, 4, 5},
                     false},
        KnownChannel{"amplitude_damping_0_5_two_uses",
                     examples + "/amplitude-damping-0.5-two-uses.txt",
                     0.7982479266140065,
                     {1, 2, 3, 4, 5},
                     false},
        KnownChannel{"qutrit_amplitude_damping_0_5",
                     data + "/qutrit-amplitude-damping-0.5.txt",
                     0.592910565,
                     {1, 2, 3, 4, 5, 22, 31},
                     false},
        KnownChannel{"depolarising_0_2_three_uses",
                     data + "/depolarising-0.2-three-uses.txt",
                     1.593013219232156,
                     {1, 2, 3},
                     true},
        KnownChannel{"qutrit_weyl_0_2_two_uses",
                     data + "/qutrit-weyl-0.2-two-uses.txt",
                     2.2319338142637495,
                     {1, 2, 3},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Amplitude damping 0.9 used twice: the product of the single-use optimum is a joint local
// maximum (no change of one state or one outcome improves it, and its measurement bound is met)
// that about half of all starts reach, some 6.4e-5 bits below the optimum. Every start once
// agreed on it for seeds 9 and 19; kicks that move states and outcomes together leave it.
TEST(DefaultSearch, LeavesTheJointLocalMaximumAtTheProductPoint) {
    const ComplexMatrix3D kraus = test_problems::amplitude_damping_kraus(0.9);
    MutInf one_use = test_problems::problem_of(kraus, 1, 2, 2);
    const RunSummary single = run_search(one_use, quiet(1));
    ASSERT_TRUE(single.has_result()) << single.message;
    const double product_point = 2 * single.mutual_information;
    double first = -1;
#ifdef TARNEL_SANITIZED
    const int last_seed = 3;
#else
    const int last_seed = 20;
#endif
    for (int seed = 1; seed <= last_seed; ++seed) {
        MutInf p = test_problems::problem_of(kraus, 2, 4, 4);
        const RunSummary s = run_search(p, quiet(seed));
        ASSERT_TRUE(s.has_result()) << seed << ": " << s.message;
        EXPECT_GT(s.mutual_information, product_point + 5e-5) << seed << ": " << s.message;
        if (first < 0) first = s.mutual_information;
        EXPECT_NEAR(s.mutual_information, first, 1e-9) << seed;
        expect_run_invariants(p, 4, "seed " + std::to_string(seed));
    }
}

TEST(DefaultSearch, OneStartIsTheSingleSearchWithItsReport) {
    MutInf single = problem_of_file(examples + "/amplitude-damping-0.5-two-uses.txt");
    MutInf searched = single;
    const RunSummary expected = single.calcMutualInformation(quiet(4));
    RunOptions options = quiet(4);
    options.starts = 1;
    const RunSummary s = run_search(searched, options);
    EXPECT_EQ(s.mutual_information, expected.mutual_information);
    EXPECT_EQ(s.report_text, expected.report_text);
    EXPECT_EQ(s.message, expected.message);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.start_values, std::vector<double>{expected.mutual_information});
}

TEST(DefaultSearch, TheSameSeedGivesTheSameResultAndReportOnAnyNumberOfThreads) {
    std::vector<RunSummary> runs;
    std::vector<MutInf> problems;
    for (int threads : {1, 2, 3}) {
        problems.push_back(problem_of_file(examples + "/depolarising-0.2-two-uses.txt"));
        RunOptions options = quiet(11);
        options.threads = threads;
        options.starts = 6;
        runs.push_back(run_search(problems.back(), options));
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].mutual_information, runs[0].mutual_information) << "run " << i;
        EXPECT_EQ(runs[i].start_values, runs[0].start_values) << "run " << i;
        EXPECT_EQ(runs[i].report_text, runs[0].report_text) << "run " << i;
        EXPECT_EQ(runs[i].message, runs[0].message) << "run " << i;
        EXPECT_EQ(problems[i].J, problems[0].J) << "run " << i;
        EXPECT_EQ(problems[i].K, problems[0].K) << "run " << i;
        EXPECT_EQ(problems[i].rho[0][0][0], problems[0].rho[0][0][0]) << "run " << i;
    }
    EXPECT_EQ(runs[0].starts, 6);
    EXPECT_EQ(runs[0].start_values.size(), 6u);
    EXPECT_FALSE(runs[0].report_text.empty());

    // The automatic count is decided in start order, never from timing.
    std::vector<RunSummary> automatic;
    for (int threads : {1, 2, 3}) {
        MutInf p = problem_of_file(data + "/qutrit-amplitude-damping-0.5.txt");
        RunOptions options = quiet(4);
        options.threads = threads;
        automatic.push_back(run_search(p, options));
    }
    for (std::size_t i = 1; i < automatic.size(); ++i) {
        EXPECT_EQ(automatic[i].starts, automatic[0].starts) << "run " << i;
        EXPECT_EQ(automatic[i].start_values, automatic[0].start_values) << "run " << i;
        EXPECT_EQ(automatic[i].report_text, automatic[0].report_text) << "run " << i;
    }
}

TEST(DefaultSearch, WritesTheWinningStartsReportWhole) {
    MutInf p = problem_of_file(examples + "/depolarising-0.2.txt");
    p.output_file = report_path("written");
    RunOptions options;
    options.seed = 2;
    const RunSummary s = run_search(p, options);
    ASSERT_TRUE(s.report_written) << s.report_error;
    EXPECT_TRUE(s.report_text.empty());
    const ChannelReadResult reread = read_channel_file(p.output_file);  // not a channel file
    EXPECT_FALSE(reread.ok);
    EXPECT_TRUE(file_exists(p.output_file));
    EXPECT_FALSE(file_exists(p.output_file + ".partial"));
    std::remove(p.output_file.c_str());

    // The report holds the header, one line per iteration of the winning start, then the
    // closing blocks.
    MutInf q = problem_of_file(examples + "/amplitude-damping-0.5-two-uses.txt");
    const RunSummary t = run_search(q, quiet(2));
    EXPECT_EQ(t.report_text.rfind("Number of possible Quantum States J = ", 0), 0u);
    EXPECT_NE(t.report_text.find("Starting seed for number generator = 2\n"), std::string::npos)
        << "the run's seed";
    ASSERT_GT(t.iterations, 0);
    EXPECT_NE(t.report_text.find("\ncounter = 1, new_MI = "), std::string::npos);
    EXPECT_NE(t.report_text.find("\ncounter = " + std::to_string(t.iterations) + ", new_MI = "),
              std::string::npos);
    EXPECT_EQ(t.report_text.find("\ncounter = " + std::to_string(t.iterations + 1) + ","),
              std::string::npos);
    EXPECT_NE(t.report_text.find("After optimization, the input states are: \n"),
              std::string::npos);
    EXPECT_NE(t.report_text.find("After eliminating the extra POVM outcomes: \n"),
              std::string::npos);
}

TEST(DefaultSearch, StopEndsEveryStartAtAValidPoint) {
    // Amplitude damping: no start is proven within the five iterations (the product start of
    // depolarising two uses is, in fewer).
    MutInf p = problem_of_file(examples + "/amplitude-damping-0.5-two-uses.txt");
    RunOptions options = quiet(3);
    std::atomic<int> calls{0};
    options.start_observer = [&](int start, int, int iteration, double) {
        EXPECT_GE(start, 1);
        ++calls;
        return iteration < 5;
    };
    const RunSummary s = run_search(p, options);
    EXPECT_EQ(s.outcome, RunOutcome::stopped) << s.message;
    EXPECT_TRUE(s.has_result());
    EXPECT_LE(s.starts, 4) << "no start is added after a stop";
    EXPECT_GT(s.mutual_information, 0.0);
    EXPECT_EQ(p.MI, s.mutual_information);
    expect_run_invariants(p, 4, "stopped");
    EXPECT_NE(s.message.find("Stopped at mutual information"), std::string::npos) << s.message;
}

TEST(DefaultSearch, TheStopFlagEndsEveryStartAtAValidPointAndAddsNone) {
    struct Case {
        int asks;  // the flag is raised at the ask after these
        int threads;
    };
    for (const Case& c : {Case{0, 1}, Case{0, 2}, Case{25, 1}, Case{25, 2}, Case{400, 2}}) {
        const std::string name =
            std::to_string(c.asks) + " asks, " + std::to_string(c.threads) + " threads";
        MutInf p = problem_of_file(examples + "/depolarising-0.2-two-uses.txt");
        RunOptions options = quiet(3);
        options.threads = c.threads;
        options.starts = 16;
        std::atomic<int> asked{0};
        options.stop_requested = [&] { return ++asked > c.asks; };
        const RunSummary s = run_search(p, options);
        EXPECT_EQ(s.outcome, RunOutcome::stopped) << name << ": " << s.message;
        ASSERT_TRUE(s.has_result()) << name << ": " << s.message;
        EXPECT_GE(s.starts, 1) << name;
        EXPECT_LE(s.starts, c.asks == 0 ? 1 : 15) << name << ": starts added after the stop";
        EXPECT_EQ(p.MI, s.mutual_information) << name;
        EXPECT_GE(s.mutual_information, 0.0) << name;
        expect_run_invariants(p, 4, name);
        EXPECT_NE(s.report_text.find("After eliminating the extra POVM outcomes: \n"),
                  std::string::npos)
            << name << ": the report is whole";
    }
}

TEST(DefaultSearch, StaysWithinTheProblemsStatesAndOutcomes) {
    // One state carries no information, however the starts spread; two outcomes of a qubit
    // carry at most one bit.
    MutInf p = problem_of_file(examples + "/identity2.txt");
    p.J = 1;
    const RunSummary s = run_search(p, quiet(5));
    ASSERT_TRUE(s.has_result()) << s.message;
    EXPECT_NEAR(s.mutual_information, 0.0, 1e-9);
    EXPECT_EQ(p.J, 1);
    EXPECT_TRUE(s.warnings.empty());
    expect_run_invariants(p, 2, "one state");
}

TEST(DefaultSearch, RefusesABadChannelLikeTheSingleSearch) {
    MutInf p = problem_of_file(examples + "/identity2.txt");
    p.Cap[0][0][1][1] = Complex(std::nan(""), 0);
    const RunSummary s = run_search(p, quiet(1));
    EXPECT_EQ(s.outcome, RunOutcome::invalid_channel);
    EXPECT_NE(s.message.find("not a finite number"), std::string::npos) << s.message;
}

// ---- channels between spaces of different dimension ----

namespace {

// A standard channel (NAME[:P...]) used C times, or its complement, as a request.
SearchRequest rectangular_request(const std::string& name, int C, bool complement, int seed) {
    StandardChannelSpec spec;
    std::string error;
    EXPECT_TRUE(parse_standard_channel_spec(name, spec, error)) << name << ": " << error;
    ChannelFile channel;
    EXPECT_TRUE(make_standard_channel(spec, C, 0, 0, channel, error)) << name << ": " << error;
    if (complement) channel = complementary_channel(channel);
    SearchRequest request;
    request.channel = channel_problem_of(channel);
    request.seed = seed;
    return request;
}

// The invariants of a result on N x N states and N_out x N_out outcomes.
void expect_rectangular_invariants(const SearchResult& r, int N, int N_out,
                                   const std::string& what) {
    ASSERT_EQ(r.N, N) << what;
    ASSERT_EQ(r.N_out, N_out) << what;
    double priors = 0;
    for (int j = 0; j < r.J; ++j) {
        ASSERT_EQ(static_cast<int>(r.states[j].size()), N) << what << " state " << j;
        priors += r.priors[j];
    }
    EXPECT_NEAR(priors, 1.0, 1e-9) << what;
    for (int a = 0; a < N_out; ++a)
        for (int b = 0; b < N_out; ++b) {
            Complex sum = 0;
            for (int k = 0; k < r.K; ++k) {
                ASSERT_EQ(static_cast<int>(r.povm[k].size()), N_out) << what << " outcome " << k;
                sum += r.povm[k][a][b];
            }
            EXPECT_NEAR(std::abs(sum - Complex(a == b ? 1.0 : 0.0)), 0.0, 1e-9)
                << what << ": the outcomes sum to the identity of the outputs at " << a << "," << b;
        }
}

struct RectangularChannel {
    const char* name;
    const char* channel;  // NAME[:P...] of io/standard_channels.h
    int C;
    bool complement;
    double bits;
    int N, N_out;
};

void PrintTo(const RectangularChannel& c, std::ostream* out) {
    *out << c.name;
}

class RectangularKnownAnswer : public ::testing::TestWithParam<RectangularChannel> {};

}  // namespace

// Erasure e carries 1 - e bits a use; a partial trace of two qubits and a qubit embedded in a
// qutrit one bit; the complement of erasure e is erasure 1 - e.
TEST_P(RectangularKnownAnswer, ReachesTheKnownValueOnEverySeedTried) {
    const RectangularChannel& c = GetParam();
    for (int seed : {1, 2, 3}) {
        const std::string what = std::string(c.name) + " seed " + std::to_string(seed);
        const Prepared prepared = prepare(rectangular_request(c.channel, c.C, c.complement, seed));
        ASSERT_TRUE(prepared.ok()) << what << ": " << prepared.refusal->sentence;
        const SearchResult r = search(*prepared.search);
        ASSERT_EQ(r.outcome, RunOutcome::converged) << what << ": " << r.message;
        EXPECT_NEAR(r.mutual_information, c.bits, 1e-6) << what << ": " << r.message;
        EXPECT_TRUE(r.proven) << what << ": " << r.check;
        EXPECT_TRUE(r.warnings.empty()) << what;
        expect_rectangular_invariants(r, c.N, c.N_out, what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RectangularKnownAnswer,
    ::testing::Values(
        RectangularChannel{"erasure_0_3", "qudit-erasure:0.3", 1, false, 0.7, 2, 3},
        RectangularChannel{"erasure_0_3_two_uses", "qudit-erasure:0.3", 2, false, 1.4, 4, 9},
        RectangularChannel{"qutrit_erasure_0_25", "qudit-erasure:0.25:3", 1, false,
                           0.75 * std::log2(3.0), 3, 4},
        RectangularChannel{"partial_trace", "partial-trace", 1, false, 1.0, 4, 2},
        RectangularChannel{"partial_trace_two_uses", "partial-trace", 2, false, 2.0, 16, 4},
        RectangularChannel{"embedding_2_3", "embedding:2:3", 1, false, 1.0, 2, 3},
        RectangularChannel{"complement_of_erasure_0_3", "qudit-erasure:0.3", 1, true, 0.3, 2, 3},
        RectangularChannel{"complement_of_erasure_0_3_two_uses", "qudit-erasure:0.3", 2, true, 0.6,
                           4, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The complement of amplitude damping gamma is amplitude damping 1 - gamma, up to a unitary on
// the environment: the two searches agree.
TEST(RectangularSearch, TheComplementOfAmplitudeDampingIsAmplitudeDampingOneMinusGamma) {
    for (double gamma : {0.3, 0.6}) {
        const std::string what = "gamma " + std::to_string(gamma);
        const std::string name = "amplitude-damping:";
        const Prepared complement =
            prepare(rectangular_request(name + std::to_string(gamma), 1, true, 1));
        const Prepared direct =
            prepare(rectangular_request(name + std::to_string(1 - gamma), 1, false, 1));
        ASSERT_TRUE(complement.ok() && direct.ok()) << what;
        const SearchResult a = search(*complement.search), b = search(*direct.search);
        EXPECT_NEAR(a.mutual_information, b.mutual_information, 1e-6) << what;
        EXPECT_GT(a.mutual_information, 0.1) << what;
    }
}

// The file's channel, read with its output dimension, gives erasure's value; its held
// outcomes live on the outputs.
TEST(RectangularSearch, AFileWithItsOutputDimensionRunsAndHoldsOutcomesOnTheOutputs) {
    const ChannelReadResult read = read_channel_file(data + "/qubit-erasure-0.3.txt");
    ASSERT_TRUE(read.ok) << read.error;
    SearchRequest request;
    request.channel = channel_problem_of(read.channel);
    request.seed = 4;
    // The optimal measurement: the computational basis and the flag.
    ComplexMatrix3D outcomes(3, ComplexMatrix(3, 3));
    for (int k = 0; k < 3; ++k) outcomes[k][k][k] = 1;
    request.held.outcomes = outcomes;
    request.states_given = false;
    const Prepared prepared = prepare(request);
    ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    const SearchResult r = search(*prepared.search);
    EXPECT_NEAR(r.mutual_information, 0.7, 1e-6) << r.message;
    expect_rectangular_invariants(r, 2, 3, "held outcomes");

    // Outcomes of the inputs' dimension are refused.
    ComplexMatrix3D qubit_outcomes(2, ComplexMatrix(2, 2));
    for (int k = 0; k < 2; ++k) qubit_outcomes[k][k][k] = 1;
    request.held.outcomes = qubit_outcomes;
    const Prepared refused = prepare(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal->code, RefusalCode::held_outcomes) << refused.refusal->sentence;
}

// What prepare() refuses of such a channel, each in one sentence.
// A channel to a smaller space asked for the classic single search: refused for its shape,
// its operators (2 x 4) read as they are while the request's memory is estimated.
TEST(RectangularSearch, RefusesTheClassicSearchOfAChannelToASmallerSpace) {
    SearchRequest request = rectangular_request("partial-trace", 1, false, 1);
    request.starts = 1;
    const Prepared prepared = prepare(request);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.refusal->code, RefusalCode::question) << prepared.refusal->sentence;
}

TEST(RectangularSearch, RefusesWhatCannotRunInOneSentence) {
    struct Case {
        const char* name;
        std::function<void(SearchRequest&)> change;
        RefusalCode code;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"classic single search", [](SearchRequest& r) { r.starts = 1; }, RefusalCode::question,
         "square channels only"},
        {"operator of another shape",
         [](SearchRequest& r) { r.channel.kraus[1] = ComplexMatrix(2, 2); }, RefusalCode::sizes,
         "Kraus operator 2 is 2 x 2, not D_out x D = 3 x 2"},
        {"not trace preserving", [](SearchRequest& r) { r.channel.kraus[0][0][0] = 2; },
         RefusalCode::channel, "not trace preserving"},
        {"N other than D^C", [](SearchRequest& r) { r.channel.N = 3; }, RefusalCode::channel,
         "differs from D^C"},
        {"outputs too large",
         [](SearchRequest& r) {
             r.channel.C = 4;
             r.channel.N = 16;
         },
         RefusalCode::sizes, "N_out = 3^4"},
    };
    for (const Case& c : cases) {
        SearchRequest request = rectangular_request("qudit-erasure:0.3", 1, false, 1);
        c.change(request);
        const Prepared prepared = prepare(request);
        ASSERT_FALSE(prepared.ok()) << c.name;
        EXPECT_EQ(prepared.refusal->code, c.code) << c.name << ": " << prepared.refusal->sentence;
        EXPECT_NE(prepared.refusal->sentence.find(c.words), std::string::npos)
            << c.name << ": " << prepared.refusal->sentence;
        EXPECT_EQ(prepared.refusal->sentence.back(), '.') << c.name;
    }
}

namespace {

// M random Kraus operators of dimension D (complex Gaussian entries from `seed`), made exactly
// trace preserving.
ComplexMatrix3D random_kraus(int D, int M, unsigned seed) {
    std::mt19937 draw(seed);
    std::normal_distribution<double> normal;
    ComplexMatrix3D kraus(M, ComplexMatrix(D, D));
    for (ComplexMatrix& k : kraus)
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c) k[r][c] = Complex(normal(draw), normal(draw));
    return exactly_trace_preserving(kraus, D);
}

// The mutual information (bits) of states and POVM outcomes through the channel of one use,
// p(j,k) = tr(sum_m K_m rho_j K_m^dagger Pi_k), computed here from the matrices alone.
double information_of(const ComplexMatrix3D& kraus, const ComplexMatrix3D& states,
                      const ComplexMatrix3D& povm) {
    const int D = static_cast<int>(kraus[0].size()), J = static_cast<int>(states.size()),
              K = static_cast<int>(povm.size());
    std::vector<std::vector<double>> p(J, std::vector<double>(K, 0.0));
    for (int j = 0; j < J; ++j) {
        std::vector<std::vector<Complex>> output(D, std::vector<Complex>(D, 0.0));
        for (const ComplexMatrix& k : kraus)
            for (int r = 0; r < D; ++r)
                for (int c = 0; c < D; ++c)
                    for (int a = 0; a < D; ++a)
                        for (int b = 0; b < D; ++b)
                            output[r][c] += k[r][a] * states[j][a][b] * std::conj(k[c][b]);
        for (int o = 0; o < K; ++o)
            for (int r = 0; r < D; ++r)
                for (int c = 0; c < D; ++c) p[j][o] += (output[r][c] * povm[o][c][r]).real();
    }
    std::vector<double> prior(J, 0.0), outcome(K, 0.0);
    for (int j = 0; j < J; ++j)
        for (int o = 0; o < K; ++o) prior[j] += p[j][o], outcome[o] += p[j][o];
    double bits = 0;
    for (int j = 0; j < J; ++j)
        for (int o = 0; o < K; ++o)
            if (p[j][o] > 0) bits += p[j][o] * std::log2(p[j][o] / (prior[j] * outcome[o]));
    return bits;
}

}  // namespace

// The value a result reports is the mutual information of the states and POVM outcomes it
// returns, after merging, on both searches: merging outcomes whose tables differed by less than
// 1 - cos^2 = 0.001 once lost up to 3e-3 bits of random channels while the value stayed.
TEST(Result, ItsValueIsThatOfTheStatesAndOutcomesItReturns) {
    int cases = 0;
    for (int D = 2; D <= 4; ++D)
        for (int M = 2; M <= 4; ++M)
            for (unsigned seed = 1; seed <= (D == 4 ? 5u : 2u); ++seed)
                for (int starts : {1, 3}) {
                    const std::string what =
                        "D = " + std::to_string(D) + ", M = " + std::to_string(M) + ", seed " +
                        std::to_string(seed) + ", starts " + std::to_string(starts);
                    const ComplexMatrix3D kraus = random_kraus(D, M, 1000 * D + 100 * M + seed);
                    SearchRequest request = request_for(kraus);
                    request.seed = static_cast<int>(seed);
                    request.starts = starts;
                    request.threads = 1;
                    const Prepared prepared = prepare(request);
                    ASSERT_TRUE(prepared.ok()) << what << ": " << prepared.refusal->sentence;
                    const SearchResult result = search(*prepared.search);
                    ASSERT_TRUE(result.has_result()) << what << ": " << result.message;
                    ++cases;
                    ASSERT_EQ(static_cast<int>(result.povm.size()), result.K) << what;
                    EXPECT_NEAR(information_of(kraus, result.states, result.povm),
                                result.mutual_information, 1e-9)
                        << what << ", K = " << result.K;
                    // The table returned is the returned point's.
                    ASSERT_EQ(result.prob_table.size(), static_cast<std::size_t>(result.J + 1));
                    ASSERT_EQ(result.prob_table.cols(), static_cast<std::size_t>(result.K + 1));
                }
    EXPECT_EQ(cases, 2 * (2 * 3 * 2 + 3 * 5));
}

namespace {

struct NoInformation {
    const char* name;
    std::string channel;  // a standard channel NAME:P1:P2, or "" for the 1 x 1 channel
    int uses, states, outcomes;
};

void PrintTo(const NoInformation& c, std::ostream* out) {
    *out << c.name;
}

class ChannelWithoutInformation : public ::testing::TestWithParam<NoInformation> {};

}  // namespace

// A channel whose output does not depend on its input gives 0 bits with a sound ending on both
// searches and every seed: rounding once made the classic search's values a hair below 0, and
// every attempt failed.
TEST_P(ChannelWithoutInformation, GivesZeroBitsOnBothSearches) {
    const NoInformation& c = GetParam();
    ChannelFile file;
    if (c.channel.empty()) {
        file.D = file.N = 1;
        file.J = c.states, file.K = c.outcomes, file.M = 1, file.C = c.uses;
        file.kraus = {{{Complex(1.0)}}};
    } else {
        StandardChannelSpec spec;
        std::string error;
        ASSERT_TRUE(parse_standard_channel_spec(c.channel, spec, error)) << error;
        ASSERT_TRUE(make_standard_channel(spec, c.uses, c.states, c.outcomes, file, error))
            << error;
    }
    MutInf problem(file.D, file.N, file.J, file.K, file.M, file.C);
    apply_channel_file(problem, file);
    for (int starts : {1, 0})
        for (int seed = 1; seed <= 10; ++seed) {
            const std::string what =
                "starts " + std::to_string(starts) + ", seed " + std::to_string(seed);
            SearchRequest request;
            request.channel = requested_channel(problem);
            request.seed = seed;
            request.starts = starts;
            request.threads = 1;
            const Prepared prepared = prepare(request);
            ASSERT_TRUE(prepared.ok()) << what << ": " << prepared.refusal->sentence;
            const SearchResult result = search(*prepared.search);
            EXPECT_EQ(result.outcome, RunOutcome::converged) << what << ": " << result.message;
            EXPECT_EQ(result.mutual_information, std::abs(result.mutual_information)) << what;
            EXPECT_NEAR(result.mutual_information, 0.0, 1e-12) << what;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelWithoutInformation,
    ::testing::Values(NoInformation{"one_by_one_used_twice", "", 2, 2, 2},
                      NoInformation{"one_by_one_once", "", 1, 1, 1},
                      NoInformation{"generalized_amplitude_damping_gamma_1",
                                    "generalized-amplitude-damping:1:0.3", 1, 0, 0},
                      NoInformation{"generalized_amplitude_damping_gamma_1_two_uses",
                                    "generalized-amplitude-damping:1:0.3", 2, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });
