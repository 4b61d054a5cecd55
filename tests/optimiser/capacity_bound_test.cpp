// The capacity bound U(sigma) = max over pure inputs of D(E(psi) || sigma): against a brute-force
// maximisation over the Bloch sphere, proven known answers of whole runs on several seeds, and a
// channel whose optimum it does not prove (amplitude damping), where it bounds from above.
#include "optimiser/capacity_bound.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "optimiser/ascent.h"
#include "optimiser/result_check.h"
#include "optimiser/search.h"
#include "optimiser/starts.h"
#include "tests/optimiser/problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;

const double pi = std::acos(-1.0);

double binary_entropy(double p) {
    return p <= 0 || p >= 1 ? 0 : -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// Dephasing: rho -> (1 - p) rho + p Z rho Z.
ComplexMatrix3D dephasing_kraus(double p) {
    return {{{std::sqrt(1 - p), 0.0}, {0.0, std::sqrt(1 - p)}},
            {{std::sqrt(p), 0.0}, {0.0, -std::sqrt(p)}}};
}

ComplexMatrix3D pauli_kraus(double px, double py, double pz) {
    const Complex i(0, 1);
    const double p0 = 1 - px - py - pz;
    return {{{std::sqrt(p0), 0.0}, {0.0, std::sqrt(p0)}},
            {{0.0, std::sqrt(px)}, {std::sqrt(px), 0.0}},
            {{0.0, -i * std::sqrt(py)}, {i * std::sqrt(py), 0.0}},
            {{std::sqrt(pz), 0.0}, {0.0, -std::sqrt(pz)}}};
}

// D(E(psi) || sigma) for the qubit input of Bloch angles (theta, phi), by the test's own
// arithmetic: E(psi) = sum_m K_m psi psi^dagger K_m^dagger, logarithms by eigen decompositions.
double divergence_at(const ComplexMatrix3D& kraus, const Eigen::Matrix2cd& log_sigma, double theta,
                     double phi) {
    Eigen::Vector2cd psi(std::cos(theta / 2), std::polar(std::sin(theta / 2), phi));
    Eigen::Matrix2cd output = Eigen::Matrix2cd::Zero();
    for (const ComplexMatrix& K : kraus) {
        Eigen::Matrix2cd k;
        k << K[0][0], K[0][1], K[1][0], K[1][1];
        output += k * psi * psi.adjoint() * k.adjoint();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2cd> eigen(output);
    double value = -(output * log_sigma).trace().real();
    for (int i = 0; i < 2; ++i) {
        const double l = eigen.eigenvalues()(i);
        if (l > 1e-300) value += l * std::log2(l);
    }
    return value;
}

// The largest of divergence_at over a grid of the sphere, each of its ten best points refined by
// finer grids around it (the maximum may be sharp, near a pole).
double brute_force_U(const ComplexMatrix3D& kraus, const Eigen::Matrix2cd& sigma) {
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2cd> eigen(sigma);
    const Eigen::Vector2d logs = eigen.eigenvalues().array().log() / std::log(2.0);
    const Eigen::Matrix2cd log_sigma =
        eigen.eigenvectors() * logs.asDiagonal() * eigen.eigenvectors().adjoint();
    std::vector<std::tuple<double, double, double>> grid;  // value, theta, phi
    for (int a = 0; a <= 60; ++a)
        for (int b = 0; b < 60; ++b) {
            const double theta = pi * a / 60, phi = 2 * pi * b / 60;
            grid.emplace_back(divergence_at(kraus, log_sigma, theta, phi), theta, phi);
        }
    std::sort(grid.rbegin(), grid.rend());
    double best = -HUGE_VAL;
    for (std::size_t s = 0; s < 10; ++s) {
        auto [value, theta0, phi0] = grid[s];
        double span = pi / 30;
        for (int round = 0; round < 8; ++round, span /= 6) {
            const double t0 = theta0, p0 = phi0;
            for (int a = -12; a <= 12; ++a)
                for (int b = -12; b <= 12; ++b) {
                    const double theta = t0 + span * a / 12, phi = p0 + span * b / 12;
                    const double v = divergence_at(kraus, log_sigma, theta, phi);
                    if (v > value) value = v, theta0 = theta, phi0 = phi;
                }
        }
        best = std::max(best, value);
    }
    return best;
}

struct BruteCase {
    const char* name;
    ComplexMatrix3D kraus;
};

class CapacityBoundBruteForce : public ::testing::TestWithParam<BruteCase> {};

// sigma: the average output of random ensembles of three states, and the maximally mixed state.
TEST_P(CapacityBoundBruteForce, IsTheMaximumOverPureStates) {
    const BruteCase& c = GetParam();
    const HermitianChannel channel(c.kraus, 2, 1, 2);
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        Objective objective(channel, StateBlock::searched(3, 2, 1), OutcomeBlock::searched(2, 2));
        std::vector<double> x;
        ASSERT_TRUE(objective.parameters(spread_start(3, 2, 2, seed), x));
        const Eigen::MatrixXd& images = objective.images(x.data());
        Eigen::MatrixXcd sigma = Eigen::MatrixXcd::Zero(2, 2), output;
        for (Eigen::Index j = 0; j < images.cols(); ++j) {
            matrix_of_coordinates(images.col(j).data(), 2, false, output);
            sigma += output;
        }
        if (seed == 6) sigma = Eigen::MatrixXcd::Identity(2, 2) / 2.0;
        const double expected = brute_force_U(c.kraus, sigma);
        const CapacityBound found = capacity_bound(channel, sigma, {}, seed);
        EXPECT_TRUE(found.agreed) << c.name << ", seed " << seed;
        EXPECT_NEAR(found.bits, expected, 1e-7) << c.name << ", seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, CapacityBoundBruteForce,
    ::testing::Values(BruteCase{"amplitude_damping", amplitude_damping_kraus(0.4)},
                      BruteCase{"pauli", pauli_kraus(0.1, 0.15, 0.05)},
                      BruteCase{"dephasing", dephasing_kraus(0.2)},
                      BruteCase{"identity", identity_kraus()}),
    [](const ::testing::TestParamInfo<BruteCase>& info) { return info.param.name; });

struct ProvenCase {
    const char* name;
    ComplexMatrix3D kraus;
    int C;
    double bits;
};

class ProvenKnownAnswer : public ::testing::TestWithParam<ProvenCase> {};

// Where the capacity bound at the result's average output meets the value, the run is proven
// globally optimal, and says so.
TEST_P(ProvenKnownAnswer, IsProvenOnEverySeed) {
    const ProvenCase& c = GetParam();
    const int N = 1 << c.C;
    for (const int seed : {1, 2, 3}) {
        MutInf p = test_problems::problem_of(c.kraus, c.C, N, N);
        RunOptions options;
        options.seed = seed;
        options.write_report = false;
        const RunSummary s = run_search(p, options);
        ASSERT_TRUE(s.has_result()) << c.name << ", seed " << seed << ": " << s.message;
        EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << c.name << ", seed " << seed;
        EXPECT_EQ(s.check.rfind("proven optimal: no states and measurement do better "
                                "(capacity bound ",
                                0),
                  0u)
            << c.name << ", seed " << seed << ": " << s.check;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ProvenKnownAnswer,
    ::testing::Values(ProvenCase{"identity_2", identity_kraus(), 1, 1.0},
                      ProvenCase{"identity_4", identity_kraus(), 2, 2.0},
                      ProvenCase{"identity_8", identity_kraus(), 3, 3.0},
                      ProvenCase{"depolarising_one_use", depolarising_kraus(0.2), 1,
                                 1 - binary_entropy(0.1)},
                      ProvenCase{"depolarising_two_uses", depolarising_kraus(0.2), 2,
                                 2 * (1 - binary_entropy(0.1))},
                      ProvenCase{"dephasing_one_use", dephasing_kraus(0.3), 1, 1.0},
                      ProvenCase{"dephasing_two_uses", dephasing_kraus(0.3), 2, 2.0}),
    [](const ::testing::TestParamInfo<ProvenCase>& info) { return info.param.name; });

// Amplitude damping 0.5 used once: the optimum 0.3991240 bits (two states, two outcomes) is not
// proven; the capacity bound at its average output, 0.4957 bits, lies above the value and above
// the ensemble's Holevo quantity, and the sentence gives the range.
TEST(CapacityBound, BoundsAmplitudeDampingFromAbove) {
    const HermitianChannel channel(amplitude_damping_kraus(0.5), 2, 1, 2);
    for (const int seed : {1, 2, 3, 4}) {
        Objective objective(channel, StateBlock::searched(2, 2, 1), OutcomeBlock::searched(2, 2));
        AscentSettings settings;
        settings.stop.small_gains.gain = 1e-15;
        const AscentResult optimum = ascend(objective, spread_start(2, 2, 2, seed), settings);
        ASSERT_NEAR(optimum.MI, 0.3991239633071376, 1e-9) << "seed " << seed;
        const ResultCheck check = check_result(objective, optimum.point, optimum.MI, 1e-6);
        ASSERT_TRUE(check.capacity_bound.has_value());
        EXPECT_TRUE(check.capacity_bound_agreed) << check.sentence;
        EXPECT_FALSE(check.proven) << check.sentence;
        EXPECT_NEAR(*check.capacity_bound, 0.4957044, 2e-7) << check.sentence;
        EXPECT_GT(*check.capacity_bound, check.holevo_chi + 0.01) << check.sentence;
        EXPECT_GT(check.holevo_chi, optimum.MI) << check.sentence;
        EXPECT_NE(check.sentence.find("the optimum lies between 0.3991240 and 0.495704"),
                  std::string::npos)
            << check.sentence;
    }
}

}  // namespace
