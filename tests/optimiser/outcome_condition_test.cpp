// Holevo's condition on the measurement of held states: it fires where the measurement has too
// few outcomes (the trine with two) and not at the optimum (the trine with three).
#include "optimiser/outcome_condition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/hermitian_channel.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"
#include "tests/optimiser/structured.h"

namespace {

using namespace structured;

// The trine states, equal priors.
ComplexMatrix3D trine_states() {
    std::vector<Operator> states;
    for (const Vector& v : trine_vectors()) states.push_back(v * v.adjoint() / 3.0);
    return containers(states);
}

RunSummary held_trine_run(int K, int seed) {
    MutInf p = test_problems::problem_of(test_problems::identity_kraus(), 1, 3, K);
    HeldMatrices held;
    held.states = trine_states();
    RunOptions options;
    options.seed = seed;
    options.write_report = false;
    return run_search(p, options, held);
}

TEST(OutcomeCondition, FiresOnTheTrineWithTwoOutcomes) {
    for (const int seed : {1, 2, 3}) {
        const RunSummary s = held_trine_run(2, seed);
        ASSERT_TRUE(s.has_result()) << s.message;
        EXPECT_NEAR(s.mutual_information, 0.4591479, 1e-6) << "seed " << seed;
        EXPECT_EQ(s.check.rfind("not verified: another outcome would add ", 0), 0u)
            << "seed " << seed << ": " << s.check;
        EXPECT_NE(s.check.find("; up to N^2 = 4 outcomes may be needed"), std::string::npos)
            << s.check;
    }
}

TEST(OutcomeCondition, HoldsOnTheTrineWithThreeOutcomes) {
    for (const int seed : {1, 2, 3}) {
        const RunSummary s = held_trine_run(3, seed);
        ASSERT_TRUE(s.has_result()) << s.message;
        EXPECT_NEAR(s.mutual_information, std::log2(1.5), 1e-6) << "seed " << seed;
        EXPECT_EQ(s.check.find("another outcome"), std::string::npos)
            << "seed " << seed << ": " << s.check;
        EXPECT_EQ(s.check.rfind("the states are held: no measurement gets more from them", 0), 0u)
            << s.check;
    }
}

// The function itself: at the anti-trine measurement (the optimum) no outcome gains; at the
// basis measurement of the trine, one does.
TEST(OutcomeCondition, IsZeroAtTheOptimumAndAWitnessElsewhere) {
    const ComplexMatrix3D states = trine_states();
    Eigen::MatrixXd outputs(4, 3);
    for (int j = 0; j < 3; ++j) to_coordinates(states[j], 2, false, outputs.col(j).data());
    // Anti-trine: (2/3) of the states orthogonal to the trine's.
    std::vector<Vector> anti;
    for (const Vector& v : trine_vectors()) {
        Vector w(2);
        w << -std::conj(v(1)), std::conj(v(0));
        anti.push_back(w);
    }
    const Eigen::MatrixXd anti_trine = dual_coordinates(of_vectors(anti, 2.0 / 3));
    const MissingOutcome none = missing_outcome(outputs, anti_trine, 2, 1);
    EXPECT_LT(none.bits, 1e-9);
    Vector zero(2), one(2);
    zero << 1, 0;
    one << 0, 1;
    const Eigen::MatrixXd basis = dual_coordinates(of_vectors({zero, one}, 1.0));
    const MissingOutcome some = missing_outcome(outputs, basis, 2, 1);
    EXPECT_GT(some.bits, 0.01);
    EXPECT_NEAR(some.phi.norm(), 1.0, 1e-12);
}

}  // namespace
