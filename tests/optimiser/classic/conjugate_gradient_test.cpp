#include <gtest/gtest.h>

#include "model/mut_inf.h"

namespace {

// K = 2, N = 2 buffers.
const ComplexMatrix gradient{{Complex(1, 0.5), Complex(-0.5, 0)},
                             {Complex(0, 0.25), Complex(2, 0)}};
const ComplexMatrix zero = MutInf::Init2DMatrix(2, 2);

ComplexMatrix scaled(const ComplexMatrix& m, double s) {
    ComplexMatrix result = m;
    for (auto& row : result)
        for (Complex& z : row) z *= s;
    return result;
}

ComplexMatrix unit_entry() {
    ComplexMatrix m = zero;
    m[0][0] = 1;
    return m;
}

double squared_norm(const ComplexMatrix& m) {
    double sum = 0;
    for (const auto& row : m)
        for (const Complex& z : row) sum += std::norm(z);
    return sum;
}

// One call of the rule on copies of the buffers; the outputs and the counter are kept.
struct Call {
    ComplexMatrix G, G_old, Dir, D_old;
    int counter;
};

Call call_rule(ComplexMatrix G, ComplexMatrix G_old, ComplexMatrix D_old, int counter) {
    static const MutInf p(2, 2, 2, 2, 1, 1);  // the rule reads K and N only
    Call c{G, G_old, D_old, D_old, counter};
    p.calc_delta_A_dagger_CG(c.counter, c.G, c.G_old, c.Dir, c.D_old);
    EXPECT_EQ(c.D_old, c.Dir) << "D_old is a copy of the new direction";
    return c;
}

}  // namespace

TEST(CalcBeta, PolakRibiereForTheRealInnerProduct) {
    MutInf p(2, 2, 2, 2, 1, 1);
    // (|G|^2 - Re<G, G/2>) / |G/2|^2 = 2.
    EXPECT_DOUBLE_EQ(p.calc_beta(gradient, scaled(gradient, 0.5)), 2.0);
    // The run's first call: G_old is a unit entry at [0][0].
    EXPECT_DOUBLE_EQ(p.calc_beta(gradient, unit_entry()), squared_norm(gradient) - 1.0);
}

TEST(ConjugateGradient, FirstCallOfARunTakesTheGradient) {
    const Call c = call_rule(gradient, unit_entry(), zero, 0);
    EXPECT_EQ(c.Dir, gradient) << "G + beta * 0 is the gradient";
    EXPECT_EQ(c.counter, 1);
    EXPECT_EQ(c.G_old, gradient) << "after a kept conjugate step G_old is this call's gradient";
}

TEST(ConjugateGradient, KeptConjugateStepAddsBetaTimesThePreviousDirection) {
    const ComplexMatrix previous{{Complex(0.5, 0), Complex(0, 0)},
                                 {Complex(0, 0), Complex(0.5, 0)}};
    const Call c = call_rule(gradient, scaled(gradient, 0.5), previous, 3);
    for (int k = 0; k < 2; ++k)
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(c.Dir[k][n], gradient[k][n] + 2.0 * previous[k][n])
                << "[" << k << "][" << n << "]";
    EXPECT_EQ(c.counter, 4);
    EXPECT_EQ(c.G_old, gradient);
}

TEST(ConjugateGradient, RestartsToTheGradient) {
    struct Case {
        const char* name;
        ComplexMatrix G_old, D_old;
        int counter;
        ComplexMatrix expected_G_old;  // what the next beta is computed from
    };
    const ComplexMatrix previous = scaled(unit_entry(), 0.25);
    const Case cases[] = {
        // G = G_old: beta = 0.
        {"beta_zero", gradient, previous, 5, previous},
        // 2 K N = 8 conjugate steps in a row: restart even though beta = 2 > 0.
        {"counter_at_cap", scaled(gradient, 0.5), previous, 8, previous},
        // G + 2 * (-G) = -G is not an ascent direction: G_old keeps the rejected combination.
        {"not_ascent", scaled(gradient, 0.5), scaled(gradient, -1), 2, scaled(gradient, -1)},
    };
    for (const Case& c : cases) {
        const Call result = call_rule(gradient, c.G_old, c.D_old, c.counter);
        EXPECT_EQ(result.Dir, gradient) << c.name << ": the direction is the gradient";
        EXPECT_EQ(result.counter, 0) << c.name;
        EXPECT_EQ(result.G_old, c.expected_G_old) << c.name;
    }
}

TEST(ConjugateGradient, CounterBelowTheCapStillConjugates) {
    const Call c = call_rule(gradient, scaled(gradient, 0.5), scaled(unit_entry(), 0.25), 7);
    EXPECT_EQ(c.counter, 8) << "the call made with counter 7 keeps its conjugate step";
    EXPECT_NE(c.Dir, gradient);
}
