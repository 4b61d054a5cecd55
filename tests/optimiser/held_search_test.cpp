// Searches with one side held: known answers checked against values the test derives itself,
// noisy channels against a brute-force search or a closed form, the checks of held input, and
// held matrices coming back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "optimiser/search.h"
#include "problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;
using test_problems::problem_of;

const double pi = std::acos(-1.0);

// weight (I + x X + y Y + z Z) / 2: a qubit operator from its Bloch vector.
ComplexMatrix bloch(double weight, double x, double y, double z) {
    const Complex i(0, 1);
    return {{weight * (1 + z) / 2, weight * (x - i * y) / 2.0},
            {weight * (x + i * y) / 2.0, weight * (1 - z) / 2}};
}

// The trine: three Bloch vectors 120 degrees apart in the x-z plane; the tetrahedron: four
// vectors to the corners of a regular tetrahedron.
std::vector<std::vector<double>> trine_directions() {
    std::vector<std::vector<double>> d;
    for (int j = 0; j < 3; ++j)
        d.push_back({std::sin(2 * pi * j / 3), 0, std::cos(2 * pi * j / 3)});
    return d;
}
std::vector<std::vector<double>> tetrahedron_directions() {
    const double s = 1 / std::sqrt(3.0);
    return {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
}

// w0 |0><0| and w1 |1><1|.
ComplexMatrix3D z_basis(double w0, double w1) {
    return {bloch(w0, 0, 0, 1), bloch(w1, 0, 0, -1)};
}

// Operators weight (I + d.sigma)/2 for each direction d, optionally reversed (the "anti" set).
ComplexMatrix3D operators(const std::vector<std::vector<double>>& directions, double weight,
                          double sign = 1) {
    ComplexMatrix3D out;
    for (const auto& d : directions)
        out.push_back(bloch(weight, sign * d[0], sign * d[1], sign * d[2]));
    return out;
}

// The test's own mutual information (bits) of states and outcomes through Kraus operators:
// p(j,k) = tr(sum_l K_l rho_j K_l^dagger Pi_k), written out without the library's routines.
double independent_MI(const ComplexMatrix3D& kraus, const ComplexMatrix3D& states,
                      const ComplexMatrix3D& outcomes) {
    const std::size_t n = states[0].size();
    std::vector<std::vector<double>> p(states.size(), std::vector<double>(outcomes.size()));
    for (std::size_t j = 0; j < states.size(); ++j)
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            Complex sum = 0;
            for (const ComplexMatrix& K : kraus)
                for (std::size_t a = 0; a < n; ++a)
                    for (std::size_t b = 0; b < n; ++b)
                        for (std::size_t c = 0; c < n; ++c)
                            for (std::size_t d = 0; d < n; ++d)
                                // (K rho K^dagger)[a][d] Pi[d][a]
                                sum += K[a][b] * states[j][b][c] * std::conj(K[d][c]) *
                                       outcomes[k][d][a];
            p[j][k] = sum.real();
        }
    double information = 0;
    for (std::size_t j = 0; j < p.size(); ++j)
        for (std::size_t k = 0; k < p[j].size(); ++k) {
            double pj = 0, qk = 0;
            for (double x : p[j]) pj += x;
            for (const auto& row : p) qk += row[k];
            if (p[j][k] > 0) information += p[j][k] * std::log2(p[j][k] / (pj * qk));
        }
    return information;
}

double binary_entropy(double x) {
    return -x * std::log2(x) - (1 - x) * std::log2(1 - x);
}

RunOptions quiet(int seed) {
    RunOptions options;
    options.seed = seed;
    options.write_report = false;
    return options;
}

ComplexMatrix3D leading(const ComplexMatrix3D& store, int count, int n) {
    ComplexMatrix3D out(count, ComplexMatrix(n, ComplexVector(n)));
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) out[i][r][c] = store[i][r][c];
    return out;
}

// ---- known answers ----

struct KnownHeld {
    const char* name;
    ComplexMatrix3D kraus;
    bool states_held;
    ComplexMatrix3D held;
    int free_count;  // K when states are held, J when outcomes are held
    // The optimum of the free side, known in closed form; the test evaluates its mutual
    // information itself and compares it with `bits`.
    ComplexMatrix3D known_optimum;
    double bits;
};

class HeldKnownAnswer : public ::testing::TestWithParam<KnownHeld> {};

TEST_P(HeldKnownAnswer, ReachesTheKnownValueAndKeepsTheHeldMatrices) {
    const KnownHeld& c = GetParam();
    // The known optimum gives the known value by the test's own formula.
    const double attained = c.states_held ? independent_MI(c.kraus, c.held, c.known_optimum)
                                          : independent_MI(c.kraus, c.known_optimum, c.held);
    ASSERT_NEAR(attained, c.bits, 1e-9) << c.name << ": the known optimum itself";

    const int count = static_cast<int>(c.held.size());
    MutInf p = problem_of(c.kraus, 1, c.states_held ? count : c.free_count,
                          c.states_held ? c.free_count : count);
    HeldMatrices held;
    (c.states_held ? held.states : held.outcomes) = c.held;
    const RunSummary s = run_held_search(p, held, quiet(7));
    ASSERT_EQ(s.outcome, RunOutcome::converged) << c.name << ": " << s.message;
    EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << c.name;
    // Held states need agreeing starts; a held measurement's result is proven by its bound.
    if (c.states_held) {
        EXPECT_GE(s.agreeing_starts, 3) << c.name << ": " << s.message;
    } else {
        EXPECT_EQ(s.check.rfind("no ensemble does better with this measurement", 0), 0u)
            << c.name << ": " << s.check;
    }

    // The result is a valid point whose value the test confirms, and the held side is intact.
    const ComplexMatrix3D states = leading(p.rho, p.J, p.N);
    const ComplexMatrix3D outcomes = leading(p.POVM, p.K, p.N);
    EXPECT_EQ(held_states_fault(states, p.N), "") << c.name;
    EXPECT_EQ(held_outcomes_fault(outcomes, p.N), "") << c.name;
    EXPECT_NEAR(independent_MI(c.kraus, states, outcomes), s.mutual_information, 1e-6) << c.name;
    EXPECT_EQ(c.states_held ? states : outcomes, c.held) << c.name << ": held matrices changed";
}

INSTANTIATE_TEST_SUITE_P(
    Ensembles, HeldKnownAnswer,
    ::testing::Values(
        // Trine states: the anti-trine measurement gives log2(3/2).
        KnownHeld{"trine_states", identity_kraus(), true, operators(trine_directions(), 1.0 / 3), 3,
                  operators(trine_directions(), 2.0 / 3, -1), std::log2(1.5)},
        KnownHeld{"trine_states_K5", identity_kraus(), true, operators(trine_directions(), 1.0 / 3),
                  5, operators(trine_directions(), 2.0 / 3, -1), std::log2(1.5)},
        // Tetrahedral states: the anti-tetrahedral measurement gives log2(4/3).
        KnownHeld{"tetrahedral_states", identity_kraus(), true,
                  operators(tetrahedron_directions(), 0.25), 4,
                  operators(tetrahedron_directions(), 0.5, -1), std::log2(4.0 / 3)},
        // The SIC measurement's informational power: anti-tetrahedral states.
        KnownHeld{"sic_measurement", identity_kraus(), false,
                  operators(tetrahedron_directions(), 0.5), 4,
                  operators(tetrahedron_directions(), 0.25, -1), std::log2(4.0 / 3)},
        // The trine measurement's: anti-trine states.
        KnownHeld{"trine_measurement", identity_kraus(), false,
                  operators(trine_directions(), 2.0 / 3), 3,
                  operators(trine_directions(), 1.0 / 3, -1), std::log2(1.5)},
        // The computational-basis measurement through a depolarising channel is a binary
        // symmetric channel of crossover p/2: 1 - h(p/2).
        KnownHeld{"z_measurement_depolarising_0.3", depolarising_kraus(0.3), false, z_basis(1, 1),
                  2, z_basis(0.5, 0.5), 1 - binary_entropy(0.15)},
        // Through amplitude damping g = 1/2 it is a Z channel (1 read as 0 half the time):
        // h(x / 2) - x for the prior x of |1>, largest at x = 0.4 with log2(1.25) bits.
        KnownHeld{"z_measurement_amplitude_damping_0.5", amplitude_damping_kraus(0.5), false,
                  z_basis(1, 1), 3, z_basis(0.6, 0.4), std::log2(1.25)}),
    [](const ::testing::TestParamInfo<KnownHeld>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

// ---- noisy channels against a brute-force search ----

// The largest mutual information of two qubit states over projective measurements along a
// direction of the Bloch sphere, by a grid over the sphere and a finer grid around its best
// point. For two qubit states a projective measurement is optimal.
double brute_force_two_states(const ComplexMatrix3D& kraus, const ComplexMatrix3D& states) {
    const auto value = [&](double theta, double phi) {
        const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi),
                     z = std::cos(theta);
        return independent_MI(kraus, states, {bloch(1, x, y, z), bloch(1, -x, -y, -z)});
    };
    double best = -1, best_theta = 0, best_phi = 0;
    double span = pi;
    for (int round = 0; round < 6; ++round) {
        const double theta0 = best_theta, phi0 = best_phi;
        for (int a = -20; a <= 20; ++a)
            for (int b = -20; b <= 20; ++b) {
                const double theta = round == 0 ? pi * (a + 20) / 40 : theta0 + span * a / 20;
                const double phi = round == 0 ? pi * (b + 20) / 20 : phi0 + span * b / 20;
                const double v = value(theta, phi);
                if (v > best) best = v, best_theta = theta, best_phi = phi;
            }
        span = span / 8;
    }
    return best;
}

struct NoisyPair {
    const char* name;
    ComplexMatrix3D kraus;
    ComplexMatrix3D states;
};

class HeldStatesThroughNoise : public ::testing::TestWithParam<NoisyPair> {};

TEST_P(HeldStatesThroughNoise, AgreesWithABruteForceSearchOverMeasurements) {
    const NoisyPair& c = GetParam();
    const double expected = brute_force_two_states(c.kraus, c.states);
    for (int K : {2, 4}) {
        MutInf p = problem_of(c.kraus, 1, 2, K);
        HeldMatrices held;
        held.states = c.states;
        const RunSummary s = run_held_search(p, held, quiet(3));
        ASSERT_TRUE(s.has_result()) << c.name << ": " << s.message;
        EXPECT_NEAR(s.mutual_information, expected, 1e-6) << c.name << ", K = " << K;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, HeldStatesThroughNoise,
    ::testing::Values(
        // cos t |0> +- sin t |1>, t = pi/8, priors 0.35 and 0.65.
        NoisyPair{"depolarising",
                  depolarising_kraus(0.2),
                  {bloch(0.35, std::sin(pi / 4), 0, std::cos(pi / 4)),
                   bloch(0.65, -std::sin(pi / 4), 0, std::cos(pi / 4))}},
        // A mixed state and a pure one with a complex phase, through amplitude damping.
        NoisyPair{"amplitude_damping",
                  amplitude_damping_kraus(0.3),
                  {bloch(0.4, 0.3, 0.4, -0.2), bloch(0.6, 0, std::sqrt(0.5), std::sqrt(0.5))}}),
    [](const ::testing::TestParamInfo<NoisyPair>& info) { return info.param.name; });

TEST(HeldStates, TrineThroughDepolarisingNeverBeatsTheNoiselessValueAndKeepsItsSymmetry) {
    // The trine sent through depolarising noise: less than without noise, more than the best
    // two-outcome measurement of the noisy trine (the test's own grid over projections).
    const ComplexMatrix3D trine = operators(trine_directions(), 1.0 / 3);
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 3, 3);
    HeldMatrices held;
    held.states = trine;
    const RunSummary s = run_held_search(p, held, quiet(5));
    ASSERT_TRUE(s.has_result()) << s.message;
    double best_projective = 0;
    for (int a = 0; a <= 3600; ++a) {
        const double t = pi * a / 3600;
        best_projective =
            std::max(best_projective, independent_MI(depolarising_kraus(0.2), trine,
                                                     {bloch(1, std::sin(t), 0, std::cos(t)),
                                                      bloch(1, -std::sin(t), 0, -std::cos(t))}));
    }
    EXPECT_LT(s.mutual_information, std::log2(1.5));
    EXPECT_GT(s.mutual_information, best_projective + 1e-3);
    EXPECT_GE(s.agreeing_starts, 3) << s.message;
}

TEST(HeldOutcomes, StatesStayPositiveAndSeedsAgree) {
    // Three full-rank outcomes of a qubit. The state step's largest trial steps can blow a
    // state's rounding-level negative eigenvalue up past its positive part; such steps must be
    // refused, or a start ends at states that are no states with a value above the optimum.
    const ComplexMatrix3D outcomes = {
        {{0.3288493901737739, Complex(-0.1528719238166894, 0.076799565543251097)},
         {Complex(-0.1528719238166894, -0.076799565543251097), 0.49454438111423854}},
        {{0.4962235976094439, Complex(0.08582386669900316, 0.081208606988083354)},
         {Complex(0.08582386669900316, -0.081208606988083354), 0.31395956842050199}},
        {{0.17492701221678217, Complex(0.067048057117686272, -0.15800817253133448)},
         {Complex(0.067048057117686272, 0.15800817253133448), 0.19149605046525944}}};
    ASSERT_EQ(held_outcomes_fault(outcomes, 2), "");
    std::vector<double> values;
    for (int seed = 1; seed <= 4; ++seed) {
        MutInf p = problem_of(identity_kraus(), 1, 4, 2);
        HeldMatrices held;
        held.outcomes = outcomes;
        const RunSummary s = run_held_search(p, held, quiet(seed));
        ASSERT_TRUE(s.has_result()) << s.message;
        const ComplexMatrix3D states = leading(p.rho, p.J, p.N);
        EXPECT_EQ(held_states_fault(states, 2), "") << "seed " << seed;
        EXPECT_NEAR(independent_MI(identity_kraus(), states, outcomes), s.mutual_information, 1e-9)
            << "seed " << seed;
        values.push_back(s.mutual_information);
    }
    for (double v : values) EXPECT_NEAR(v, values[0], 1e-6);
}

// ---- both held: one evaluation ----

TEST(HeldStatesAndOutcomes, GiveTheMutualInformationOfAHandComputation) {
    // |0> and |+> with equal priors through depolarising noise p = 0.2, measured with two
    // outcomes of rank two: the outputs are diag(0.9, 0.1) and I/2 in the z basis of the
    // outcomes 0.7|0><0| + 0.2|1><1| and 0.3|0><0| + 0.8|1><1|, so p(j,k) is
    // 0.5 (0.65, 0.35) and 0.5 (0.45, 0.55), and I = h(0.55) - (h(0.65) + h(0.45)) / 2.
    const double hand = binary_entropy(0.55) - (binary_entropy(0.65) + binary_entropy(0.45)) / 2;
    const ComplexMatrix3D states = {bloch(0.5, 0, 0, 1), bloch(0.5, 1, 0, 0)};
    const ComplexMatrix3D outcomes = {{{0.7, 0.0}, {0.0, 0.2}}, {{0.3, 0.0}, {0.0, 0.8}}};
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 2);
    HeldMatrices held;
    held.states = states;
    held.outcomes = outcomes;
    const RunSummary s = run_held_search(p, held, quiet(1));
    ASSERT_EQ(s.outcome, RunOutcome::converged) << s.message;
    EXPECT_NEAR(s.mutual_information, hand, 1e-12);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(leading(p.rho, p.J, p.N), states);
    EXPECT_EQ(leading(p.POVM, p.K, p.N), outcomes);
    // Both sides held: the report's initial and final blocks are the held matrices.
    EXPECT_EQ(s.report_text.find("counter ="), std::string::npos);
    for (const char* line : {"\xA6\xD1"
                             "1={{0.5,0},{0,0}}\n",
                             "\xA6\xB0"
                             "2={{0.3,0},{0,0.8}}\n"}) {
        const auto first = s.report_text.find(line);
        ASSERT_NE(first, std::string::npos) << line << " in\n" << s.report_text;
        EXPECT_NE(s.report_text.find(line, first + 1), std::string::npos) << line;
    }
}

// ---- checks of held input ----

struct FaultCase {
    const char* name;
    bool states;  // the matrices are states (else outcomes)
    ComplexMatrix3D matrices;
    const char* names;  // text the refusal must contain
};

class HeldInputFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HeldInputFault, IsRefusedBeforeAnythingRunsWithOneSentenceNamingIt) {
    const FaultCase& c = GetParam();
    const std::string fault =
        c.states ? held_states_fault(c.matrices, 2) : held_outcomes_fault(c.matrices, 2);
    EXPECT_NE(fault.find(c.names), std::string::npos) << c.name << ": " << fault;

    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.output_file = test_problems::report_path("held_search_test", c.name);
    HeldMatrices held;
    (c.states ? held.states : held.outcomes) = c.matrices;
    const RunSummary s = run_held_search(p, held, RunOptions{});
    EXPECT_EQ(s.outcome, RunOutcome::invalid_channel) << c.name;
    EXPECT_EQ(s.message, fault) << c.name;
    EXPECT_FALSE(test_problems::file_exists(p.output_file)) << c.name;
}

const ComplexMatrix half_identity = {{0.5, 0.0}, {0.0, 0.5}};

INSTANTIATE_TEST_SUITE_P(
    Faults, HeldInputFault,
    ::testing::Values(
        FaultCase{"not_hermitian",
                  true,
                  {half_identity, {{0.25, Complex(0.1, 0.1)}, {Complex(0.1, 0.1), 0.25}}},
                  "rho2 is not Hermitian"},
        FaultCase{"negative_eigenvalue",
                  true,
                  {{{0.5, 0.4}, {0.4, 0.0}}, {{0.25, 0.0}, {0.0, 0.25}}},
                  "rho1 has the eigenvalue -0.2"},
        FaultCase{"traces_not_one",
                  true,
                  {half_identity, half_identity},
                  "The traces of the states (their priors) sum to 2"},
        FaultCase{"no_states", true, {}, "No states"},
        FaultCase{"outcomes_not_identity",
                  false,
                  {{{1.0, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, 0.9}}},
                  "do not sum to the identity: entry (2,2)"},
        FaultCase{"negative_outcome",
                  false,
                  {{{1.5, 0.0}, {0.0, 0.5}}, {{-0.5, 0.0}, {0.0, 0.5}}},
                  "Pi2 has the eigenvalue -0.5"},
        FaultCase{
            "wrong_dimension", false, {{{1.0}}, {{0.0}}}, "Pi1 is not 2 x 2, the dimension N"},
        FaultCase{"not_a_number",
                  false,
                  {{{std::nan(""), 0.0}, {0.0, 1.0}}, {{0.0, 0.0}, {0.0, 0.0}}},
                  "Pi1: row 1, column 1 is not a number"},
        // Entries so large that a careless eigenvalue routine gives not-a-number, which no
        // comparison with the floor catches.
        FaultCase{"huge_entries_state",
                  true,
                  {{{0.25, 1e200}, {1e200, 0.25}}, {{0.25, 0.0}, {0.0, 0.25}}},
                  "rho1 has the eigenvalue"},
        FaultCase{"huge_entries_outcome",
                  false,
                  {{{0.5, 1e154}, {1e154, 0.5}}, {{0.5, -1e154}, {-1e154, 0.5}}},
                  "Pi1 has the eigenvalue"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(HeldInput, ToleratesRoundingWithinTheLimits) {
    // Hermitian to 1e-10, an eigenvalue of -5e-10, traces summing to 1 + 5e-7: accepted.
    const ComplexMatrix3D states = {{{0.5, Complex(0, 1e-10)}, {0.0, -5e-10}},
                                    {{0.25, 0.0}, {0.0, 0.2500005}}};
    EXPECT_EQ(held_states_fault(states, 2), "");
    const ComplexMatrix3D outcomes = {{{1.0, 0.0}, {0.0, 5e-7}}, {{-5e-10, 0.0}, {0.0, 1.0}}};
    EXPECT_EQ(held_outcomes_fault(outcomes, 2), "");
}

// What the tolerances let in is made exact before the search, so that the result is a mutual
// information: at least 0, at most log2 min(J, K, N), and a run that ends in a result.
TEST(HeldInput, RoundingWithinTheLimitsIsMadeExactAndTheResultStaysPossible) {
    struct Case {
        const char* name;
        ComplexMatrix3D states;
        double most;  // bits
    };
    const Case cases[] = {{"single_state_short_trace", {{{0.9999991, 0.0}, {0.0, 0.0}}}, 0.0},
                          {"traces_above_one_and_negative_eigenvalue",
                           {{{0.5000009, 0.0}, {0.0, -5e-10}}, {{0.0, 0.0}, {0.0, 0.5}}},
                           1.0}};
    for (const Case& c : cases) {
        MutInf p = problem_of(identity_kraus(), 1, 2, 2);
        HeldMatrices held;
        held.states = c.states;
        const RunSummary s = run_held_search(p, held, quiet(3));
        ASSERT_EQ(s.outcome, RunOutcome::converged) << c.name << ": " << s.message;
        EXPECT_GE(s.mutual_information, 0.0) << c.name;
        EXPECT_LE(s.mutual_information, c.most) << c.name;
        EXPECT_NEAR(s.mutual_information, c.most, 1e-6) << c.name;
        EXPECT_TRUE(std::any_of(s.warnings.begin(), s.warnings.end(), [](const std::string& w) {
            return w.find("were made exact") != std::string::npos;
        })) << c.name;
        EXPECT_EQ(held_states_fault(leading(p.rho, p.J, p.N), p.N, {1e-15, 1e-15, 1e-15}), "")
            << c.name << ": the states used are exact";
    }
}

// A held measurement's best ensemble on many seeds: agreeing starts alone cannot tell a local
// maximum from the optimum (seeds 1 and 8 once gave 0.3934 bits here with every start
// agreeing); the measurement bound can.
TEST(HeldOutcomes, TheSicAndTrineMeasurementsReachTheirInformationalPowerOnEverySeed) {
    for (int seed = 1; seed <= 20; ++seed) {
        for (const bool sic : {true, false}) {
            const ComplexMatrix3D outcomes = sic ? operators(tetrahedron_directions(), 0.5)
                                                 : operators(trine_directions(), 2.0 / 3);
            MutInf p = problem_of(identity_kraus(), 1, sic ? 4 : 3, sic ? 4 : 3);
            HeldMatrices held;
            held.outcomes = outcomes;
            const RunSummary s = run_held_search(p, held, quiet(seed));
            EXPECT_NEAR(s.mutual_information, std::log2(sic ? 4.0 / 3 : 1.5), 1e-6)
                << (sic ? "SIC" : "trine") << ", seed " << seed << ": " << s.message;
        }
    }
}

// The rank-one projectors onto an orthonormal basis of C^N: the computational one, or one
// rotated by a random unitary (Gram-Schmidt of Gaussian vectors from `seed`), each with weight.
ComplexMatrix3D basis_projectors(int N, unsigned seed, double weight = 1) {
    std::vector<std::vector<Complex>> vectors(N, std::vector<Complex>(N));
    std::mt19937 random(seed);
    std::normal_distribution<double> gaussian;
    for (int k = 0; k < N; ++k) {
        std::vector<Complex>& v = vectors[k];
        for (Complex& entry : v) entry = seed ? Complex(gaussian(random), gaussian(random)) : 0.0;
        if (!seed) v[k] = 1;
        for (int i = 0; i < k; ++i) {
            Complex overlap = 0;
            for (int n = 0; n < N; ++n) overlap += std::conj(vectors[i][n]) * v[n];
            for (int n = 0; n < N; ++n) v[n] -= overlap * vectors[i][n];
        }
        double norm = 0;
        for (const Complex& entry : v) norm += std::norm(entry);
        for (Complex& entry : v) entry /= std::sqrt(norm);
    }
    ComplexMatrix3D projectors(N, ComplexMatrix(N, std::vector<Complex>(N)));
    for (int k = 0; k < N; ++k)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                projectors[k][a][b] = weight * vectors[k][a] * std::conj(vectors[k][b]);
    return projectors;
}

struct LargeHeld {
    const char* name;
    ComplexMatrix3D kraus;
    int C;
    bool states_held;
    unsigned basis_seed;  // 0: the computational basis
    double bits;
};

class LargeHeldKnownAnswer : public ::testing::TestWithParam<LargeHeld> {};

// Sizes 16 and 32 with one side held on several seeds. A basis measurement on the identity
// channel is read perfectly by its own basis states (log2 N bits); depolarising 0.2 on each of
// C qubits turns the computational basis into C binary symmetric channels of crossover 0.1,
// whose outputs commute: C (1 - h(0.1)) with the basis held on either side. A held
// measurement's result must also be proven by its bound; held states say what their Holevo
// quantity bounds.
TEST_P(LargeHeldKnownAnswer, IsReachedOnEverySeed) {
    const LargeHeld& c = GetParam();
    std::vector<int> seeds = {1, 2, 3};
#ifdef TARNEL_SANITIZED
    if (c.C > 4) GTEST_SKIP() << "N = 32 is left to the Release build";
    seeds.resize(1);
#endif
    const int N = 1 << c.C;
    const ComplexMatrix3D basis = basis_projectors(N, c.basis_seed, c.states_held ? 1.0 / N : 1);
    for (const int seed : seeds) {
        MutInf p = problem_of(c.kraus, c.C, N, N);
        HeldMatrices held;
        (c.states_held ? held.states : held.outcomes) = basis;
        const RunSummary s = run_search(p, quiet(seed), held);
        ASSERT_TRUE(s.has_result()) << c.name << ", seed " << seed << ": " << s.message;
        EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << c.name << ", seed " << seed;
        EXPECT_LE(s.mutual_information, c.bits + 1e-9) << c.name << ", seed " << seed;
        const char* holds = c.states_held
                                ? "the states are held: no measurement gets more from them than "
                                  "their Holevo quantity"
                                : "no ensemble does better with this measurement";
        EXPECT_EQ(s.check.rfind(holds, 0), 0u) << c.name << ", seed " << seed << ": " << s.check;
        EXPECT_GE(s.holevo_chi, s.mutual_information - 1e-9) << c.name << ", seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeHeldKnownAnswer,
    ::testing::Values(
        LargeHeld{"random_basis_measured_identity_16", identity_kraus(), 4, false, 5, 4.0},
        LargeHeld{"random_basis_states_identity_16", identity_kraus(), 4, true, 6, 4.0},
        LargeHeld{"basis_measured_depolarising_16", depolarising_kraus(0.2), 4, false, 0,
                  4 * (1 - binary_entropy(0.1))},
        LargeHeld{"basis_states_depolarising_16", depolarising_kraus(0.2), 4, true, 0,
                  4 * (1 - binary_entropy(0.1))},
        LargeHeld{"random_basis_measured_identity_32", identity_kraus(), 5, false, 7, 5.0},
        LargeHeld{"basis_measured_depolarising_32", depolarising_kraus(0.2), 5, false, 0,
                  5 * (1 - binary_entropy(0.1))}),
    [](const ::testing::TestParamInfo<LargeHeld>& info) { return info.param.name; });

TEST(HermitianEigenvalues, AgreeWithClosedForms) {
    // (I + r.sigma)/2 has eigenvalues (1 -+ |r|)/2; a diagonal qutrit its diagonal, sorted.
    const std::vector<double> qubit = hermitian_eigenvalues(bloch(1, 0.3, -0.4, 0.5), 2);
    const double length = std::sqrt(0.5);
    EXPECT_NEAR(qubit[0], (1 - length) / 2, 1e-13);
    EXPECT_NEAR(qubit[1], (1 + length) / 2, 1e-13);
    const ComplexMatrix diagonal = {{3.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, 2.0}};
    const std::vector<double> values = hermitian_eigenvalues(diagonal, 3);
    EXPECT_EQ(values, (std::vector<double>{-1.0, 2.0, 3.0}));
}

// ---- sizes, warnings, the report ----

TEST(HeldSizes, TheHeldCountReplacesTheChannelsAndAWarningSaysSo) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 6);  // J = 2, K = 6 in the "channel file"
    HeldMatrices held;
    held.states = operators(trine_directions(), 1.0 / 3);
    const RunSummary s = run_held_search(p, held, quiet(2));
    ASSERT_TRUE(s.has_result()) << s.message;
    EXPECT_EQ(p.J, 3);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_EQ(s.warnings[0], "The states file holds 3 states, in place of J = 2.");

    MutInf q = problem_of(identity_kraus(), 1, 4, 5);
    HeldMatrices outcomes;
    outcomes.outcomes = operators(trine_directions(), 2.0 / 3);
    const RunSummary t = run_held_search(q, outcomes, quiet(2));
    ASSERT_TRUE(t.has_result()) << t.message;
    EXPECT_EQ(q.K, 3);
    EXPECT_EQ(q.J, 4);
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "The POVM file holds 3 outcomes, in place of K = 5.");
}

TEST(HeldSizes, HeldOutcomesMayBeFewerThanTheDimension) {
    // Two outcomes on a qutrit: a rank-two outcome and a rank-one outcome. Through the
    // identity, the best ensemble tells them apart perfectly: 1 bit.
    MutInf p = problem_of({{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}, 1, 3, 3);
    HeldMatrices held;
    held.outcomes = ComplexMatrix3D{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}},
                                    {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}};
    const RunSummary s = run_held_search(p, held, quiet(4));
    ASSERT_TRUE(s.has_result()) << s.message;
    EXPECT_EQ(p.K, 2);
    EXPECT_NEAR(s.mutual_information, 1.0, 1e-6);
}

TEST(HeldReport, WrittenWholeWithTheHeldStatesAsBothStateBlocks) {
    MutInf p = problem_of(identity_kraus(), 1, 3, 3);
    p.output_file = test_problems::report_path("held_search_test", "report");
    HeldMatrices held;
    held.states = ComplexMatrix3D{bloch(0.5, 0, 0, 1), bloch(0.5, 0, 0, -1)};
    RunOptions options;
    options.seed = 11;
    options.starts = 2;
    int calls = 0;
    options.observer = [&](int, int, double) { return ++calls > 0; };
    const RunSummary s = run_held_search(p, held, options);
    ASSERT_EQ(s.outcome, RunOutcome::converged) << s.message;
    EXPECT_EQ(s.starts, 2);
    EXPECT_GT(calls, 0);
    EXPECT_NEAR(s.mutual_information, 1.0, 1e-6);
    ASSERT_TRUE(s.report_written) << s.report_error;
    std::ifstream file(p.output_file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::remove(p.output_file.c_str());
    EXPECT_EQ(text.rfind("Number of possible Quantum States J = 2\n", 0), 0u) << text;
    const std::string held_line =
        "\xA6\xD1"
        "2={{0,0},{0,0.5}}\n";
    const auto initial = text.find(
        "The initial input states are: \n"
        "\xA6\xD1"
        "1={{0.5,0},{0,0}}\n" +
        held_line);
    const auto optimised = text.find(
        "After optimization, the input states are: \n"
        "\xA6\xD1"
        "1={{0.5,0},{0,0}}\n" +
        held_line);
    EXPECT_NE(initial, std::string::npos) << text;
    EXPECT_NE(optimised, std::string::npos) << text;
    EXPECT_NE(text.find("counter = 1, new_MI = "), std::string::npos);
}

TEST(HeldStop, TheObserverEndsTheRunAtTheBestPointSoFar) {
    MutInf p = problem_of(identity_kraus(), 1, 3, 3);
    HeldMatrices held;
    held.states = operators(trine_directions(), 1.0 / 3);
    RunOptions options = quiet(3);
    options.observer = [](int, int iteration, double) { return iteration < 2; };
    const RunSummary s = run_held_search(p, held, options);
    EXPECT_EQ(s.outcome, RunOutcome::stopped) << s.message;
    EXPECT_EQ(s.starts, 1);
    EXPECT_NE(s.message.find("when stopped"), std::string::npos) << s.message;
    EXPECT_GT(s.mutual_information, 0);
    EXPECT_LT(test_problems::completeness_error(p), 1e-12);
}

}  // namespace
