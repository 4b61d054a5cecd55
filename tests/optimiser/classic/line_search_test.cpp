#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/mut_inf.h"
#include "optimiser/classic/trial_step.h"
#include "tests/optimiser/problems.h"

using test_problems::amplitude_damping_kraus;
using test_problems::identity_kraus;
using test_problems::problem_of;

namespace {

double largest_difference(const ComplexMatrix& a, const ComplexMatrix& b, int rows, int columns) {
    double worst = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) worst = std::max(worst, std::abs(a[r][c] - b[r][c]));
    return worst;
}

// A random starting point of the run's kind (gen_A_dagger, gen_rho), with MI set to its value
// and the gradient as the direction: amplitude damping, J = 2, K = 3.
struct GenericPoint {
    MutInf p = problem_of(amplitude_damping_kraus(0.5), 1, 2, 3);
    ComplexMatrix A, direction, new_A;
    ComplexMatrix3D new_rho;

    GenericPoint() {
        p.generator.seed(17);
        A = MutInf::Init2DMatrix(p.K, p.N);
        ComplexMatrix S = MutInf::Init2DMatrix(p.N, p.N);
        p.gen_A_dagger(A, S);
        p.gen_rho(p.rho);
        p.calc_prob_table(A, p.rho);
        p.MI = p.calc_MI_from_prob_table(p.prob_table);
        ComplexMatrix3D R = MutInf::Init3DMatrix(p.K, p.N, p.N);
        direction = MutInf::Init2DMatrix(p.K, p.N);
        p.calc_R(R, p.rho);
        p.calc_grad_MI(direction, R, A);
        new_A = MutInf::Init2DMatrix(p.K, p.N);
        new_rho = p.rho;
    }

    // The point as the search holds it, its table and value filled by `step`.
    SearchPoint search_point(TrialStep& step) const {
        SearchPoint point(p);
        point.A_dagger = A;
        point.rho = p.rho;
        step.fill_table_and_MI(point);
        return point;
    }
};

// The identity channel at its optimum: two orthogonal states of weight 1/2 and the matching
// measurement, 1 bit.
void set_identity_optimum(MutInf& p, ComplexMatrix& A) {
    p.rho[0] = {{0.5, 0.0}, {0.0, 0.0}};
    p.rho[1] = {{0.0, 0.0}, {0.0, 0.5}};
    A = {{1.0, 0.0}, {0.0, 1.0}};
    p.calc_prob_table(A, p.rho);
    p.MI = p.calc_MI_from_prob_table(p.prob_table);
}

}  // namespace

TEST(CalcMI, ZeroStepsReturnTheCurrentPoint) {
    GenericPoint g;
    const double value = g.p.calc_MI(0, 0, g.new_A, g.A, g.direction, g.new_rho, g.p.rho);
    EXPECT_NEAR(value, g.p.MI, 1e-15) << "calc_MI(0, 0) against MI";
    EXPECT_LT(largest_difference(g.new_A, g.A, g.p.K, g.p.N), 1e-15);
    for (int j = 0; j < g.p.J; ++j)
        EXPECT_LT(largest_difference(g.new_rho[j], g.p.rho[j], g.p.N, g.p.N), 1e-16)
            << "state " << j;
}

TEST(CalcMI, PreparedEvaluationsGiveExactlyTheSameNumbers) {
    // A line search prepares the current point once and then evaluates many steps, reusing
    // what depends on the current point only (for epsilon 0, the trial states' channel
    // images); every evaluation must equal a fresh calc_MI bit for bit, and fill its trial
    // point whole: A-dagger, states, table and value.
    GenericPoint g;
    MutInf& p = g.p;
    const double steps[][2] = {{0.5, 0.0},  {1.0, 1.0}, {2.0, 0.0},   {3e-4, 0.25},
                               {1001, 0.0}, {0.0, 0.0}, {1001, 1e-13}};
    const MutInf::CompositeChannel channel = p.composite_channel();
    TrialStep step(p, channel);
    const SearchPoint current = g.search_point(step);
    EXPECT_EQ(current.MI, p.MI) << "the point's own value";
    step.prepare(current, g.direction);
    std::vector<SearchPoint> prepared;
    for (const auto& s : steps) {
        SearchPoint trial(p);
        const double value = step.evaluate(s[0], s[1], trial);
        EXPECT_EQ(value, trial.MI) << "alpha " << s[0] << ", epsilon " << s[1];
        prepared.push_back(trial);
    }
    for (std::size_t n = 0; n < prepared.size(); ++n) {
        const double alpha = steps[n][0], epsilon = steps[n][1];
        const double full = p.calc_MI(alpha, epsilon, g.new_A, g.A, g.direction, g.new_rho, p.rho);
        EXPECT_EQ(prepared[n].MI, full) << "alpha " << alpha << ", epsilon " << epsilon;
        EXPECT_EQ(prepared[n].A_dagger, g.new_A) << "alpha " << alpha << ", epsilon " << epsilon;
        EXPECT_EQ(prepared[n].rho, g.new_rho) << "alpha " << alpha << ", epsilon " << epsilon;
        EXPECT_EQ(prepared[n].prob_table, p.prob_table)
            << "alpha " << alpha << ", epsilon " << epsilon;
        // The trial point's table is its own: recomputed from its A-dagger and states.
        p.calc_prob_table(prepared[n].A_dagger, prepared[n].rho);
        EXPECT_EQ(prepared[n].prob_table, p.prob_table)
            << "alpha " << alpha << ", epsilon " << epsilon;
    }
}

TEST(ChooseSteps, LeavesTheChosenTrialPointWholeAndTheCurrentPointUntouched) {
    // The line search returns its choice; the trial point it leaves is the one of that choice,
    // with its own table and value, and the current point is only read.
    GenericPoint g;
    MutInf& p = g.p;
    const MutInf::CompositeChannel channel = p.composite_channel();
    TrialStep step(p, channel);
    const SearchPoint current = g.search_point(step);
    const SearchPoint before = current;
    step.prepare(current, g.direction);
    SearchPoint trial(p);
    const StepChoice choice = choose_steps(step, current, trial, LineSearchSettings(p));
    EXPECT_GT(choice.MI, current.MI) << "alpha " << choice.alpha << ", epsilon " << choice.epsilon;
    EXPECT_EQ(trial.MI, choice.MI);
    EXPECT_EQ(current.A_dagger, before.A_dagger);
    EXPECT_EQ(current.rho, before.rho);
    EXPECT_EQ(current.prob_table, before.prob_table);
    SearchPoint again(p);
    EXPECT_EQ(step.evaluate(choice.alpha, choice.epsilon, again), choice.MI);
    EXPECT_EQ(again.A_dagger, trial.A_dagger);
    EXPECT_EQ(again.rho, trial.rho);
    EXPECT_EQ(again.prob_table, trial.prob_table);
    // The member face reports the same choice.
    p.find_alpha_and_epsilon(g.new_A, g.A, g.direction, g.new_rho, p.rho);
    EXPECT_EQ(p.alpha, choice.alpha);
    EXPECT_EQ(p.epsilon, choice.epsilon);
    EXPECT_EQ(p.new_MI, choice.MI);
}

TEST(CalcNewADagger, TrialPOVMIsComplete) {
    GenericPoint g;
    g.p.calc_new_A_dagger(0.7, g.new_A, g.A, g.direction);
    ComplexMatrix sum = MutInf::Init2DMatrix(g.p.N, g.p.N);
    for (int k = 0; k < g.p.K; ++k) g.p.outer_product_add(sum, g.new_A[k], g.new_A[k]);
    const ComplexMatrix identity{{1.0, 0.0}, {0.0, 1.0}};
    EXPECT_LT(largest_difference(sum, identity, 2, 2), 1e-15) << "sum of trial outcomes";
}

TEST(CalcNewRho, ZeroEpsilonOnlyRescalesByTheTraceSum) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    const Complex i(0, 1);
    // Traces sum to 2.
    p.rho[0] = {{0.5, 0.25 * i}, {-0.25 * i, 0.5}};
    p.rho[1] = {{0.75, 0.0}, {0.0, 0.25}};
    ComplexMatrix3D T{{{0.3, 0.1}, {0.1, 0.2}}, {{1.0, 0.0}, {0.0, 2.0}}};
    ComplexMatrix3D new_rho = MutInf::Init3DMatrix(2, 2, 2);
    p.calc_new_rho(0, 0.5, new_rho, p.rho, T);
    for (int j = 0; j < 2; ++j)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                EXPECT_LT(std::abs(new_rho[j][r][c] - 0.5 * p.rho[j][r][c]), 1e-16)
                    << "new_rho[" << j << "][" << r << "][" << c << "] = " << new_rho[j][r][c];
    EXPECT_EQ(T[1][0][0], Complex(0.5)) << "T is shifted by -current_MI on the diagonal";
    EXPECT_EQ(T[1][1][1], Complex(1.5));
    EXPECT_EQ(T[0][0][1], Complex(0.1)) << "off the diagonal T is unchanged";
}

TEST(CalcNewRho, StepIsQDaggerRhoQOverTheTraceSum) {
    MutInf p = problem_of(identity_kraus(), 1, 1, 2);
    p.rho[0] = {{0.5, 0.0}, {0.0, 0.5}};
    ComplexMatrix3D T{{{2.0, 0.0}, {0.0, 0.0}}};
    ComplexMatrix3D new_rho = MutInf::Init3DMatrix(1, 2, 2);
    // Q = 0.5 (T - 1 I) + I = diag(1.5, 0.5): Q rho Q = diag(1.125, 0.125), trace 1.25.
    p.calc_new_rho(0.5, 1.0, new_rho, p.rho, T);
    EXPECT_NEAR(new_rho[0][0][0].real(), 0.9, 1e-15) << new_rho[0][0][0];
    EXPECT_NEAR(new_rho[0][1][1].real(), 0.1, 1e-15) << new_rho[0][1][1];
}

TEST(FindAlphaAndEpsilon, NoImprovingStepContractsBothStepsBelowTheFloor) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    ComplexMatrix A;
    set_identity_optimum(p, A);
    ComplexMatrix new_A = A, direction = MutInf::Init2DMatrix(2, 2);
    ComplexMatrix3D new_rho = p.rho;
    p.find_alpha_and_epsilon(new_A, A, direction, new_rho, p.rho);
    // Halving from 1 stops at 2^-44, the first value below 1e-13; the refinement stays within
    // 2 times that.
    EXPECT_GT(p.alpha, 0.0);
    EXPECT_LT(p.alpha, std::ldexp(1.0, -43)) << "alpha";
    EXPECT_GT(p.epsilon, 0.0);
    EXPECT_LT(p.epsilon, std::ldexp(1.0, -43)) << "epsilon";
    EXPECT_EQ(p.new_MI, p.MI) << "every trial point is the current point";
}

TEST(FindAlphaAndEpsilon, RisingValueExpandsAlphaToItsCap) {
    // Identity channel, optimal states, measured in a basis rotated by 45 degrees (0 bits). The
    // rows of R(45) + alpha I form a scaled rotation by an angle that shrinks towards 0 as alpha
    // grows, so the information rises with alpha all the way.
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    ComplexMatrix A;
    set_identity_optimum(p, A);
    const double h = 1 / std::sqrt(2.0);
    A = {{h, -h}, {h, h}};
    p.calc_prob_table(A, p.rho);
    p.MI = p.calc_MI_from_prob_table(p.prob_table);
    ComplexMatrix new_A = A, direction{{1.0, 0.0}, {0.0, 1.0}};
    ComplexMatrix3D new_rho = p.rho;
    p.find_alpha_and_epsilon(new_A, A, direction, new_rho, p.rho);
    // Expansion stops at 1001; the refinement, always moving up, ends just below 2 x 1001.
    EXPECT_GT(p.alpha, 2001.0) << "alpha";
    EXPECT_LT(p.alpha, 2002.0) << "alpha";
}

TEST(FindAlphaAndEpsilon, ChosenStepsImproveAGenericPoint) {
    GenericPoint g;
    MutInf& p = g.p;
    p.find_alpha_and_epsilon(g.new_A, g.A, g.direction, g.new_rho, p.rho);
    const double value = p.calc_MI(p.alpha, p.epsilon, g.new_A, g.A, g.direction, g.new_rho, p.rho);
    EXPECT_GT(value, p.MI) << "alpha " << p.alpha << ", epsilon " << p.epsilon;
    EXPECT_GT(p.alpha, 0.0);
    EXPECT_GT(p.epsilon, 0.0);
}
