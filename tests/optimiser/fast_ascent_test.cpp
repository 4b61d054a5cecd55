// The fast ascent: its gradient against finite differences, its channel and table against
// MutInf's own, the invariants of the points it returns and the known maxima it reaches.
#include "optimiser/fast_ascent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "tests/optimiser/problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;

// D is the size of each Kraus operator, M their count, and N defaults to D^C, the dimension of C
// composed uses. A positive N overrides that default, as in the truncated_composite cases, where N
// = 3 is below 2^2.
AscentProblem problem_of(const ComplexMatrix3D& kraus, int C, int J, int K, int N = 0) {
    AscentProblem p;
    p.D = static_cast<int>(kraus[0].size());
    p.M = static_cast<int>(kraus.size());
    p.C = C;
    p.N = N > 0 ? N : MutInf::cal_power(p.D, C);
    p.J = J;
    p.K = K;
    p.kraus = kraus;
    return p;
}

// V-type qutrit amplitude damping: |1> and |2> decay to |0> with probability gamma.
ComplexMatrix3D qutrit_damping_kraus(double gamma) {
    // Completeness holds: K0^dagger K0 + K1^dagger K1 + K2^dagger K2 = diag(1, 1-gamma, 1-gamma) +
    // gamma |1><1| + gamma |2><2| = I, so the channel is trace preserving.
    ComplexMatrix3D k = MutInf::Init3DMatrix(3, 3, 3);
    k[0][0][0] = 1;
    k[0][1][1] = k[0][2][2] = std::sqrt(1 - gamma);
    k[1][0][1] = std::sqrt(gamma);
    k[2][0][2] = std::sqrt(gamma);
    return k;
}

// Amplitude damping between two fixed unitaries, K_m -> U K_m V: its superoperator has no zero
// entries and complex ones, so the channel acts use by use rather than through its composite
// superoperator.
ComplexMatrix3D rotated_damping_kraus(double gamma) {
    // [[c, -s e^{i phi}], [s, c e^{i phi}]] is unitary.
    auto unitary = [](double angle, double phase) {
        const Complex e = std::polar(1.0, phase);
        return ComplexMatrix{{std::cos(angle), -std::sin(angle) * e},
                             {std::sin(angle), std::cos(angle) * e}};
    };
    // Conjugating by unitaries keeps the channel trace preserving: the sum of V^dagger K^dagger
    // U^dagger U K V equals V^dagger V, which is I.
    const ComplexMatrix U = unitary(0.4, 0.7), V = unitary(1.1, -0.3);
    ComplexMatrix3D kraus = amplitude_damping_kraus(gamma);
    for (ComplexMatrix& K : kraus) {
        ComplexMatrix product = MutInf::Init2DMatrix(2, 2);
        // product = U K V, summed over the two inner indices b and c.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    for (int d = 0; d < 2; ++d) product[a][d] += U[a][b] * K[b][c] * V[c][d];
        K = product;
    }
    return kraus;
}

// Entry by entry, over the leading rows x columns.
bool same_entries(const ComplexMatrix& a, const ComplexMatrix& b, int rows, int columns) {
    // Compares exactly, without tolerance, because it is used where seeded starts must be
    // reproduced bit for bit.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (a[r][c] != b[r][c]) return false;
    return true;
}

// For example, h(0.1) is about 0.4690, so 1 - h(0.1) is about 0.5310 bits, the single-use
// depolarising maximum expected below.
double binary_entropy(double p) {
    return -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// ---- gradient ----

struct GradientCase {
    const char* name;
    AscentProblem problem;
    // Passed unchanged to AscentObjective; the cases named pure_states use 1 and the others 0,
    // apart from the qutrit_damping_rank_two case, which uses 2.
    int state_rank;
};

class FastAscentGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(FastAscentGradient, AgreesWithCentralDifferences) {
    const GradientCase& c = GetParam();
    const FastAscent ascent(c.problem);
    AscentObjective objective(ascent, c.state_rank);
    std::vector<double> x = objective.parameters(ascent.spread_start(7));
    ASSERT_EQ(static_cast<int>(x.size()), objective.size());
    std::vector<double> gradient(x.size());
    const double value = objective.value_and_gradient(x.data(), gradient.data());
    ASSERT_TRUE(std::isfinite(value));
    // The value-only path must agree with the value returned alongside the gradient to within a
    // few units in the last place, so both paths compute one objective.
    EXPECT_DOUBLE_EQ(objective.value(x.data()), value);

    // A central difference (f(x+h) - f(x-h)) / 2h has error of order h^2 plus rounding over h. The
    // bound therefore scales with the largest gradient entry but never drops below 1e-7.
    const double h = 1e-6;
    double worst = 0, largest = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double keep = x[i];
        x[i] = keep + h;
        const double up = objective.value(x.data());
        x[i] = keep - h;
        const double down = objective.value(x.data());
        // Restoring the coordinate before moving to the next keeps every difference taken about
        // the same point x.
        x[i] = keep;
        worst = std::max(worst, std::abs((up - down) / (2 * h) - gradient[i]));
        largest = std::max(largest, std::abs(gradient[i]));
    }
    // At a critical point an all-zero gradient would agree with the differences trivially, so the
    // check would prove nothing.
    EXPECT_GT(largest, 1e-3) << c.name << ": a spread start should not be a critical point";
    EXPECT_LT(worst, 1e-7 * std::max(1.0, largest))
        << c.name << ": largest difference from the finite differences " << worst
        << ", largest gradient entry " << largest;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, FastAscentGradient,
    ::testing::Values(
        GradientCase{"amplitude_damping", problem_of(amplitude_damping_kraus(0.5), 1, 2, 3), 0},
        GradientCase{"depolarising_two_uses", problem_of(depolarising_kraus(0.2), 2, 4, 4), 0},
        GradientCase{"amplitude_damping_two_uses_pure_states",
                     problem_of(amplitude_damping_kraus(0.3), 2, 3, 5), 1},
        GradientCase{"qutrit_damping", problem_of(qutrit_damping_kraus(0.5), 1, 3, 4), 0},
        // N = 3 is not 2^2: the composite superoperator's leading block.
        GradientCase{"truncated_composite", problem_of(amplitude_damping_kraus(0.4), 2, 3, 3, 3),
                     0},
        GradientCase{"truncated_composite_pure_states",
                     problem_of(amplitude_damping_kraus(0.4), 2, 3, 4, 3), 1},
        GradientCase{"qutrit_damping_rank_two", problem_of(qutrit_damping_kraus(0.5), 1, 3, 3), 2},
        GradientCase{"depolarising_three_uses_pure_states",
                     problem_of(depolarising_kraus(0.2), 3, 8, 8), 1},
        // Complex superoperators, one pass per use.
        GradientCase{"rotated_damping_two_uses", problem_of(rotated_damping_kraus(0.3), 2, 4, 6),
                     0},
        GradientCase{"rotated_damping_three_uses_pure_states",
                     problem_of(rotated_damping_kraus(0.3), 3, 5, 8), 1},
        // Large enough for the blocked matrix products.
        GradientCase{"depolarising_three_uses_many_states",
                     problem_of(depolarising_kraus(0.2), 3, 32, 32), 1}),
    [](const ::testing::TestParamInfo<GradientCase>& info) { return info.param.name; });

// ---- the channel and table against MutInf's ----

// MutInf's table and information at the ascent's point, with the point's invariants.
void expect_point_matches_mut_inf(const ComplexMatrix3D& kraus, int C, int J, int K,
                                  const AscentResult& r, const std::string& what) {
    // A MutInf built from the same channel recomputes the table and the information at the
    // ascent's point. They must agree to 1e-12 in information and 1e-13 per table entry.
    MutInf p = test_problems::problem_of(kraus, C, J, K);
    const int N = p.N;
    // The traces of all J states act as the prior and must add to one.
    Complex traces = 0;
    for (int j = 0; j < J; ++j)
        for (int n = 0; n < N; ++n) traces += r.point.rho[j][n][n];
    EXPECT_NEAR(std::abs(traces - Complex(1.0)), 0.0, 1e-12)
        << what << ": traces sum to " << traces;
    // Worst entry of sum_k a_k a_k^dagger minus I, the same completeness that gen_A_dagger gives a
    // classic start.
    double completeness = 0;
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b) {
            Complex sum = 0;
            for (int k = 0; k < K; ++k)
                sum += r.point.A_dagger[k][a] * std::conj(r.point.A_dagger[k][b]);
            completeness = std::max(completeness, std::abs(sum - Complex(a == b ? 1.0 : 0.0)));
        }
    EXPECT_LT(completeness, 1e-12)
        << what << ": POVM outcomes sum to the identity within " << completeness;
    EXPECT_GE(r.MI, 0.0) << what;
    // Mutual information cannot exceed log2 of the smaller of J inputs and K outcomes.
    EXPECT_LE(r.MI, std::log2(std::min(J, K)) + 1e-12) << what;

    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = r.point.rho[j][a][b];
    p.calc_prob_table(r.point.A_dagger, p.rho);
    EXPECT_NEAR(p.calc_MI_from_prob_table(p.prob_table), r.MI, 1e-12) << what;
    // Indices run up to J and K inclusive, beyond the J x K block, and every entry except the
    // corner (J, K) is compared.
    for (int j = 0; j <= J; ++j)
        for (int k = 0; k <= K; ++k)
            if (j < J || k < K) {
                EXPECT_NEAR(p.prob_table[j][k], r.prob_table[j][k], 1e-13)
                    << what << ": p(" << j << ", " << k << ")";
            }
}

TEST(FastAscent, ReturnedPointIsValidAndAgreesWithMutInfsTable) {
    struct Case {
        const char* name;
        ComplexMatrix3D kraus;
        int C, J, K;
    };
    const Case cases[] = {
        {"amplitude_damping_three_uses", amplitude_damping_kraus(0.5), 3, 4, 9},
        {"depolarising_two_uses", depolarising_kraus(0.2), 2, 4, 4},
        {"qutrit_damping", qutrit_damping_kraus(0.5), 1, 3, 3},
        {"rotated_damping_three_uses", rotated_damping_kraus(0.3), 3, 5, 8},
        {"depolarising_three_uses_many_states", depolarising_kraus(0.2), 3, 32, 32}};
    for (const Case& c : cases) {
        const FastAscent ascent(problem_of(c.kraus, c.C, c.J, c.K));
        AscentSettings settings;
        settings.max_iterations = 15;  // a point part-way, where nothing is symmetric
        const AscentResult r = ascent.run(ascent.spread_start(3), settings);
        ASSERT_NE(r.end, AscentEnd::failed) << c.name;
        // The start is evaluated before any iteration, so every iteration that evaluates at least
        // once leaves evaluations above iterations.
        EXPECT_GT(r.evaluations, r.iterations) << c.name;
        expect_point_matches_mut_inf(c.kraus, c.C, c.J, c.K, r, c.name);
    }
}

// ---- known maxima ----

// The best of Tarnel's classic start (seed 1) and spread starts 1 to `spread`.
AscentResult best_of_starts(const ComplexMatrix3D& kraus, int C, int J, int K, int spread) {
    // One classic start from a MutInf seeded with 1, then spread starts 1 to spread. Only a
    // strictly higher MI replaces the best, so ties keep the earlier start.
    MutInf copy = test_problems::problem_of(kraus, C, J, K);
    const FastAscent ascent(copy);
    AscentResult best = ascent.run(classic_start(copy, 1));
    for (int s = 1; s <= spread; ++s) {
        AscentResult r = ascent.run(ascent.spread_start(s));
        if (r.MI > best.MI) best = std::move(r);
    }
    return best;
}

struct KnownMaximum {
    const char* name;
    ComplexMatrix3D kraus;
    int C, J, K;
    double bits;
};

class FastAscentKnownAnswer : public ::testing::TestWithParam<KnownMaximum> {};

TEST_P(FastAscentKnownAnswer, ReachesTheMaximum) {
    const KnownMaximum& c = GetParam();
    // Best of the classic start and four spread starts, required to land within 1e-8 bits of the
    // known value.
    const AscentResult r = best_of_starts(c.kraus, c.C, c.J, c.K, 4);
    EXPECT_EQ(r.end, AscentEnd::converged) << c.name;
    EXPECT_NEAR(r.MI, c.bits, 1e-8) << c.name;
    expect_point_matches_mut_inf(c.kraus, c.C, c.J, c.K, r, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, FastAscentKnownAnswer,
    ::testing::Values(KnownMaximum{"identity_qubit", identity_kraus(), 1, 2, 2, 1.0},
                      KnownMaximum{"identity_two_qubits", identity_kraus(), 2, 4, 4, 2.0},
                      KnownMaximum{"depolarising", depolarising_kraus(0.2), 1, 2, 2,
                                   1 - binary_entropy(0.1)},
                      // Additive over parallel uses.
                      KnownMaximum{"depolarising_two_uses", depolarising_kraus(0.2), 2, 4, 4,
                                   2 * (1 - binary_entropy(0.1))},
                      KnownMaximum{"amplitude_damping", amplitude_damping_kraus(0.5), 1, 2, 2,
                                   0.3991239633071376}),
    [](const ::testing::TestParamInfo<KnownMaximum>& info) { return info.param.name; });

// ---- starts, giving up, failures ----

TEST(FastAscent, SpreadStartsAreFixedByTheirSeed) {
    const FastAscent ascent(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    // Two draws from seed 11 must match bit for bit, while seed 12 must change A_dagger somewhere
    // in its leading 4 x 4 block.
    const AscentPoint a = ascent.spread_start(11), b = ascent.spread_start(11);
    const AscentPoint c = ascent.spread_start(12);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(same_entries(a.rho[j], b.rho[j], 4, 4)) << j;
    EXPECT_TRUE(same_entries(a.A_dagger, b.A_dagger, 4, 4));
    EXPECT_FALSE(same_entries(a.A_dagger, c.A_dagger, 4, 4));
}

TEST(FastAscent, ClassicStartIsTheRunsFirstPoint) {
    // calcMutualInformation draws A-dagger, then the states, from the seeded generator.
    MutInf p = test_problems::problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
    // The classic start must equal gen_A_dagger followed by gen_rho from a generator seeded with
    // 5. Swapping the two calls would hand the draws to the other matrix.
    const AscentPoint start = classic_start(p, 5);
    MutInf q = test_problems::problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
    q.generator.seed(5);
    ComplexMatrix A = MutInf::Init2DMatrix(2, 2), S = MutInf::Init2DMatrix(2, 2);
    q.gen_A_dagger(A, S);
    q.gen_rho(q.rho);
    EXPECT_TRUE(same_entries(start.A_dagger, A, 2, 2));
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(same_entries(start.rho[j], q.rho[j], 2, 2)) << j;
}

TEST(FastAscent, ObserverGivesAStartUpThatTrailsTheBest) {
    const FastAscent ascent(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    std::atomic<double> best{2.0};  // more than any start can reach
    AscentSettings settings;
    // The arguments are used as given; with best at 2.0 the start keeps trailing, and the run is
    // expected to give up after exactly 5 iterations.
    settings.observer = give_up_when_trailing(best, 0.1, 5);
    const AscentResult r = ascent.run(ascent.spread_start(1), settings);
    EXPECT_EQ(r.end, AscentEnd::gave_up);
    EXPECT_EQ(r.iterations, 5);

    best = 0.0;  // nothing to trail: the start runs to its end
    const AscentResult full = ascent.run(ascent.spread_start(1), settings);
    EXPECT_EQ(full.end, AscentEnd::converged);
}

TEST(FastAscent, AStopEndsTheAscentBeforeItsNextEvaluationAtTheAcceptedPoint) {
    const ComplexMatrix3D kraus = amplitude_damping_kraus(0.5);
    const FastAscent ascent(problem_of(kraus, 2, 4, 4));
    AscentSettings unmoved;
    // max_iterations = 0 returns the start's own value without a single step.
    unmoved.max_iterations = 0;
    const double start_value = ascent.run(ascent.spread_start(2), unmoved).MI;
    // The stop comes at the ask after `asks` of them: before the first trial step, inside the
    // first line search, and some iterations on.
    for (int asks : {0, 1, 7, 30}) {
        const std::string name = "stopped after " + std::to_string(asks) + " asks";
        int asked = 0;
        std::vector<double> accepted;  // the value after each accepted iteration
        AscentSettings settings;
        settings.observer = [&](int, double value) {
            accepted.push_back(value);
            return true;
        };
        // should_stop answers false for the first asks calls and true on the next one. The ascent
        // must then stop without another evaluation and without asking again.
        settings.should_stop = [&] { return ++asked > asks; };
        const AscentResult r = ascent.run(ascent.spread_start(2), settings);
        EXPECT_EQ(r.end, AscentEnd::gave_up) << name;
        EXPECT_EQ(asked, asks + 1) << name << ": asked again after the stop";
        EXPECT_EQ(r.evaluations, asks + 1)
            << name << ": the start's evaluation and one for each ask that let it go on";
        // With no accepted iteration the result is the start itself, whose value the
        // zero-iteration run gave.
        EXPECT_EQ(r.MI, accepted.empty() ? start_value : accepted.back())
            << name << ": not the last accepted point";
        expect_point_matches_mut_inf(kraus, 2, 4, 4, r, name);
    }
}

TEST(FastAscent, RevivalsLiftALocalMaximumThatSpendsAStateOnACopy) {
    // Two uses of amplitude damping 0.5: spread start 4 ends, without revivals, at a local
    // maximum (0.70 bits) below the additive 2 x 0.3991 bits.
    const FastAscent ascent(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    const double global = 2 * 0.3991239633071376;
    AscentSettings plain;
    // revivals = 0 switches revivals off, which shows the local maximum that the default run must
    // escape.
    plain.revivals = 0;
    const AscentResult local = ascent.run(ascent.spread_start(4), plain);
    ASSERT_EQ(local.end, AscentEnd::converged);
    ASSERT_LT(local.MI, global - 0.05);

    const AscentResult revived = ascent.run(ascent.spread_start(4));
    EXPECT_EQ(revived.end, AscentEnd::converged);
    EXPECT_NEAR(revived.MI, global, 1e-8);
    // Escaping the local maximum costs extra iterations beyond where the plain run stopped.
    EXPECT_GT(revived.iterations, local.iterations);
    expect_point_matches_mut_inf(amplitude_damping_kraus(0.5), 2, 4, 4, revived, "revived");

    // A start that already agrees with the best of other starts is not revived.
    AscentSettings agreeing;
    // This start already equals the best of other starts, so it is not trailing anything. Its run
    // must match the plain one in both iterations and value.
    agreeing.best_of_other_starts = [&local] { return local.MI; };
    const AscentResult agreed = ascent.run(ascent.spread_start(4), agreeing);
    EXPECT_EQ(agreed.iterations, local.iterations);
    EXPECT_EQ(agreed.MI, local.MI);
}

TEST(FastAscent, ProductStartIsTheSingleUseMaximumTakenTwice) {
    const FastAscent ascent(problem_of(depolarising_kraus(0.2), 2, 4, 4));
    AscentSettings no_steps;
    no_steps.max_iterations = 0;
    // With no steps, the product start's value must already be 2 x (1 - h(0.1)), about 1.0620
    // bits, and a full run from it must stay there.
    const AscentResult start = ascent.run(ascent.product_start(1), no_steps);
    EXPECT_NEAR(start.MI, 2 * (1 - binary_entropy(0.1)), 1e-8);
    const AscentResult r = ascent.run(ascent.product_start(1));
    EXPECT_EQ(r.end, AscentEnd::converged);
    EXPECT_NEAR(r.MI, 2 * (1 - binary_entropy(0.1)), 1e-8);
}

// Three starts built to be unusable: all states zero, so the traces sum to 0; a duplicated outcome
// row, so S is singular; and only one state where J = 2. Each must fail before any iteration.
TEST(FastAscent, InvalidStartsFailWithoutSteps) {
    const FastAscent ascent(problem_of(depolarising_kraus(0.2), 1, 2, 2));
    AscentPoint zero_states = ascent.spread_start(1);
    zero_states.rho = MutInf::Init3DMatrix(2, 2, 2);
    AscentPoint too_few_outcomes = ascent.spread_start(1);
    std::copy(too_few_outcomes.A_dagger[0].begin(), too_few_outcomes.A_dagger[0].end(),
              too_few_outcomes.A_dagger[1].begin());  // S is singular
    AscentPoint too_small = ascent.spread_start(1);
    too_small.rho = MutInf::Init3DMatrix(1, 2, 2);
    for (const AscentPoint& start : {zero_states, too_few_outcomes, too_small}) {
        const AscentResult r = ascent.run(start);
        EXPECT_EQ(r.end, AscentEnd::failed);
        EXPECT_EQ(r.iterations, 0);
    }
}

}  // namespace
