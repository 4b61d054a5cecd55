// The measurement bound's search: structured measurements whose informational power is known
// exactly, in dimensions 2 to 8 on many seeds; a measurement where a few starts stop at a local
// maximum of the bound; a search that may not claim agreement it did not reach.
#include "optimiser/measurement_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/optimiser/structured.h"

namespace {

using namespace structured;

struct StructuredCase {
    const char* name;
    std::function<Measurement()> measurement;
    double bits;  // its informational power through the identity channel
};

// The informational power of a measurement covariant under a group that moves every outcome to
// every other is B at the uniform outcome distribution: the optimal ensemble's outputs are
// uniform, and there B equals the capacity of the measurement. A tensor product of measurements
// has the sum of their powers (a measurement is entanglement breaking: its capacity is
// additive).
const double trine = std::log2(1.5), tetrahedron = std::log2(4.0 / 3), octahedron = 1.0 / 3;

std::vector<StructuredCase> structured_cases() {
    const auto trine_m = [] { return of_vectors(trine_vectors(), 2.0 / 3); };
    const auto tetrahedron_m = [] { return of_vectors(tetrahedron_vectors(), 0.5); };
    const auto octahedron_m = [] { return of_vectors(octahedron_vectors(), 1.0 / 3); };
    const auto hesse_m = [] { return of_vectors(hesse_vectors(), 1.0 / 3); };
    return {
        {"trine", trine_m, trine},
        {"tetrahedron", tetrahedron_m, tetrahedron},
        // Three mutually unbiased bases: H(X) + H(Y) + H(Z) >= 2, met by their eigenvectors.
        {"octahedron", octahedron_m, octahedron},
        {"hesse_sic", hesse_m, std::log2(1.5)},
        {"trine_x_trine", [=] { return product(trine_m(), trine_m()); }, 2 * trine},
        {"tetrahedron_x_tetrahedron", [=] { return product(tetrahedron_m(), tetrahedron_m()); },
         2 * tetrahedron},
        {"octahedron_x_octahedron", [=] { return product(octahedron_m(), octahedron_m()); },
         2 * octahedron},
        {"trine_x_hesse_sic", [=] { return product(trine_m(), hesse_m()); },
         trine + std::log2(1.5)},
        {"hoggar_sic", [] { return of_vectors(hoggar_vectors(), 1.0 / 8); }, std::log2(16.0 / 9)},
        {"tetrahedron_cubed",
         [=] { return product(tetrahedron_m(), product(tetrahedron_m(), tetrahedron_m())); },
         3 * tetrahedron},
    };
}

class StructuredMeasurement : public ::testing::TestWithParam<StructuredCase> {};

TEST_P(StructuredMeasurement, BoundIsItsInformationalPowerOnEverySeed) {
    const StructuredCase& c = GetParam();
    const Measurement m = c.measurement();
    const int N = static_cast<int>(m[0].rows()), K = static_cast<int>(m.size());
    Operator sum = Operator::Zero(N, N);
    for (const Operator& effect : m) sum += effect;
    ASSERT_LT((sum - Operator::Identity(N, N)).norm(), 1e-12) << c.name << ": not a measurement";
    const Eigen::MatrixXd effects = dual_coordinates(m);
    const Eigen::VectorXd uniform = Eigen::VectorXd::Constant(K, 1.0 / K);
    MeasurementDivergence divergence(effects, uniform, N);
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const MeasurementBound found = thorough_measurement_bound(effects, uniform, N, {}, seed);
        EXPECT_TRUE(found.agreed) << c.name << ", seed " << seed << ": " << found.bits;
        EXPECT_NEAR(found.bits, c.bits, 1e-8) << c.name << ", seed " << seed;
        // The input it names attains it.
        const Vector psi = Eigen::Map<const Vector>(found.psi.data(), N);
        EXPECT_NEAR(psi.norm(), 1.0, 1e-12) << c.name;
        EXPECT_NEAR(divergence.value(psi, nullptr), found.bits, 1e-12) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Measurements, StructuredMeasurement,
                         ::testing::ValuesIn(structured_cases()),
                         [](const ::testing::TestParamInfo<StructuredCase>& info) {
                             return info.param.name;
                         });

// The Hoggar SIC at the uniform distribution: a random start ends at one of three values
// (0.694, 0.748 and the maximum log2(16/9) = 0.830075 bits; about one start in seven at the
// maximum), each reached by many starts because the measurement is symmetric. A few starts
// stop below the maximum on some seeds; the thorough search reaches it on every one.
TEST(ThoroughSearch, IsNotFooledWhereAFewStartsAre) {
    const Measurement m = of_vectors(hoggar_vectors(), 1.0 / 8);
    const Eigen::MatrixXd effects = dual_coordinates(m);
    const Eigen::VectorXd uniform = Eigen::VectorXd::Constant(64, 1.0 / 64);
    const double power = std::log2(16.0 / 9);
    int quick_below = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const MeasurementBound quick = measurement_bound(effects, uniform, 8, seed);
        EXPECT_FALSE(quick.agreed) << "a quick search proves nothing";
        EXPECT_LE(quick.bits, power + 1e-9);
        quick_below += quick.bits < power - 1e-3;
        const MeasurementBound thorough = thorough_measurement_bound(effects, uniform, 8, {}, seed);
        EXPECT_TRUE(thorough.agreed) << "seed " << seed;
        EXPECT_NEAR(thorough.bits, power, 1e-8) << "seed " << seed;
    }
    EXPECT_GT(quick_below, 0) << "the case no longer shows what a few starts miss";
}

// Anchors (the states of the point checked) sit at its local maxima and never count toward
// agreement: a search whose independent starts do not reach the anchors' value says it did not
// agree, whatever the anchors found.
TEST(ThoroughSearch, SaysWhenItDidNotAgree) {
    const Measurement m = of_vectors(hoggar_vectors(), 1.0 / 8);
    const Eigen::MatrixXd effects = dual_coordinates(m);
    const Eigen::VectorXd uniform = Eigen::VectorXd::Constant(64, 1.0 / 64);
    MeasurementDivergence divergence(effects, uniform, 8);
    // The maximum, found once, as an anchor.
    const MeasurementBound best = thorough_measurement_bound(effects, uniform, 8, {}, 1);
    const Vector top = Eigen::Map<const Vector>(best.psi.data(), 8);
    int refused = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        PureStateSearch few;
        few.least_starts = few.most_starts = 3;
        few.agreement = bound_resolution / 10;
        few.seed = seed;
        const PureStateMaximum found = maximise_over_pure_states(divergence, 8, {top}, {}, few);
        EXPECT_NEAR(found.bits, best.bits, 1e-9) << "the anchor's value is kept";
        EXPECT_EQ(found.agreed, found.agreeing >= 3) << "seed " << seed;
        EXPECT_LE(found.agreeing, found.independent) << "seed " << seed;
        refused += !found.agreed;
    }
    EXPECT_GT(refused, 15) << "three random starts rarely all reach the maximum";
}

}  // namespace
