// The checks beside a result: the measurement bound against a brute-force maximisation over
// pure states, its use in telling an optimum from a point with a missing state, the Holevo
// quantity, and known answers at sizes 16 and 32 on several seeds, held measurements proven
// optimal.
#include "optimiser/result_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/hermitian_channel.h"
#include "optimiser/ascent.h"
#include "optimiser/measurement_bound.h"
#include "optimiser/search.h"
#include "optimiser/starts.h"
#include "tests/optimiser/problems.h"
#include "tests/optimiser/structured.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;

const double pi = std::acos(-1.0);

double binary_entropy(double p) {
    return p <= 0 || p >= 1 ? 0 : -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// The Pauli channel p0 rho + px X rho X + py Y rho Y + pz Z rho Z.
ComplexMatrix3D pauli_kraus(double px, double py, double pz) {
    const Complex i(0, 1);
    const double p0 = 1 - px - py - pz;
    return {{{std::sqrt(p0), 0.0}, {0.0, std::sqrt(p0)}},
            {{0.0, std::sqrt(px)}, {std::sqrt(px), 0.0}},
            {{0.0, -i * std::sqrt(py)}, {i * std::sqrt(py), 0.0}},
            {{std::sqrt(pz), 0.0}, {0.0, -std::sqrt(pz)}}};
}

// sum_k W(k|psi) log2(W(k|psi) / q_k) for the qubit state of Bloch angles (theta, phi), by the
// test's own arithmetic on the effects' matrices.
double divergence_at(const std::vector<ComplexMatrix>& effects, const std::vector<double>& q,
                     double theta, double phi) {
    const Complex psi[2] = {std::cos(theta / 2), std::polar(std::sin(theta / 2), phi)};
    double value = 0;
    for (std::size_t k = 0; k < effects.size(); ++k) {
        Complex w = 0;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) w += std::conj(psi[a]) * effects[k][a][b] * psi[b];
        if (w.real() > 0) value += w.real() * std::log2(w.real() / q[k]);
    }
    return value;
}

// The largest of divergence_at over a grid of the sphere refined around its best point.
double brute_force_bound(const std::vector<ComplexMatrix>& effects, const std::vector<double>& q) {
    double best = -HUGE_VAL, best_theta = 0, best_phi = 0, span = pi;
    for (int round = 0; round < 7; ++round) {
        const double theta0 = best_theta, phi0 = best_phi;
        for (int a = -30; a <= 30; ++a)
            for (int b = -30; b <= 30; ++b) {
                const double theta = round == 0 ? pi * (a + 30) / 60 : theta0 + span * a / 30;
                const double phi = round == 0 ? pi * (b + 30) / 30 : phi0 + span * b / 30;
                const double v = divergence_at(effects, q, theta, phi);
                if (v > best) best = v, best_theta = theta, best_phi = phi;
            }
        span /= 8;
    }
    return best;
}

struct BoundCase {
    const char* name;
    ComplexMatrix3D kraus;
    int K;
    int seed;
};

class MeasurementBoundTest : public ::testing::TestWithParam<BoundCase> {};

// A random rank-one measurement of K outcomes seen through the channel, against a q of a random
// ensemble: the bound the search computes is the brute-force maximum.
TEST_P(MeasurementBoundTest, IsTheMaximumOverPureStates) {
    const BoundCase& c = GetParam();
    const HermitianChannel channel(c.kraus, 2, 1, 2);
    Objective objective(channel, StateBlock::searched(3, 2, 1), OutcomeBlock::searched(c.K, 2));
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(spread_start(3, c.K, 2, c.seed), x));
    const Eigen::MatrixXd effects = objective.effects(x.data());
    const Eigen::VectorXd q = objective.table().outcome;
    std::vector<ComplexMatrix> F;
    std::vector<double> q_list;
    for (int k = 0; k < c.K; ++k) {
        F.push_back(from_coordinates(effects.col(k).data(), 2, true));
        q_list.push_back(q(k));
    }
    const double expected = brute_force_bound(F, q_list);
    const MeasurementBound found = measurement_bound(effects, q, 2, 1);
    EXPECT_NEAR(found.bits, expected, 1e-7) << c.name;
    // The input it names attains it.
    const double theta = 2 * std::acos(std::min(1.0, std::abs(found.psi[0])));
    const double phi = std::arg(found.psi[1]) - std::arg(found.psi[0]);
    EXPECT_NEAR(divergence_at(F, q_list, theta, phi), found.bits, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, MeasurementBoundTest,
    ::testing::Values(BoundCase{"identity_three_outcomes", identity_kraus(), 3, 1},
                      BoundCase{"amplitude_damping_four_outcomes", amplitude_damping_kraus(0.4), 4,
                                2},
                      BoundCase{"pauli_five_outcomes", pauli_kraus(0.1, 0.15, 0.05), 5, 3}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// At an optimum the bound equals the value; a bound computed against a q that is not the
// point's, or at a point with a missing state, exceeds it clearly: the check tells them apart.
TEST(MeasurementBoundTest, TellsAnOptimumFromAPointWithAMissingState) {
    const HermitianChannel channel(amplitude_damping_kraus(0.5), 2, 2, 4);
    Objective objective(channel, StateBlock::searched(4, 4, 1), OutcomeBlock::searched(4, 4));
    AscentSettings settings;
    settings.revivals = 0;
    settings.measurement_check = false;
    settings.stop.small_gains.gain = 1e-15;
    // Spread start 6 reaches the optimum, 2 x 0.3991 bits; start 4 a point of 0.70 bits that
    // spends a state on a near copy of another.
    const AscentResult optimum = ascend(objective, spread_start(4, 4, 4, 6), settings);
    const AscentResult missing = ascend(objective, spread_start(4, 4, 4, 4), settings);
    ASSERT_NEAR(optimum.MI, 2 * 0.3991239633071376, 1e-9);
    ASSERT_LT(missing.MI, optimum.MI - 0.05);

    const ResultCheck at_optimum = check_result(objective, optimum.point, optimum.MI, 1e-6);
    EXPECT_TRUE(at_optimum.bound_met) << at_optimum.sentence;
    EXPECT_LT(at_optimum.measurement_bound - optimum.MI, bound_resolution);
    EXPECT_EQ(at_optimum.sentence.rfind("no ensemble does better with this measurement", 0), 0u)
        << at_optimum.sentence;
    // chi bounds every measurement of the ensemble: at least the value.
    EXPECT_GE(at_optimum.holevo_chi, optimum.MI - 1e-9);

    const ResultCheck at_missing = check_result(objective, missing.point, missing.MI, 1e-6);
    EXPECT_FALSE(at_missing.bound_met);
    EXPECT_GT(at_missing.measurement_bound - missing.MI, 0.1);
    EXPECT_EQ(at_missing.sentence.rfind("not verified: bound ", 0), 0u) << at_missing.sentence;
    EXPECT_NE(at_missing.sentence.find("an input state would add up to"), std::string::npos)
        << at_missing.sentence;

    // The bound of the optimum's measurement against a q that is not the point's.
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(optimum.point, x));
    const Eigen::MatrixXd effects = objective.effects(x.data());
    const Eigen::VectorXd uniform = Eigen::VectorXd::Constant(4, 0.25);
    const Eigen::VectorXd skewed = (Eigen::VectorXd(4) << 0.4, 0.3, 0.2, 0.1).finished();
    for (const Eigen::VectorXd& q : {uniform, skewed}) {
        if ((q - objective.table().outcome).norm() < 1e-6) continue;
        EXPECT_GT(measurement_bound(effects, q, 4, 1).bits - optimum.MI, 1e-4);
    }
}

// The Hoggar SIC held on the identity of dimension 8 with an ensemble of 64 states at a local
// maximum of the bound: the Pauli orbit of an input where D(W(.|psi) || uniform) has a local
// maximum of 0.748 bits. Its outcome distribution is uniform and every state of it sits at a
// local maximum of the bound at the value, so a search that starts from the states, or from a
// few points, finds the value and calls the ensemble optimal; the informational power is
// log2(16/9) = 0.830075 bits.
TEST(MeasurementBoundCheck, FindsTheInputAFewStartsMiss) {
    using namespace structured;
    const std::vector<Vector> sic = hoggar_vectors();
    const structured::Measurement m = of_vectors(sic, 1.0 / 8);
    const Eigen::MatrixXd effects = dual_coordinates(m);
    const Eigen::VectorXd uniform = Eigen::VectorXd::Constant(64, 1.0 / 64);
    MeasurementDivergence divergence(effects, uniform, 8);
    // A climb from a random point that ends at the 0.748 maximum.
    PureStateMaximum local;
    for (std::uint64_t seed = 1; seed < 100; ++seed) {
        PureStateSearch one;
        one.least_starts = one.most_starts = 1;
        one.seed = seed;
        local = maximise_over_pure_states(divergence, 8, {}, {}, one);
        if (std::abs(local.bits - 0.748) < 1e-3) break;
    }
    ASSERT_NEAR(local.bits, 0.748, 1e-3);
    // Its orbit under the Pauli group (the displacements that move the SIC's vectors into
    // each other), equal priors.
    const std::vector<Operator> pauli = weyl_heisenberg(2);
    std::vector<Operator> states;
    for (const Operator& a : pauli)
        for (const Operator& b : pauli)
            for (const Operator& c : pauli) {
                const Vector v = kron(kron(a, b), c) * local.psi;
                states.push_back(v * v.adjoint() / 64.0);
            }
    const HermitianChannel channel(identity_kraus(), 2, 3, 8);
    Objective objective(channel, StateBlock::searched(64, 8, 1), OutcomeBlock::held(containers(m)));
    Point point;
    point.rho = containers(states);
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(point, x));
    const double value = objective.value(x.data());
    ASSERT_NEAR(value, local.bits, 1e-9) << "every state at the local maximum";
    for (int k = 0; k < 64; ++k) ASSERT_NEAR(objective.table().outcome(k), 1.0 / 64, 1e-12);

    const ResultCheck check = check_result(objective, point, value, 1e-6);
    EXPECT_FALSE(check.bound_met) << check.sentence;
    EXPECT_FALSE(check.proven) << check.sentence;
    EXPECT_TRUE(check.measurement_bound_agreed) << check.sentence;
    EXPECT_NEAR(check.measurement_bound, std::log2(16.0 / 9), 1e-8) << check.sentence;
    EXPECT_EQ(check.sentence.rfind("not verified: bound 0.83007", 0), 0u) << check.sentence;
}

// ---- bounds within what is possible ----

// A point given by its states (vectors, equal priors) and its outcomes: rank-one outcomes u_k
// u_k^dagger searched, or any effects held.
struct SmallCase {
    const char* name;
    int C;  // uses of the qubit identity: N = 2^C
    std::vector<std::vector<Complex>> states;
    std::vector<std::vector<Complex>> rank_one_outcomes;      // searched; empty when held
    std::vector<std::vector<double>> held_diagonal_outcomes;  // held, diagonal effects
    bool bound_met;
};

class SmallCaseBound : public ::testing::TestWithParam<SmallCase> {};

// The reported bound never exceeds what holds anyway, log2 min(K, N), and the sentence claims
// no gain an input cannot bring: with one state, or a value already at log2 J, it says what
// more states would allow.
TEST_P(SmallCaseBound, IsWithinWhatIsPossibleAndClaimsNothingImpossible) {
    const SmallCase& c = GetParam();
    const int N = 1 << c.C, J = static_cast<int>(c.states.size());
    const HermitianChannel channel(identity_kraus(), 2, c.C, N);
    Point point;
    for (const auto& v : c.states) {
        ComplexMatrix rho(N, N);
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) rho[a][b] = v[a] * std::conj(v[b]) / double(J);
        point.rho.push_back(rho);
    }
    const bool held = c.rank_one_outcomes.empty();
    ComplexMatrix3D effects;
    for (const auto& d : c.held_diagonal_outcomes) {
        ComplexMatrix effect(N, N);
        for (int n = 0; n < N; ++n) effect[n][n] = d[n];
        effects.push_back(effect);
    }
    const int K =
        held ? static_cast<int>(effects.size()) : static_cast<int>(c.rank_one_outcomes.size());
    if (!held) {
        point.A_dagger = ComplexMatrix(K, N);
        for (int k = 0; k < K; ++k)
            for (int n = 0; n < N; ++n) point.A_dagger[k][n] = c.rank_one_outcomes[k][n];
    }
    Objective objective(channel, StateBlock::searched(J, N, 1),
                        held ? OutcomeBlock::held(effects) : OutcomeBlock::searched(K, N));
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(point, x)) << c.name;
    const double bits = objective.value(x.data());
    const ResultCheck check = check_result(objective, point, bits, 1e-6);
    const double possible = std::log2(static_cast<double>(std::min(K, N)));
    EXPECT_LE(check.measurement_bound, possible + 1e-12) << c.name << ": " << check.sentence;
    EXPECT_GE(check.measurement_bound, bits - 1e-12) << c.name;
    EXPECT_EQ(check.bound_met, c.bound_met) << c.name << ": " << check.sentence;
    if (check.capacity_bound) {
        EXPECT_LE(*check.capacity_bound, std::log2(static_cast<double>(N)) + 1e-12) << c.name;
    }
    const bool at_limit = bits >= std::log2(static_cast<double>(J)) - 1e-6;
    if (at_limit) {
        EXPECT_EQ(check.sentence.find("an input state would add"), std::string::npos)
            << c.name << ": " << check.sentence;
        if (!c.bound_met) {
            EXPECT_NE(check.sentence.find("more states would allow up to"), std::string::npos)
                << c.name << ": " << check.sentence;
        }
    }
    EXPECT_EQ(check.sentence.find("nan"), std::string::npos) << c.name << ": " << check.sentence;
}

const Complex o = 0, l = 1;
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallCaseBound,
    ::testing::Values(
        // One state: the outcome it never triggers has q = 0, which made B some 1000 bits.
        SmallCase{"qubit_identity_one_state", 1, {{l, o}}, {{l, o}, {o, l}}, {}, false},
        // Two outcomes held on N = 4 (K < N): one bit is all they give.
        SmallCase{"identity_4_two_states_two_outcomes",
                  2,
                  {{l, o, o, o}, {o, o, l, o}},
                  {},
                  {{1, 1, 0, 0}, {0, 0, 1, 1}},
                  true},
        // Two outcomes of four never triggered: the value is log2 J, and only more states gain.
        SmallCase{"identity_4_unused_outcomes",
                  2,
                  {{l, o, o, o}, {o, l, o, o}},
                  {{l, o, o, o}, {o, l, o, o}, {o, o, l, o}, {o, o, o, l}},
                  {},
                  false},
        // Three held outcomes on a qubit, one of them the zero operator.
        SmallCase{"qubit_identity_zero_outcome",
                  1,
                  {{l, o}, {o, l}},
                  {},
                  {{1, 0}, {0, 1}, {0, 0}},
                  true}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return info.param.name; });

// A whole run with one state on the qubit identity: the bound is at most a bit, and the sentence
// says what more states would allow.
TEST(SmallCaseBound, OneStateRunSaysWhatMoreStatesWouldAllow) {
    MutInf p = test_problems::problem_of(identity_kraus(), 1, 1, 2);
    RunOptions options;
    options.seed = 3;
    options.write_report = false;
    const RunSummary s = run_search(p, options);
    ASSERT_TRUE(s.has_result()) << s.message;
    EXPECT_NEAR(s.mutual_information, 0.0, 1e-12);
    EXPECT_LE(s.measurement_bound, 1.0 + 1e-12) << s.check;
    EXPECT_NE(s.check.find("one state carries no information"), std::string::npos) << s.check;
    EXPECT_EQ(s.check.find("an input state would add"), std::string::npos) << s.check;
}

// The identity channel used once: chi of the ensemble found is log2 N, the value.
TEST(HolevoQuantity, OfAnOrthonormalEnsembleIsItsEntropy) {
    MutInf p = test_problems::problem_of(identity_kraus(), 3, 8, 8);
    RunOptions options;
    options.seed = 2;
    options.write_report = false;
    const RunSummary s = run_search(p, options);
    ASSERT_TRUE(s.has_result()) << s.message;
    EXPECT_NEAR(s.mutual_information, 3.0, 1e-8);
    EXPECT_NEAR(s.holevo_chi, 3.0, 1e-8);
    EXPECT_NEAR(s.measurement_bound, 3.0, 1e-7);
}

// ---- known answers at sizes 16 and 32, several seeds ----

struct LargeCase {
    const char* name;
    ComplexMatrix3D kraus;
    int C;
    double bits;
    std::vector<int> seeds;
};

class LargeKnownAnswer : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeKnownAnswer, IsReachedAndCheckedOnEverySeed) {
    const LargeCase& c = GetParam();
    std::vector<int> seeds = c.seeds;
#ifdef TARNEL_SANITIZED
    // Long searches are left to the Release build: one seed, N = 16 only.
    if (c.C > 4) GTEST_SKIP() << "N = 32 is left to the Release build";
    seeds.resize(1);
#endif
    for (const int seed : seeds) {
        const int N = 1 << c.C;
        MutInf p = test_problems::problem_of(c.kraus, c.C, N, N);
        RunOptions options;
        options.seed = seed;
        options.write_report = false;
        const RunSummary s = run_search(p, options);
        ASSERT_TRUE(s.has_result()) << c.name << ", seed " << seed << ": " << s.message;
        EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << c.name << ", seed " << seed;
        EXPECT_LE(s.mutual_information, c.bits + 1e-9) << c.name << ", seed " << seed;
        EXPECT_LE(s.measurement_bound - s.mutual_information, 1e-6)
            << c.name << ", seed " << seed << ": " << s.check;
        EXPECT_GE(s.holevo_chi, s.mutual_information - 1e-9) << c.name;
        test_problems::expect_run_invariants(p, N, c.name);
    }
}

// A Pauli channel with Bloch shrinking factors l_x, l_y, l_z used C times: C (1 - h((1 - l)/2))
// with l the largest |l_i|. (0.1, 0.15, 0.05) gives l = (0.6, 0.7, 0.5).
INSTANTIATE_TEST_SUITE_P(
    Channels, LargeKnownAnswer,
    ::testing::Values(LargeCase{"identity_16", identity_kraus(), 4, 4.0, {1, 2, 3, 8}},
                      LargeCase{"pauli_four_uses",
                                pauli_kraus(0.1, 0.15, 0.05),
                                4,
                                4 * (1 - binary_entropy(0.15)),
                                {1, 8}},
                      LargeCase{"depolarising_four_uses",
                                depolarising_kraus(0.2),
                                4,
                                4 * (1 - binary_entropy(0.1)),
                                {1, 5}},
                      LargeCase{"identity_32", identity_kraus(), 5, 5.0, {1, 2}},
                      LargeCase{"depolarising_five_uses",
                                depolarising_kraus(0.2),
                                5,
                                5 * (1 - binary_entropy(0.1)),
                                {1, 3}}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

// A held measurement whose bound meets the value is proven optimal for it: the sentence says
// no ensemble does better, and the run needs no start beyond the one that met it.
TEST(HeldMeasurement, IsProvenOptimalWhereItIs) {
    const double s = 1 / std::sqrt(3.0);
    const double d[4][3] = {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
    ComplexMatrix3D sic;
    const Complex i(0, 1);
    for (const auto& v : d)
        sic.push_back({{0.25 * (1 + v[2]), 0.25 * (v[0] - i * v[1])},
                       {0.25 * (v[0] + i * v[1]), 0.25 * (1 - v[2])}});
    for (int seed = 1; seed <= 5; ++seed) {
        MutInf p = test_problems::problem_of(identity_kraus(), 1, 4, 4);
        HeldMatrices held;
        held.outcomes = sic;
        RunOptions options;
        options.seed = seed;
        options.write_report = false;
        const RunSummary r = run_search(p, options, held);
        EXPECT_NEAR(r.mutual_information, std::log2(4.0 / 3), 1e-9) << seed;
        EXPECT_EQ(r.check.rfind("no ensemble does better with this measurement", 0), 0u)
            << seed << ": " << r.check;
        EXPECT_EQ(r.starts, 1) << seed << ": " << r.message;
    }
}

// The Hoggar SIC held, 64 states searched: a start whose quick bound search finds nothing missing
// stops at a local maximum (0.820 to 0.827 bits, "proven" before the bound searched thoroughly);
// the thorough search finds the missing inputs and the run reaches the informational power
// log2(16/9), proven for the measurement.
TEST(HeldMeasurement, HoggarSicReachesItsInformationalPower) {
#ifdef TARNEL_SANITIZED
    GTEST_SKIP() << "left to the Release build";
#endif
    using namespace structured;
    for (const int seed : {1, 2}) {
        MutInf p = test_problems::problem_of(identity_kraus(), 3, 64, 64);
        HeldMatrices held;
        held.outcomes = containers(of_vectors(hoggar_vectors(), 1.0 / 8));
        RunOptions options;
        options.seed = seed;
        options.write_report = false;
        const RunSummary r = run_search(p, options, held);
        EXPECT_NEAR(r.mutual_information, std::log2(16.0 / 9), 1e-6) << seed << ": " << r.message;
        EXPECT_EQ(r.check.rfind("no ensemble does better with this measurement", 0), 0u)
            << seed << ": " << r.check;
    }
}

}  // namespace
