// The check every run passes first, through check_channel and through calcMutualInformation:
// exact channels run without a word, typed decimals run with a warning, channels that are not
// channels are refused with one sentence and nothing is run or written.
#include "model/channel_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/channel_file.h"
#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "tests/optimiser/problems.h"

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;
using test_problems::problem_of;
using test_problems::temporaries_of;

namespace {

// Depolarising p = 0.2 typed to four decimals: 0.9220^2 + 3 * 0.2236^2 = 1.00007488.
ComplexMatrix3D depolarising_four_decimals() {
    const Complex i(0, 1);
    // Every operator is a multiple of a Pauli matrix, so sum K^dagger K is (0.9220^2 + 3 *
    // 0.2236^2) times the identity; 1.00007488 - 1 gives the 7.5e-05 quoted in the warning below,
    // at row 1, column 1.
    return {{{0.9220, 0.0}, {0.0, 0.9220}},
            {{0.0, 0.2236}, {0.2236, 0.0}},
            {{0.0, -0.2236 * i}, {0.2236 * i, 0.0}},
            {{0.2236, 0.0}, {0.0, -0.2236}}};
}

// A qutrit channel with complex entries: diag(0.6, 0.6i, -0.36+0.48i) and 0.8 times a
// permutation with phases.
ComplexMatrix3D complex_qutrit() {
    const Complex i(0, 1);
    // Every entry of the first operator has modulus 0.6, for instance |-0.36 + 0.48i|^2 = 0.1296 +
    // 0.2304 = 0.36, and the second is a permutation with entries of modulus 0.8, so sum K^dagger
    // K = (0.36 + 0.64) times the identity.
    return {{{0.6, 0.0, 0.0}, {0.0, 0.6 * i, 0.0}, {0.0, 0.0, -0.36 + 0.48 * i}},
            {{0.0, 0.8, 0.0}, {0.0, 0.0, -0.8 * i}, {0.8 * i, 0.0, 0.0}}};
}

struct CheckCase {
    const char* name;
    ComplexMatrix3D kraus;
    int C;
    int N;               // 0: D^C
    std::string result;  // the refusal, or the warning, or "" for neither
    // Selects whether result is expected as check_channel's refusal and the run's message, or as
    // its only warning.
    bool refused;
};

// googletest calls this to name a case in failure output, so a case shows as its name instead of
// its matrices.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

// The operators come by value, so the caller's stay as they were; m, r and c count from zero while
// the messages count rows and columns from one, so [0][1][1] is reported at row 2, column 2.
ComplexMatrix3D with_entry(ComplexMatrix3D kraus, int m, int r, int c, Complex value) {
    kraus[m][r][c] = value;
    return kraus;
}

// Opening shared by every refusal of a channel that is not trace preserving; each case appends the
// deviation and its position.
const std::string not_trace_preserving = "The Kraus operators are not trace preserving: ";

class ChannelCheckCase : public ::testing::TestWithParam<CheckCase> {};

}  // namespace

TEST_P(ChannelCheckCase, RefusesOrWarnsWithOneSentenceAndTheRunAgrees) {
    const CheckCase& c = GetParam();
    const int D = static_cast<int>(c.kraus[0].size());
    MutInf p = problem_of(c.kraus, c.C, 2, 2);
    // A nonzero N resizes states and measurements away from D^C, a mismatch the check must refuse.
    if (c.N != 0) {
        p.UpdaterhoDimension(2, c.N);
        p.UpdatePOVMDimension(2, c.N);
    }
    const ChannelCheck check = check_channel(p);
    EXPECT_EQ(check.refusal, c.refused ? c.result : "");
    // A refused case must carry no warnings, and an accepted one exactly its expected warning or
    // none.
    EXPECT_EQ(check.warnings, c.refused || c.result.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.result});

    p.tolerance = 1e-6;
    p.output_file = test_problems::report_path("channel_check", c.name);
    // Copied so that a refused run can be shown to leave the states as they were.
    const ComplexMatrix3D states_before = p.rho;
    RunOptions options;
    options.seed = 4;
    const RunSummary s = p.calcMutualInformation(options);
    // Whether refused or run, no temporary file of the report is left behind.
    EXPECT_TRUE(temporaries_of(p.output_file).empty());
    if (c.refused) {
        EXPECT_EQ(s.outcome, RunOutcome::invalid_channel);
        EXPECT_EQ(s.message, c.result);
        EXPECT_EQ(s.attempts, 0) << "nothing was run";
        EXPECT_FALSE(test_problems::file_exists(p.output_file)) << "no report";
        EXPECT_EQ(p.rho, states_before) << "the states are untouched";
        return;
    }
    EXPECT_EQ(s.outcome, RunOutcome::converged) << s.message;
    EXPECT_EQ(s.warnings, check.warnings);
    EXPECT_TRUE(s.report_written) << s.report_error;
    // C uses of a channel of dimension D carry at most C * log2 D bits; 1e-4 leaves room for the
    // 1e-6 tolerance.
    EXPECT_LE(s.mutual_information, std::log2(D) * c.C + 1e-4) << "above log2 of the dimension";
}

// The last two cases keep the channel exact and break only the dimension: N = 4 against 2^1, and N
// = 2 against 2^2 with C = 2.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelCheckCase,
    ::testing::Values(
        CheckCase{"identity", identity_kraus(), 1, 0, "", false},
        CheckCase{"depolarising", depolarising_kraus(0.2), 1, 0, "", false},
        CheckCase{"amplitude_damping_two_uses", amplitude_damping_kraus(0.5), 2, 0, "", false},
        CheckCase{"complex_qutrit", complex_qutrit(), 1, 0, "", false},
        CheckCase{"depolarising_four_decimals", depolarising_four_decimals(), 1, 0,
                  "The Kraus operators are trace preserving only approximately: sum K^dagger K "
                  "differs from the identity by 7.5e-05 at row 1, column 1; the result carries "
                  "an error of that order.",
                  false},
        CheckCase{"identity_0_9", test_problems::scaled(identity_kraus(), 0.81), 1, 0,
                  not_trace_preserving +
                      "sum K^dagger K differs from the identity by 0.19 at row 1, column 1.",
                  true},
        CheckCase{"identity_1_1", test_problems::scaled(identity_kraus(), 1.21), 1, 0,
                  not_trace_preserving +
                      "sum K^dagger K differs from the identity by 0.21 at row 1, column 1.",
                  true},
        // sqrt(0.5) typed 0.7171067811865476: 0.5 + 0.514242 at [2][2].
        CheckCase{"wrong_digit",
                  with_entry(amplitude_damping_kraus(0.5), 0, 1, 1, 0.7171067811865476), 1, 0,
                  not_trace_preserving +
                      "sum K^dagger K differs from the identity by 0.014 at row 2, column 2.",
                  true},
        // (K^dagger K)[2][2] = 1e400 overflows.
        CheckCase{"entry_1e200", with_entry(identity_kraus(), 0, 0, 1, 1e200), 1, 0,
                  not_trace_preserving +
                      "sum K^dagger K differs from the identity by more than 1e308 at row 2, "
                      "column 2.",
                  true},
        CheckCase{"off_diagonal", with_entry(identity_kraus(), 0, 0, 1, Complex(0, 0.01)), 1, 0,
                  not_trace_preserving +
                      "sum K^dagger K differs from the identity by 0.01 at row 1, column 2.",
                  true},
        CheckCase{"N_4_with_D_2", identity_kraus(), 1, 4,
                  "The dimension N = 4 differs from D^C = 2^1 = 2, the dimension of C uses of a "
                  "channel of dimension D.",
                  true},
        CheckCase{"N_2_with_D_2_twice", identity_kraus(), 2, 2,
                  "The dimension N = 2 differs from D^C = 2^2 = 4, the dimension of C uses of a "
                  "channel of dimension D.",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelCheck, ThresholdsSitAt1e9And1e3) {
    struct Case {
        double deviation;  // of the identity's [1][1] entry from 1
        bool warned, refused;
    };
    // The deviations straddle each threshold: 5e-10 and 2e-9 lie on either side of 1e-9, where the
    // warning starts, and 9e-4 and 1.1e-3 on either side of 1e-3, where the refusal takes over.
    for (const Case& c : {Case{5e-10, false, false}, Case{2e-9, true, false},
                          Case{9e-4, true, false}, Case{1.1e-3, false, true}}) {
        // Putting sqrt(1 + deviation) at [1][1] of the identity makes (K^dagger K)[1][1] = 1 +
        // deviation, with every other entry exact.
        MutInf p =
            problem_of(with_entry(identity_kraus(), 0, 1, 1, std::sqrt(1 + c.deviation)), 1, 2, 2);
        const ChannelCheck check = check_channel(p);
        EXPECT_EQ(!check.warnings.empty(), c.warned) << c.deviation;
        EXPECT_EQ(!check.refusal.empty(), c.refused) << c.deviation;
    }
}

TEST(ChannelCheck, ADimensionTooLargeToWriteOutIsNamedAsAPower) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    // Only C changes after the problem is built, leaving N = 2; for C = 30 the message gives 2^30
    // without its value, where the cases above write 2^1 = 2 and 2^2 = 4.
    p.C = 30;
    EXPECT_EQ(check_channel(p).refusal,
              "The dimension N = 2 differs from D^C = 2^30, the dimension of C uses of a channel "
              "of dimension D.");
}

// The channel files a user is given, and those the tests read as channels, run without a word.
TEST(ChannelCheck, ExampleAndTestChannelFilesRunWithoutAWarning) {
    // Besides the example channels, the list holds test files with CRLF line ends, with a short
    // row, and with complex qutrit entries, each of which must read and check with neither refusal
    // nor warning.
    for (const std::string& file :
         {std::string(TARNEL_EXAMPLES "/identity2.txt"),
          std::string(TARNEL_EXAMPLES "/depolarising-0.2.txt"),
          std::string(TARNEL_EXAMPLES "/amplitude-damping-0.5.txt"),
          std::string(TARNEL_EXAMPLES "/identity2-two-uses.txt"),
          std::string(TARNEL_EXAMPLES "/depolarising-0.2-two-uses.txt"),
          std::string(TARNEL_EXAMPLES "/amplitude-damping-0.5-two-uses.txt"),
          std::string(TARNEL_TEST_DATA "/complex-qutrit.txt"),
          std::string(TARNEL_TEST_DATA "/identity2-crlf.txt"),
          std::string(TARNEL_TEST_DATA "/short-row.txt")}) {
        const ChannelReadResult read = read_channel_file(file);
        ASSERT_TRUE(read.ok) << file << ": " << read.error;
        MutInf p(1, 1, 1, 1, 1, 1);
        apply_channel_file(p, read.channel);
        const ChannelCheck check = check_channel(p);
        EXPECT_EQ(check.refusal, "") << file;
        // The streamed message is evaluated only when the expectation fails, that is when a
        // warning exists, so warnings[0] is never read from an empty list.
        EXPECT_TRUE(check.warnings.empty()) << file << ": " << check.warnings[0];
    }
}
