/*
 * Tests the catalogue of standard channels: parsing a spec text such as "depolarising:0.3",
 * building its Kraus operators, and writing and reading channel files. Small dense matrix helpers
 * apply a channel as sum K rho K^dagger, so each built channel can be compared with its textbook
 * formula on probe states and checked for completeness. Other tests cover default sizes,
 * one-sentence refusals that the check-only function must repeat word for word, spelling variants,
 * the listing text, round trips through channel files, search values against closed-form
 * capacities, rectangular channels and complements.
 */
#include "io/standard_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/channel_writer.h"
#include "model/mut_inf.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"

namespace {

using Operator = std::vector<std::vector<Complex>>;

// Parsing comes before building. A failure at either step is recorded by EXPECT, but the
// ChannelFile is still returned, so the calling test goes on with it. Passing 0 states and 0
// outcomes takes the defaults, which the tests below show equal N.
ChannelFile made(const std::string& text, int uses = 1, int states = 0, int outcomes = 0) {
    StandardChannelSpec spec;
    std::string error;
    ChannelFile channel;
    EXPECT_TRUE(parse_standard_channel_spec(text, spec, error)) << text << ": " << error;
    EXPECT_TRUE(make_standard_channel(spec, uses, states, outcomes, channel, error))
        << text << ": " << error;
    return channel;
}

Operator zero(int d) {
    return Operator(d, std::vector<Complex>(d, 0.0));
}

// Square matrices only: d comes from a, and b must be d x d as well.
Operator product(const Operator& a, const Operator& b) {
    const int d = static_cast<int>(a.size());
    Operator out = zero(d);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c)
            for (int k = 0; k < d; ++k) out[r][c] += a[r][k] * b[k][c];
    return out;
}

Operator dagger(const Operator& a) {
    // The copy only supplies the shape; both loops run to a.size(), so only square matrices are
    // handled, which is why the rectangular test sums K^dagger K by hand.
    Operator out = a;
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t c = 0; c < a.size(); ++c) out[r][c] = std::conj(a[c][r]);
    return out;
}

// E(rho) = sum_m K_m rho K_m^dagger.
Operator apply(const ChannelFile& channel, const Operator& rho) {
    // The result is D x D, so this serves square channels only; every ActionCase spec below is
    // square.
    Operator out = zero(channel.D);
    for (const Operator& k : channel.kraus) {
        const Operator term = product(product(k, rho), dagger(k));
        for (int r = 0; r < channel.D; ++r)
            for (int c = 0; c < channel.D; ++c) out[r][c] += term[r][c];
    }
    return out;
}

// Largest absolute difference over all elements of two square matrices of equal size.
double largest_difference(const Operator& a, const Operator& b) {
    double worst = 0;
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t c = 0; c < a.size(); ++c)
            worst = std::max(worst, std::abs(a[r][c] - b[r][c]));
    return worst;
}

// A few states of dimension d: the basis projectors, |+><+| on the first two levels, a state
// with a complex coherence, and a mixed one.
std::vector<Operator> probe_states(int d) {
    // For d = 2 there are five states: two projectors, plus, the coherence state 0.7/0.3 with
    // off-diagonal 0.2 -/+ 0.3i, and diag(1/3, 2/3). For d = 3 the mixed state is diag(1, 2, 3)/6.
    // Since plus uses index 1, d must be at least 2.
    std::vector<Operator> states;
    for (int i = 0; i < d; ++i) {
        Operator basis = zero(d);
        basis[i][i] = 1;
        states.push_back(basis);
    }
    Operator plus = zero(d);
    plus[0][0] = plus[0][1] = plus[1][0] = plus[1][1] = 0.5;
    states.push_back(plus);
    Operator complex_coherence = zero(d);
    complex_coherence[0][0] = 0.7;
    complex_coherence[d - 1][d - 1] = 0.3;
    complex_coherence[0][d - 1] = Complex(0.2, -0.3);
    complex_coherence[d - 1][0] = Complex(0.2, 0.3);
    states.push_back(complex_coherence);
    Operator mixed = zero(d);
    for (int i = 0; i < d; ++i) mixed[i][i] = (i + 1.0) / (d * (d + 1) / 2.0);
    states.push_back(mixed);
    return states;
}

Complex trace(const Operator& a) {
    Complex t = 0;
    for (std::size_t i = 0; i < a.size(); ++i) t += a[i][i];
    return t;
}

Operator times(const Operator& a, Complex s) {
    Operator out = a;
    for (auto& row : out)
        for (Complex& x : row) x *= s;
    return out;
}

Operator plus(const Operator& a, const Operator& b) {
    Operator out = a;
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t c = 0; c < a.size(); ++c) out[r][c] += b[r][c];
    return out;
}

// Any letter other than 'X' or 'Z' gives the qubit identity.
Operator pauli(char which) {
    const Complex i(0, 1);
    switch (which) {
        case 'X':
            return {{0.0, 1.0}, {1.0, 0.0}};
        case 'Z':
            return {{1.0, 0.0}, {0.0, -1.0}};
    }
    return {{1.0, 0.0}, {0.0, 1.0}};
}

Operator identity(int d) {
    Operator out = zero(d);
    for (int i = 0; i < d; ++i) out[i][i] = 1;
    return out;
}

// The channel's action, written from its textbook formula.
struct ActionCase {
    const char* spec;
    int D;
    std::function<Operator(const Operator&)> formula;
};

// Makes gtest print a failing parameter as its spec text rather than as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* out) {
    *out << c.spec;
}

// Binary entropy in bits, taken as 0 at or beyond either end so that log2(0) is never evaluated;
// for example h(0.1) is about 0.469.
double binary_entropy(double x) {
    return x <= 0 || x >= 1 ? 0 : -x * std::log2(x) - (1 - x) * std::log2(1 - x);
}

class StandardChannelAction : public ::testing::TestWithParam<ActionCase> {};

}  // namespace

// Each channel is trace preserving (sum K^dagger K = I) and acts on a few states as its formula.
TEST_P(StandardChannelAction, IsTracePreservingAndActsAsItsFormula) {
    const ActionCase& c = GetParam();
    const ChannelFile channel = made(c.spec);
    ASSERT_EQ(channel.D, c.D);
    EXPECT_EQ(channel.N, c.D);
    // Each case is built with one use and default states and outcomes, so N equals D, and J and K
    // fall back to N.
    EXPECT_EQ(channel.J, c.D) << "J defaults to N";
    EXPECT_EQ(channel.K, c.D) << "K defaults to N";
    EXPECT_EQ(channel.C, 1);
    ASSERT_EQ(static_cast<int>(channel.kraus.size()), channel.M);

    Operator completeness = zero(c.D);
    for (const Operator& k : channel.kraus)
        completeness = plus(completeness, product(dagger(k), k));
    // The sum of K^dagger K must match the identity to within 1e-14 in every element, not just on
    // average.
    EXPECT_LT(largest_difference(completeness, identity(c.D)), 1e-14)
        << "sum of K^dagger K differs from the identity";

    for (const Operator& rho : probe_states(c.D))
        EXPECT_LT(largest_difference(apply(channel, rho), c.formula(rho)), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, StandardChannelAction,
    ::testing::Values(
        ActionCase{"identity:3", 3, [](const Operator& rho) { return rho; }},
        ActionCase{"depolarising:0.3", 2,
                   [](const Operator& rho) {
                       // With p = 0.3 and trace 1 this is 0.7 rho + 0.15 I.
                       return plus(times(rho, 0.7), times(identity(2), 0.3 * trace(rho) / 2.0));
                   }},
        ActionCase{"depolarising:0.4:3", 3,
                   [](const Operator& rho) {
                       return plus(times(rho, 0.6), times(identity(3), 0.4 * trace(rho) / 3.0));
                   }},
        ActionCase{"dephasing:0.2", 2,
                   [](const Operator& rho) {
                       const Operator z = pauli('Z');
                       return plus(times(rho, 0.8), times(product(product(z, rho), z), 0.2));
                   }},
        ActionCase{"bit-flip:0.35", 2,
                   [](const Operator& rho) {
                       const Operator x = pauli('X');
                       return plus(times(rho, 0.65), times(product(product(x, rho), x), 0.35));
                   }},
        // |1> decays to |0> with probability gamma; coherences shrink by sqrt(1 - gamma).
        ActionCase{"amplitude-damping:0.36", 2,
                   [](const Operator& rho) {
                       // gamma = 0.36 gives sqrt(1 - gamma) = 0.8 on the coherences and 1 - gamma
                       // = 0.64 on the excited population.
                       return Operator{{rho[0][0] + 0.36 * rho[1][1], 0.8 * rho[0][1]},
                                       {0.8 * rho[1][0], 0.64 * rho[1][1]}};
                   }},
        // Towards the thermal state diag(1 - n, n): populations relax by gamma, coherences
        // shrink by sqrt(1 - gamma).
        ActionCase{"generalized-amplitude-damping:0.36:0.25", 2,
                   [](const Operator& rho) {
                       const Complex p = trace(rho);
                       // 0.64 * rho11 is the part that stays excited, and 0.36 * 0.25 * tr(rho) is
                       // what relaxation feeds into |1>; the ground population is the trace minus
                       // their sum.
                       const Complex excited = 0.64 * rho[1][1] + 0.36 * 0.25 * p;
                       return Operator{{p - excited, 0.8 * rho[0][1]}, {0.8 * rho[1][0], excited}};
                   }},
        // The qubit block passes with probability 1 - e; a |2> component becomes the maximally
        // mixed qubit; with probability e everything becomes the flag |2>.
        ActionCase{"erasure:0.3", 3,
                   [](const Operator& rho) {
                       Operator out = zero(3);
                       for (int r = 0; r < 2; ++r)
                           for (int c = 0; c < 2; ++c) out[r][c] = 0.7 * rho[r][c];
                       // The |2> population is split evenly: 0.7 * rho22 / 2 goes to each of |0>
                       // and |1>.
                       out[0][0] += 0.7 * rho[2][2] / 2.0;
                       out[1][1] += 0.7 * rho[2][2] / 2.0;
                       out[2][2] = 0.3 * trace(rho);
                       return out;
                   }}),
    [](const auto& info) {
        // gtest test names may contain only letters, digits and '_', so "depolarising:0.3" becomes
        // "depolarising_0_3".
        std::string name = info.param.spec;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(StandardChannels, SizesFollowTheUsesAndTheChosenStatesAndOutcomes) {
    // Two uses of a 3-dimensional channel give N = 3^2 = 9; J and K default to N, and C counts the
    // uses.
    const ChannelFile two_uses = made("erasure:0.1", 2);
    EXPECT_EQ(two_uses.D, 3);
    EXPECT_EQ(two_uses.N, 9);
    EXPECT_EQ(two_uses.J, 9);
    EXPECT_EQ(two_uses.K, 9);
    EXPECT_EQ(two_uses.C, 2);
    // Two qubit uses give N = 2^2 = 4, while the chosen 3 states and 6 outcomes replace the
    // defaults.
    const ChannelFile chosen = made("depolarising:0.1", 2, 3, 6);
    EXPECT_EQ(chosen.N, 4);
    EXPECT_EQ(chosen.J, 3);
    EXPECT_EQ(chosen.K, 6);
    // Operators of zero weight are left out: p = 0 is the identity alone.
    EXPECT_EQ(made("depolarising:0").M, 1);
    EXPECT_EQ(made("amplitude-damping:0.2").M, 2);
    EXPECT_EQ(made("identity").D, 2) << "d defaults to 2";
}

TEST(StandardChannels, RefusesBadNamesParametersAndSizesInOneSentence) {
    struct Refusal {
        const char* spec;
        int uses;
        const char* phrase;  // a part of the sentence
    };
    // The counts are squares of the dimension: d = 9 gives 81 operators, and d = 64 gives 64^2 =
    // 4096, over the limit of 64. "identity:9" with two uses needs 9^2 = 81 dimensions. 1e309
    // overflows a double.
    const Refusal cases[] = {
        {"depolarisation:0.1", 1, "unknown channel 'depolarisation'"},
        {"dephazing:0.1", 1, "unknown channel 'dephazing'"},
        {"", 1, "unknown channel ''"},
        {"depolarising:0.1:2:2", 1, "takes 2 parameters, not 3"},
        {"dephasing:abc", 1, "the parameter p of dephasing is not a number: 'abc'"},
        {"dephasing:-0.1", 1, "must be a number from 0 to 1, not -0.1"},
        {"bit-flip:1.01", 1, "not 1.01"},
        {"amplitude-damping:nan", 1, "not a number"},
        {"amplitude-damping", 1, "the parameter gamma of amplitude-damping"},
        {"generalized-amplitude-damping:0.2", 1, "n of generalized-amplitude-damping"},
        {"identity:2.5", 1, "a whole number from 1 to 64, not 2.5"},
        {"depolarising:0.1:1", 1, "a whole number from 2 to 64, not 1"},
        {"depolarising:0.1:9", 1, "81 Kraus operators"},
        // Refused before its 4096 operators of 64 x 64 are built.
        {"depolarising:0.2:64", 1, "4096 Kraus operators, more than 64"},
        {"dephasing:1e309", 1, "'1e309', is out of range"},
        {"identity:9", 2, "more than 64 dimensions"},
        {"identity", 0, "uses"},
    };
    for (const Refusal& c : cases) {
        StandardChannelSpec spec;
        std::string error;
        ChannelFile channel;
        // A sentinel value: if a refusal wrote anything into the output's D, the check below would
        // catch it.
        channel.D = 77;
        // && short-circuits, so make runs only after a successful parse, and error holds the
        // sentence from whichever step refused.
        const bool ok = parse_standard_channel_spec(c.spec, spec, error) &&
                        make_standard_channel(spec, c.uses, 0, 0, channel, error);
        EXPECT_FALSE(ok) << c.spec;
        EXPECT_NE(error.find(c.phrase), std::string::npos) << c.spec << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(channel.D, 77) << c.spec << ": a refused channel leaves the output alone";
        // The check alone, which builds nothing, refuses it the same way.
        std::string checked;
        // Only specs that parse reach the check, and for those it must refuse with the very
        // sentence that make gave.
        if (parse_standard_channel_spec(c.spec, spec, checked)) {
            EXPECT_FALSE(check_standard_channel(spec, c.uses, 0, 0, checked)) << c.spec;
            EXPECT_EQ(checked, error) << c.spec;
        }
    }
}

TEST(StandardChannels, UsSpellingCaseAndUnderscoresFindTheChannel) {
    struct Spelling {
        const char* written;
        const char* name;
    };
    const Spelling cases[] = {
        {"depolarizing:0.1", "depolarising"},
        {"amplitude_damping:0.2", "amplitude-damping"},
        {"Generalised_Amplitude_Damping:0.2:0.1", "generalized-amplitude-damping"},
        {"BIT_FLIP:0.1", "bit-flip"},
    };
    for (const Spelling& c : cases) {
        StandardChannelSpec spec;
        std::string error;
        ASSERT_TRUE(parse_standard_channel_spec(c.written, spec, error)) << c.written << error;
        EXPECT_EQ(spec.name, c.name) << c.written << ": the channel's own name is kept";
        // Building from the text that standard_channel_spec_text rebuilds from the parsed spec
        // must give the same operators as building from the variant spelling.
        EXPECT_EQ(made(c.written).kraus, made(standard_channel_spec_text(spec)).kraus) << c.written;
    }
}

TEST(StandardChannels, ListNamesEveryChannelAndParameter) {
    // The list must name every catalogue channel and show each parameter as "name: meaning";
    // optional parameters appear in brackets, as in depolarising:p[:d].
    const std::string list = standard_channel_list();
    for (const StandardChannel& channel : standard_channels()) {
        EXPECT_NE(list.find(channel.name), std::string::npos) << channel.name;
        for (const StandardParameter& parameter : channel.parameters)
            EXPECT_NE(list.find(std::string(parameter.name) + ": " + parameter.meaning),
                      std::string::npos)
                << channel.name << " " << parameter.name;
    }
    EXPECT_NE(list.find("generalized-amplitude-damping:gamma:n"), std::string::npos) << list;
    EXPECT_NE(list.find("depolarising:p[:d]"), std::string::npos) << list;
}

// The written text reads back to exactly the same channel, complex entries included.
TEST(StandardChannels, WrittenChannelFilesReadBackExactly) {
    for (const char* spec : {"depolarising:0.3:3", "generalized-amplitude-damping:0.3:0.1",
                             "erasure:0.25", "identity:4"}) {
        // Each spec is built with two uses, so the written files also cover C = 2 and N = D^2.
        const ChannelFile channel = made(spec, 2);
        const ChannelReadResult back = parse_channel_text(channel_file_text(channel));
        ASSERT_TRUE(back.ok) << spec << ": " << back.error << "\n" << channel_file_text(channel);
        EXPECT_EQ(back.channel.D, channel.D);
        EXPECT_EQ(back.channel.N, channel.N);
        EXPECT_EQ(back.channel.J, channel.J);
        EXPECT_EQ(back.channel.K, channel.K);
        EXPECT_EQ(back.channel.M, channel.M);
        EXPECT_EQ(back.channel.C, channel.C);
        // == compares the doubles exactly, so every written element must read back bit for bit.
        EXPECT_TRUE(back.channel.kraus == channel.kraus) << spec << ": an element changed";
    }
    // bit-flip 0.36 gives sqrt(0.64) = 0.8 times the identity and sqrt(0.36) = 0.6 times X.
    EXPECT_EQ(channel_file_text(made("bit-flip:0.36")),
              "D = 2\nN = 2\nJ = 2\nK = 2\nM = 2\nC = 1\nCap1={{0.8,0},{0,0.8}}\n"
              "Cap2={{0,0.6},{0.6,0}}\n");
}

TEST(StandardChannels, WritesAChannelFileWholeOrNotAtAll) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "tarnel_standard_channels_test";
    // The folder is emptied before the test and removed after it, so a previous run's files cannot
    // pass for this one's.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const ChannelFile channel = made("amplitude-damping:0.5");
    std::string error;
    const std::string path = (folder / "ad.txt").string();
    ASSERT_TRUE(write_channel_file(path, channel, error)) << error;
    const ChannelReadResult back = read_channel_file(path);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.channel.kraus == channel.kraus);

    // Writing into a folder that does not exist fails with a message and does not create that
    // folder.
    EXPECT_FALSE(write_channel_file((folder / "none" / "x.txt").string(), channel, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    std::filesystem::remove_all(folder);
}

// ---- values against closed forms ----

struct ClosedForm {
    const char* spec;
    int uses;
    int seed;  // a seed checked to reach the maximum with a single start
    double bits;
};

void PrintTo(const ClosedForm& c, std::ostream* out) {
    *out << c.spec << " x" << c.uses;
}

class StandardChannelValue : public ::testing::TestWithParam<ClosedForm> {};

// The search stops when an iteration gains less than 1e-6 of the value, a few 1e-6 below the
// maximum; it never passes it.
TEST_P(StandardChannelValue, ReachesItsClosedForm) {
    const ClosedForm& c = GetParam();
    const ChannelFile channel = made(c.spec, c.uses);
    // The problem is sized from the channel file and then filled with its operators; report
    // writing is turned off for the search.
    MutInf problem(channel.D, channel.N, channel.J, channel.K, channel.M, channel.C);
    apply_channel_file(problem, channel);
    problem.tolerance = 1e-6;
    RunOptions options;
    options.seed = c.seed;
    options.write_report = false;
    const RunSummary summary = run_search(problem, options);
    ASSERT_EQ(summary.outcome, RunOutcome::converged) << summary.message;
    // The allowed gap is 2e-5, scaled by the value once that value is above 1; the next check
    // still lets the result pass the closed form by no more than 1e-9.
    EXPECT_NEAR(summary.mutual_information, c.bits, 2e-5 * std::max(1.0, c.bits));
    EXPECT_LE(summary.mutual_information, c.bits + 1e-9);
    test_problems::expect_run_invariants(problem, channel.K, c.spec);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, StandardChannelValue,
    ::testing::Values(ClosedForm{"identity:2", 1, 1, 1.0},
                      ClosedForm{"identity:3", 1, 3, std::log2(3.0)},
                      ClosedForm{"depolarising:0.2", 1, 1, 1 - binary_entropy(0.1)},
                      ClosedForm{"depolarising:0.2", 2, 1, 2 * (1 - binary_entropy(0.1))},
                      // Orthogonal inputs read in their basis: right with 1 - p + p/3.
                      ClosedForm{"depolarising:0.3:3", 1, 3,
                                 std::log2(3.0) + 0.8 * std::log2(0.8) + 0.2 * std::log2(0.1)},
                      ClosedForm{"amplitude-damping:0.5", 1, 4,
                                 1 - binary_entropy((1 - std::sqrt(0.5)) / 2)},
                      ClosedForm{"dephasing:0.3", 1, 1, 1.0}, ClosedForm{"bit-flip:0.2", 1, 1, 1.0},
                      ClosedForm{"erasure:0.25", 1, 1, 0.75}),
    [](const auto& info) {
        // The use count is part of the name, so the two depolarising:0.2 cases get different
        // names.
        std::string name = std::string(info.param.spec) + "_x" + std::to_string(info.param.uses);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- channels between spaces of different dimension ----

TEST(StandardChannels, RectangularChannelsHaveTheirShapesAndAreTracePreserving) {
    struct Case {
        const char* spec;
        int D, D_out, M;
    };
    // Each case gives the input dimension, the output dimension and the operator count; for
    // example, partial-trace with no parameter maps 4 dimensions to 2 using 2 operators.
    for (const Case& c : {Case{"qudit-erasure:0.3", 2, 3, 3}, Case{"qudit-erasure:0.2:3", 3, 4, 4},
                          Case{"partial-trace", 4, 2, 2}, Case{"partial-trace:3", 9, 3, 3},
                          Case{"embedding", 2, 3, 1}, Case{"embedding:3:5", 3, 5, 1}}) {
        const ChannelFile channel = made(c.spec);
        EXPECT_EQ(channel.D, c.D) << c.spec;
        EXPECT_EQ(channel.output_D(), c.D_out) << c.spec;
        EXPECT_EQ(channel.M, c.M) << c.spec;
        EXPECT_EQ(channel.K, c.D_out) << c.spec << ": the outcomes default to N_out";
        for (int r = 0; r < c.D; ++r)
            for (int col = 0; col < c.D; ++col) {
                // K is D_out x D here, so the square helpers above cannot be used, and K^dagger K
                // is summed over the output index i by hand.
                Complex sum = 0;  // (sum K^dagger K)[r][col]
                for (const auto& K : channel.kraus)
                    for (int i = 0; i < c.D_out; ++i) sum += std::conj(K[i][r]) * K[i][col];
                EXPECT_NEAR(std::abs(sum - Complex(r == col ? 1.0 : 0.0)), 0.0, 1e-12) << c.spec;
            }
        // Written and read back: the output dimension goes with it.
        const ChannelReadResult back = parse_channel_text(channel_file_text(channel));
        ASSERT_TRUE(back.ok) << c.spec << ": " << back.error;
        EXPECT_EQ(back.channel.output_D(), c.D_out) << c.spec;
        EXPECT_EQ(back.channel.kraus, channel.kraus) << c.spec;
    }
    // A file for a square channel has no D_out line.
    EXPECT_EQ(channel_file_text(made("identity")).find("D_out"), std::string::npos)
        << "a square channel's file is as it always was";
    std::string error;
    StandardChannelSpec spec;
    ASSERT_TRUE(parse_standard_channel_spec("embedding:3:2", spec, error));
    ChannelFile channel;
    // An embedding of 3 dimensions into 2 is refused because the output must be at least the input
    // dimension.
    EXPECT_FALSE(make_standard_channel(spec, 1, 0, 0, channel, error));
    EXPECT_NE(error.find("at least its input dimension"), std::string::npos) << error;
    ASSERT_TRUE(parse_standard_channel_spec("qudit-erasure:0.1:8", spec, error));
    // qudit-erasure on 8 levels has D_out = 9, so two uses would need 9^2 = 81 output dimensions.
    EXPECT_FALSE(make_standard_channel(spec, 2, 0, 0, channel, error));
    EXPECT_NE(error.find("D_out^C with D_out = 9"), std::string::npos) << error;
    EXPECT_NE(standard_channel_list().find("dimensions: d to d + 1"), std::string::npos);
}

TEST(StandardChannels, TheComplementTakesRowIOfEveryOperatorIntoOperatorI) {
    const ChannelFile channel = made("amplitude-damping:0.3");
    const ChannelFile complement = complementary_channel(channel);
    // Operator i of the complement collects row i of every original operator, so
    // complement.kraus[i][m][j] equals channel.kraus[m][i][j]. Amplitude damping has two output
    // rows and two operators, so both M and the output dimension are 2.
    ASSERT_EQ(complement.M, 2);  // one for each output index
    EXPECT_EQ(complement.output_D(), channel.M);
    EXPECT_EQ(complement.D, 2);
    for (int i = 0; i < 2; ++i)
        for (int m = 0; m < channel.M; ++m)
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(complement.kraus[i][m][j], channel.kraus[m][i][j]) << i << m << j;

    // The complement of erasure e is erasure 1 - e with the flag first: its operators are
    // sqrt(1 - e) |0><j| and sqrt(e) [0; I].
    const ChannelFile erased = complementary_channel(made("qudit-erasure:0.3"));
    EXPECT_EQ(erased.D, 2);
    EXPECT_EQ(erased.output_D(), 3);
    ASSERT_EQ(erased.M, 3);
    // kraus[2] is the third operator: its entries at rows 1 and 2, columns 0 and 1, carry
    // sqrt(0.3), and row 0 of the first operator carries sqrt(0.7).
    EXPECT_NEAR(std::abs(erased.kraus[2][1][0]), std::sqrt(0.3), 1e-15);
    EXPECT_NEAR(std::abs(erased.kraus[2][2][1]), std::sqrt(0.3), 1e-15);
    EXPECT_NEAR(std::abs(erased.kraus[0][0][0]), std::sqrt(0.7), 1e-15);
    EXPECT_EQ(erased.K, 3) << "K = M^C, the outputs' dimension";
}
