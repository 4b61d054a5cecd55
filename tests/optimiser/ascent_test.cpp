// The search's pieces: the objective's gradient against finite differences for every
// combination of blocks, its table against MutInf's own, the ascent's points, its revivals,
// starts and invalid starts.
#include "optimiser/ascent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/channel_problem.h"
#include "optimiser/starts.h"
#include "tests/optimiser/problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;

// Builds a ChannelProblem from Kraus operators: D is the operators' row count and M is their
// number. N defaults to D^C, the dimension of C parallel uses. A positive N overrides it, which
// the truncated cases below use.
ChannelProblem problem_of(const ComplexMatrix3D& kraus, int C, int J, int K, int N = 0) {
    ChannelProblem p;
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
    // Three 3 x 3 Kraus operators, all zero until set below: one keeps |0> and damps |1> and |2>
    // by sqrt(1 - gamma), and each of the other two sends one excited level to |0> with amplitude
    // sqrt(gamma).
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
        // For phase 0 this is a real rotation by angle; the phase multiplies the second column,
        // and that keeps the matrix unitary.
        const Complex e = std::polar(1.0, phase);
        return ComplexMatrix{{std::cos(angle), -std::sin(angle) * e},
                             {std::sin(angle), std::cos(angle) * e}};
    };
    const ComplexMatrix U = unitary(0.4, 0.7), V = unitary(1.1, -0.3);
    ComplexMatrix3D kraus = amplitude_damping_kraus(gamma);
    for (ComplexMatrix& K : kraus) {
        ComplexMatrix product = MutInf::Init2DMatrix(2, 2);
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    for (int d = 0; d < 2; ++d) product[a][d] += U[a][b] * K[b][c] * V[c][d];
        // Each Kraus operator is replaced by U K V. Because U and V are unitary, sum K^dagger K
        // stays U^... V^dagger V = I, so the replaced set is still a channel.
        K = product;
    }
    return kraus;
}

// Entry by entry, over the leading rows x columns.
bool same_entries(const ComplexMatrix& a, const ComplexMatrix& b, int rows, int columns) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (a[r][c] != b[r][c]) return false;
    return true;
}

// The binary entropy in bits; for example h(0.1) ≈ 0.469. There is no guard at p = 0 or 1, so
// callers pass only interior values.
double binary_entropy(double p) {
    return -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// Which parts of the point are held.
enum class Held { nothing, states, outcomes, some_states };

// A channel and an objective on it, the held parts taken from a spread start of another seed
// (held outcomes: rank two, from the start's rank-one outcomes paired up).
struct Search {
    // The problem is copied in, so the channel built from it does not depend on the caller's
    // object outliving the Search.
    ChannelProblem problem;
    HermitianChannel channel;
    // Held on the heap because the objective keeps a reference to channel. Search is therefore
    // only run in place and never copied.
    std::unique_ptr<Objective> objective;

    Search(const ChannelProblem& p, Held held = Held::nothing, int rank = 1)
        : problem(p), channel(p.kraus, p.D, p.C, p.N) {
        // Held parts come from a seed (99) that no test uses as a start, so held blocks differ
        // from the searched start. Twice K outcomes are drawn so that rank_two_outcomes can pair
        // them.
        const Point other = spread_start(p.J, 2 * p.K, p.N, 99);
        StateBlock states = StateBlock::searched(p.J, p.N, rank);
        if (held == Held::states) states = StateBlock::held(other.rho);
        if (held == Held::some_states) {
            // Marks states 0, 2, 4, ...; for J = 5 that is three of the five, and StateBlock
            // treats marked and unmarked states differently.
            std::vector<bool> mask(p.J, false);
            for (int j = 0; j < p.J; j += 2) mask[j] = true;
            states = StateBlock(other.rho, mask, rank);
        }
        OutcomeBlock outcomes = OutcomeBlock::searched(p.K, p.N);
        // Only this case replaces the searched outcome block; every other case leaves outcomes as
        // parameters.
        if (held == Held::outcomes) outcomes = OutcomeBlock::held(rank_two_outcomes(other, p));
        objective = std::make_unique<Objective>(channel, std::move(states), std::move(outcomes));
    }

    // K outcomes a_{2k} a_{2k}^dagger + a_{2k+1} a_{2k+1}^dagger of 2K vectors made complete.
    static ComplexMatrix3D rank_two_outcomes(const Point& other, const ChannelProblem& p) {
        // Round-trips the start's 2K rank-one outcomes through a searched block: parameters gives
        // x, and evaluate, then A_dagger, gives the vectors the objective itself would use. For K
        // = 3, vectors 0 and 1 form outcome 0, 2 and 3 outcome 1, and 4 and 5 outcome 2.
        OutcomeBlock frame = OutcomeBlock::searched(2 * p.K, p.N);
        std::vector<double> x(frame.size());
        EXPECT_TRUE(frame.parameters(other.A_dagger, x.data()));
        Eigen::MatrixXd dual(p.N * p.N, 2 * p.K);
        EXPECT_TRUE(frame.evaluate(x.data(), dual));
        const ComplexMatrix A = frame.A_dagger();
        ComplexMatrix3D outcomes(p.K, ComplexMatrix(p.N, p.N));
        for (int k = 0; k < 2 * p.K; ++k)
            for (int a = 0; a < p.N; ++a)
                for (int b = 0; b < p.N; ++b) outcomes[k / 2][a][b] += A[k][a] * std::conj(A[k][b]);
        return outcomes;
    }

    AscentResult run(const Point& start, const AscentSettings& settings = {}) {
        return ascend(*objective, start, settings);
    }
};

// ---- gradient ----

struct GradientCase {
    const char* name;
    ChannelProblem problem;
    int state_rank;
    Held held = Held::nothing;
};

class ObjectiveGradient : public ::testing::TestWithParam<GradientCase> {};

// The largest difference between the gradient and central differences of the value at x.
double largest_difference(Objective& objective, std::vector<double> x,
                          const std::vector<double>& gradient) {
    // Central differences err by about h^2 = 1e-12 from truncation and by about eps / h ≈ 1e-10
    // from rounding. Both lie well under the 1e-7 tolerance used below.
    const double h = 1e-6;
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double keep = x[i];
        x[i] = keep + h;
        const double up = objective.value(x.data());
        x[i] = keep - h;
        const double down = objective.value(x.data());
        // x[i] is restored before moving on, so each coordinate is perturbed alone and the
        // gradient is compared one partial derivative at a time.
        x[i] = keep;
        worst = std::max(worst, std::abs((up - down) / (2 * h) - gradient[i]));
    }
    return worst;
}

TEST_P(ObjectiveGradient, AgreesWithCentralDifferences) {
    const GradientCase& c = GetParam();
    Search search(c.problem, c.held, c.state_rank);
    Objective& objective = *search.objective;
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(spread_start(c.problem.J, c.problem.K, c.problem.N, 7), x));
    ASSERT_EQ(static_cast<int>(x.size()), objective.size());
    std::vector<double> gradient(x.size());
    const double value = objective.value_and_gradient(x.data(), gradient.data());
    ASSERT_TRUE(std::isfinite(value));
    // Both entry points must compute the same value, so the gradient belongs to the function whose
    // differences are taken.
    EXPECT_DOUBLE_EQ(objective.value(x.data()), value);

    double largest = 0;
    for (double entry : gradient) largest = std::max(largest, std::abs(entry));
    const double worst = largest_difference(objective, x, gradient);
    // A near-zero gradient would make the comparison below meaningless, so the start must have
    // some entry above 1e-3.
    EXPECT_GT(largest, 1e-3) << c.name << ": a spread start should not be a critical point";
    // The tolerance is relative to the largest entry once that exceeds 1, so steep cases are not
    // held to an absolute bound.
    EXPECT_LT(worst, 1e-7 * std::max(1.0, largest))
        << c.name << ": largest difference from the finite differences " << worst
        << ", largest gradient entry " << largest;
}

// Each case's name becomes its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Channels, ObjectiveGradient,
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
                     problem_of(depolarising_kraus(0.2), 3, 32, 32), 1},
        // Held blocks: only the other side has parameters.
        GradientCase{"held_states", problem_of(rotated_damping_kraus(0.3), 2, 3, 5), 1,
                     Held::states},
        GradientCase{"held_rank_two_outcomes", problem_of(rotated_damping_kraus(0.3), 2, 5, 3), 1,
                     Held::outcomes},
        GradientCase{"held_rank_two_outcomes_mixed_states",
                     problem_of(qutrit_damping_kraus(0.5), 1, 4, 2), 0, Held::outcomes},
        GradientCase{"some_states_held", problem_of(rotated_damping_kraus(0.3), 2, 5, 4), 1,
                     Held::some_states},
        GradientCase{"some_states_held_many", problem_of(depolarising_kraus(0.2), 3, 32, 32), 1,
                     Held::some_states}),
    [](const ::testing::TestParamInfo<GradientCase>& info) { return info.param.name; });

// A gradient with the sign of one block flipped, or without the normalisation's term, is
// caught by the comparison above: the same check on a deliberately wrong gradient fails.
TEST(ObjectiveGradient, TheCheckCatchesAWrongGradient) {
    Search search(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    Objective& objective = *search.objective;
    std::vector<double> x;
    ASSERT_TRUE(objective.parameters(spread_start(4, 4, 4, 7), x));
    std::vector<double> gradient(x.size());
    objective.value_and_gradient(x.data(), gradient.data());
    // The states' parameters come first in x, so the first `states` entries of the gradient belong
    // to the state block. Flipping them makes each of those differences about twice the entry's
    // size.
    const int states = objective.state_block().size();
    for (int i = 0; i < states; ++i) gradient[i] = -gradient[i];  // the states' sign flipped
    EXPECT_GT(largest_difference(objective, x, gradient), 1e-3);
}

// ---- the channel and table against MutInf's ----

// MutInf's table and information at the ascent's point, with the point's invariants.
void expect_point_matches_mut_inf(const ComplexMatrix3D& kraus, int C, int J, int K,
                                  const AscentResult& r, const std::string& what) {
    // The same channel as a MutInf, whose own probability table and information serve as the
    // reference for the ascent's point.
    MutInf p = test_problems::problem_of(kraus, C, J, K);
    const int N = p.N;
    Complex traces = 0;
    // The states carry their weights, so it is the sum of all J traces that must be one, not each
    // trace.
    for (int j = 0; j < J; ++j)
        for (int n = 0; n < N; ++n) traces += r.point.rho[j][n][n];
    EXPECT_NEAR(std::abs(traces - Complex(1.0)), 0.0, 1e-12)
        << what << ": traces sum to " << traces;
    double completeness = 0;
    // Rows of A_dagger are the outcome vectors. Summing a_k a_k^dagger over k must give the
    // identity entry by entry, and the largest deviation is kept.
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
    // The information between J inputs and K outcomes cannot exceed log2 of the smaller count; for
    // J = 3 and K = 3 that is about 1.585 bits.
    EXPECT_LE(r.MI, std::log2(std::min(J, K)) + 1e-12) << what;

    // Only the leading N x N block of each state is copied into MutInf's storage.
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = r.point.rho[j][a][b];
    p.calc_prob_table(r.point.A_dagger, p.rho);
    EXPECT_NEAR(p.calc_MI_from_prob_table(p.prob_table), r.MI, 1e-12) << what;
    // The table has one row and one column beyond J and K, which are compared too; only their
    // shared corner (J, K) is skipped.
    for (int j = 0; j <= J; ++j)
        for (int k = 0; k <= K; ++k)
            if (j < J || k < K) {
                EXPECT_NEAR(p.prob_table[j][k], r.prob_table[j][k], 1e-13)
                    << what << ": p(" << j << ", " << k << ")";
            }
}

TEST(Ascent, ReturnedPointIsValidAndAgreesWithMutInfsTable) {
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
        Search search(problem_of(c.kraus, c.C, c.J, c.K));
        AscentSettings settings;
        // Stopping after 15 iterations leaves a point that has not yet reached any symmetric
        // maximum, so agreement with MutInf is tested on generic entries.
        settings.stop.max_iterations = 15;  // a point part-way, where nothing is symmetric
        const AscentResult r = search.run(spread_start(c.J, c.K, search.problem.N, 3), settings);
        ASSERT_NE(r.end, StopReason::invalid_point) << c.name;
        // Every iteration takes at least one evaluation, and the start is evaluated as well, so
        // evaluations must exceed iterations.
        EXPECT_GT(r.evaluations, r.iterations) << c.name;
        expect_point_matches_mut_inf(c.kraus, c.C, c.J, c.K, r, c.name);
    }
}

// ---- known maxima ----

struct KnownMaximum {
    const char* name;
    ComplexMatrix3D kraus;
    int C, J, K;
    double bits;
};

class AscentKnownAnswer : public ::testing::TestWithParam<KnownMaximum> {};

TEST_P(AscentKnownAnswer, ReachesTheMaximumFromTheBestOfAFewStarts) {
    const KnownMaximum& c = GetParam();
    MutInf copy = test_problems::problem_of(c.kraus, c.C, c.J, c.K);
    // The Search is built from the MutInf's conversion, so the classic start and the objective
    // describe the same problem.
    Search search(channel_problem(copy));
    // Five starts: the classic one with seed 1 and spread starts with seeds 1 to 4. The result
    // with the highest MI is kept.
    AscentResult best = search.run(classic_start(copy, 1));
    for (int s = 1; s <= 4; ++s) {
        AscentResult r = search.run(spread_start(c.J, c.K, copy.N, s));
        if (r.MI > best.MI) best = std::move(r);
    }
    EXPECT_EQ(best.end, StopReason::converged) << c.name;
    EXPECT_NEAR(best.MI, c.bits, 1e-8) << c.name;
    expect_point_matches_mut_inf(c.kraus, c.C, c.J, c.K, best, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, AscentKnownAnswer,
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

// ---- starts, stopping, failures ----

TEST(Starts, SpreadStartsAreFixedByTheirSeed) {
    const Point a = spread_start(4, 4, 4, 11), b = spread_start(4, 4, 4, 11);
    const Point c = spread_start(4, 4, 4, 12);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(same_entries(a.rho[j], b.rho[j], 4, 4)) << j;
    EXPECT_TRUE(same_entries(a.A_dagger, b.A_dagger, 4, 4));
    // A different seed must give different outcome vectors.
    EXPECT_FALSE(same_entries(a.A_dagger, c.A_dagger, 4, 4));
}

TEST(Starts, ClassicStartIsTheRunsFirstPoint) {
    // calcMutualInformation draws A-dagger, then the states, from the seeded generator.
    MutInf p = test_problems::problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
    // The start drawn with seed 5 must equal what a freshly seeded MutInf draws, in this order:
    // A-dagger first, then the states.
    const Point start = classic_start(p, 5);
    MutInf q = test_problems::problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
    q.generator.seed(5);
    ComplexMatrix A = MutInf::Init2DMatrix(2, 2), S = MutInf::Init2DMatrix(2, 2);
    q.gen_A_dagger(A, S);
    q.gen_rho(q.rho);
    EXPECT_TRUE(same_entries(start.A_dagger, A, 2, 2));
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(same_entries(start.rho[j], q.rho[j], 2, 2)) << j;
}

TEST(Ascent, TheObserverAndTheStopFlagEndAStartAtItsBestPoint) {
    Search search(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    AscentSettings settings;
    // The observer returns false on iteration 5, which ends the ascent there with asked_to_stop.
    settings.observer = [](int iteration, double) { return iteration < 5; };
    const AscentResult r = search.run(spread_start(4, 4, 4, 1), settings);
    EXPECT_EQ(r.end, StopReason::asked_to_stop);
    EXPECT_EQ(r.iterations, 5);

    // The flag is seen inside the line search: after it is set, not one more evaluation.
    int evaluations_seen = 0;
    AscentSettings flagged;
    // The counter grows on every poll and asks to stop from the fourth poll on. At most one
    // evaluation may follow each poll, which gives the bound of four below.
    flagged.stop.stop = [&evaluations_seen] { return ++evaluations_seen > 3; };
    const AscentResult f = search.run(spread_start(4, 4, 4, 1), flagged);
    EXPECT_EQ(f.end, StopReason::asked_to_stop);
    EXPECT_LE(f.evaluations, 4);
    EXPECT_TRUE(std::isfinite(f.MI));
}

TEST(Ascent, RevivalsLiftALocalMaximumThatSpendsAStateOnACopy) {
    // Two uses of amplitude damping 0.5: spread start 4 ends, without revivals, at a local
    // maximum below the additive 2 x 0.3991 bits.
    Search search(problem_of(amplitude_damping_kraus(0.5), 2, 4, 4));
    // Twice the single-use value from the known-maxima table, which this test takes as the two-use
    // maximum.
    const double global = 2 * 0.3991239633071376;
    const Point start = spread_start(4, 4, 4, 4);
    AscentSettings plain;
    // Revivals and the measurement check are both switched off, so the ascent stops at the local
    // maximum.
    plain.revivals = 0;
    plain.measurement_check = false;
    const AscentResult local = search.run(start, plain);
    ASSERT_EQ(local.end, StopReason::converged);
    ASSERT_LT(local.MI, global - 0.05);

    // The measurement check alone lifts it too: the measurement allows a missing input.
    AscentSettings checked = plain;
    checked.measurement_check = true;
    EXPECT_NEAR(search.run(start, checked).MI, global, 1e-8);

    AscentSettings revivals_only;
    revivals_only.measurement_check = false;
    const AscentResult revived = search.run(start, revivals_only);
    EXPECT_EQ(revived.end, StopReason::converged);
    EXPECT_NEAR(revived.MI, global, 1e-8);
    EXPECT_GT(revived.iterations, local.iterations);
    expect_point_matches_mut_inf(amplitude_damping_kraus(0.5), 2, 4, 4, revived, "revived");

    // A start that already agrees with the best of other starts is not revived.
    AscentSettings agreeing = plain;
    agreeing.revivals = 3;
    // The other starts report exactly this start's local value, so there is nothing to catch up
    // to. The ascent must then end exactly as the plain run did.
    agreeing.best_of_other_starts = [&local] { return local.MI; };
    const AscentResult agreed = search.run(start, agreeing);
    EXPECT_EQ(agreed.iterations, local.iterations);
    EXPECT_EQ(agreed.MI, local.MI);
}

TEST(StopRules, TheStallRuleSumsTheGainsOfItsWindow) {
    struct Case {
        const char* name;
        StopRules::Stall stall;
        std::vector<double> gains;
        int stalls_at;  // the iteration that ends the ascent as stalled; 0: none
    };
    // Stall is {window, threshold}. Window 3 with gains of 1e-4: the sum of the last three is 3e-4
    // < 1e-3, so the ascent stalls at iteration 3. With a first gain of 1, the window sums to
    // 1.0002 until iteration 4. Window 2 with 6e-4 gains sums to 1.2e-3, so it never stalls. A
    // window of 0 is off.
    const std::vector<Case> cases = {
        {"off", {0, 0}, {1e-9, 1e-9, 1e-9, 1e-9}, 0},
        {"not before the window is full", {3, 1e-3}, {1e-4, 1e-4, 1e-4, 1e-4}, 3},
        {"a large gain holds it off while in the window", {3, 1e-3}, {1, 1e-4, 1e-4, 1e-4}, 4},
        {"small gains that add up do not stall", {2, 1e-3}, {6e-4, 6e-4, 6e-4, 6e-4}, 0},
    };
    for (const Case& c : cases) {
        StopRules rules;
        rules.small_gains.gain = 1e-12;  // never converged here
        rules.stall = c.stall;
        StopTracker tracker(rules);
        int ended = 0;
        for (std::size_t i = 0; i < c.gains.size() && !ended; ++i)
            if (tracker.after_iteration(static_cast<int>(i) + 1, c.gains[i]))
                ended = static_cast<int>(i) + 1;
        EXPECT_EQ(ended, c.stalls_at) << c.name;
        if (ended) {
            EXPECT_EQ(tracker.reason(), StopReason::stalled) << c.name;
        }
    }
}

TEST(Ascent, ACrawlingAscentIsCheckedAtOnceAndEndsAtTheSameMaximum) {
    // A random qubit channel used three times: from spread start 4 the ascent crawls for
    // thousands of iterations while states fade out; checked where it stalls, the missing
    // inputs go in at once.
    const ComplexMatrix3D kraus = {{{Complex(-0.3192295631032658, -0.2507401642021697),
                                     Complex(-0.21793065174456602, -0.2800227925255903)},
                                    {Complex(0.1465909416616745, 0.33659278266639503),
                                     Complex(-0.6985666704421755, 0.10210767079507048)}},
                                   {{Complex(-0.32390369181664846, 0.5371766691946495),
                                     Complex(0.5257569511476167, -0.11173334690173338)},
                                    {Complex(-0.17261438333257748, -0.5264695145434399),
                                     Complex(-0.1553931346832565, -0.2502406010460892)}}};
    Search search(problem_of(kraus, 3, 8, 8));
    const Point start = spread_start(8, 8, 8, 104);
    AscentSettings crawling;
    crawling.revivals = 0;
    // A stall window of 0 turns the stall rule off, so this run crawls until it converges. The
    // copy below differs only in its stall rule.
    crawling.stall = {0, 0};
    AscentSettings stalling = crawling;
    stalling.stall = {100, 1e-3};
    const AscentResult slow = search.run(start, crawling);
    const AscentResult fast = search.run(start, stalling);
    for (const AscentResult* r : {&slow, &fast}) {
        EXPECT_EQ(r->end, StopReason::converged);
        // Both runs must have passed the check and met its bound, whether they stopped by
        // converging or by stalling first.
        EXPECT_TRUE(r->checked && r->bound_met);
    }
    EXPECT_NEAR(fast.MI, slow.MI, 1e-9);
    // The stalling run must reach the same value in less than half the crawling run's iterations.
    EXPECT_LT(2 * fast.iterations, slow.iterations);
}

TEST(Starts, ProductStartIsTheSingleUseMaximumTakenTwice) {
    const ChannelProblem p = problem_of(depolarising_kraus(0.2), 2, 4, 4);
    Search search(p);
    AscentSettings no_steps;
    no_steps.stop.max_iterations = 0;
    no_steps.revivals = 0;
    std::vector<double> x;
    // The product start's objective value must already equal the two-use maximum, before any steps
    // are taken.
    ASSERT_TRUE(search.objective->parameters(product_start(p, 1), x));
    EXPECT_NEAR(search.objective->value(x.data()), 2 * (1 - binary_entropy(0.1)), 1e-8);
    const AscentResult r = search.run(product_start(p, 1));
    EXPECT_EQ(r.end, StopReason::converged);
    EXPECT_NEAR(r.MI, 2 * (1 - binary_entropy(0.1)), 1e-8);
}

// An ascent from the end of another (the polish of a start) that takes its first step at the
// scale the first one ended with reaches the same value, in fewer evaluations together than
// with the first step of length 1 along the gradient, which overshoots near a maximum.
TEST(Lbfgs, AnAscentFromAnotherOnesEndStartsAtItsScale) {
    struct Case {
        const char* name;
        ComplexMatrix3D kraus;
        int C, J, K;
    };
    const Case cases[] = {{"amplitude_damping_two_uses", amplitude_damping_kraus(0.5), 2, 4, 4},
                          {"depolarising_two_uses", depolarising_kraus(0.2), 2, 4, 4},
                          {"qutrit_damping", qutrit_damping_kraus(0.5), 1, 3, 3}};
    int with_scale = 0, without = 0;
    for (const Case& c : cases)
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            Search search(problem_of(c.kraus, c.C, c.J, c.K));
            Objective& objective = *search.objective;
            std::vector<double> x;
            ASSERT_TRUE(objective.parameters(spread_start(c.J, c.K, search.problem.N, seed), x));
            StopRules climb, polish;
            // The polish stops only on gains below 1e-15, far finer than the climb's default
            // rules, so both polishes run to the same maximum.
            polish.small_gains.gain = 1e-15;
            const LocalResult first = maximise(objective, x, LbfgsOptions{}, climb, {});
            ASSERT_EQ(first.end, StopReason::converged) << c.name << ", seed " << seed;
            ASSERT_GT(first.scale, 0) << c.name << ", seed " << seed;
            LbfgsOptions scaled;
            // The scaled polish starts its first step at the scale the climb ended with; the other
            // takes a first step of length 1 along the gradient.
            scaled.first_scale = first.scale;
            const LocalResult a = maximise(objective, first.x, scaled, polish, {});
            const LocalResult b = maximise(objective, first.x, LbfgsOptions{}, polish, {});
            EXPECT_NEAR(a.value, b.value, 1e-11) << c.name << ", seed " << seed;
            EXPECT_GE(a.value, first.value) << c.name << ", seed " << seed;
            // The evaluations are totalled over every case and seed, so the comparison is made on
            // the sum rather than on each run.
            with_scale += a.evaluations, without += b.evaluations;
        }
    EXPECT_LT(with_scale, without) << "evaluations of the polishes with and without the scale";
}

TEST(Ascent, InvalidStartsEndWithoutSteps) {
    Search search(problem_of(depolarising_kraus(0.2), 1, 2, 2));
    Point zero_states = spread_start(2, 2, 2, 1);
    // All-zero states, whose traces sum to 0 instead of 1.
    zero_states.rho = MutInf::Init3DMatrix(2, 2, 2);
    Point too_few_outcomes = spread_start(2, 2, 2, 1);
    // Copying outcome vector 0 over vector 1 leaves two equal vectors, which cannot be completed.
    std::copy(too_few_outcomes.A_dagger[0].begin(), too_few_outcomes.A_dagger[0].end(),
              too_few_outcomes.A_dagger[1].begin());  // S is singular
    Point too_small = spread_start(2, 2, 2, 1);
    // Only one state where the problem has J = 2.
    too_small.rho = MutInf::Init3DMatrix(1, 2, 2);
    for (const Point& start : {zero_states, too_few_outcomes, too_small}) {
        const AscentResult r = search.run(start);
        EXPECT_EQ(r.end, StopReason::invalid_point);
        EXPECT_EQ(r.iterations, 0);
    }
}

}  // namespace
