// The Holevo quantity as an objective of the engine (its gradient against finite differences)
// and the Holevo capacity with its two bounds: depolarising channels (log2 d minus the output
// entropy of a pure input) and amplitude damping against a brute-force maximisation over
// two-state ensembles.
#include "optimiser/holevo_capacity.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "optimiser/objective.h"
#include "optimiser/starts.h"
#include "tests/optimiser/problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;

const double pi = std::acos(-1.0);

double binary_entropy(double p) {
    return p <= 0 || p >= 1 ? 0 : -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

TEST(HolevoObjective, GradientIsTheFiniteDifference) {
    for (const int C : {1, 2}) {
        const int N = 1 << C;
        const HermitianChannel channel(amplitude_damping_kraus(0.3), 2, C, N);
        Objective objective = Objective::holevo(channel, StateBlock::searched(3, N, 1));
        std::vector<double> x;
        ASSERT_TRUE(objective.parameters(spread_start(3, N, N, 5), x));
        std::vector<double> g(x.size());
        const double value = objective.value_and_gradient(x.data(), g.data());
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_GT(value, 0.0);
        EXPECT_LE(value, C + 1e-12);
        const double h = 1e-6;
        for (std::size_t i = 0; i < x.size(); ++i) {
            std::vector<double> up = x, down = x;
            up[i] += h, down[i] -= h;
            const double difference =
                (objective.value(up.data()) - objective.value(down.data())) / (2 * h);
            EXPECT_NEAR(g[i], difference, 1e-6) << "C = " << C << ", parameter " << i;
        }
    }
}

// The depolarising qubit channel used C times: chi* = C (1 - h(p/2)), log2 d minus the output
// entropy of a pure input (additive). The bounds meet on every seed.
TEST(HolevoCapacity, OfDepolarisingChannels) {
    for (const int C : {1, 2}) {
        const int N = 1 << C;
        const HermitianChannel channel(depolarising_kraus(0.2), 2, C, N);
        const double known = C * (1 - binary_entropy(0.1));
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            const HolevoCapacity found = holevo_capacity(channel, 0, 1e-6, seed);
            EXPECT_TRUE(found.met) << "C = " << C << ", seed " << seed << ": " << found.bits
                                   << " to " << found.upper_bound;
            EXPECT_NEAR(found.bits, known, 1e-6) << "C = " << C << ", seed " << seed;
            EXPECT_LE(found.bits, known + 1e-9) << "C = " << C << ", seed " << seed;
            EXPECT_GE(found.upper_bound, known - 1e-9) << "C = " << C << ", seed " << seed;
            // The ensemble is one: traces sum to 1.
            double traces = 0;
            for (const ComplexMatrix& rho : found.ensemble)
                for (int n = 0; n < N; ++n) traces += rho[n][n].real();
            EXPECT_NEAR(traces, 1.0, 1e-12);
        }
    }
}

// chi of the ensemble {p: psi(theta1, 0), 1 - p: psi(theta2, phi)} through amplitude damping,
// by the test's own arithmetic.
double two_state_chi(double gamma, double theta1, double theta2, double phi, double p) {
    const auto output = [gamma](double theta, double azimuth) {
        const double a = std::cos(theta / 2) * std::cos(theta / 2), b = 1 - a;
        const std::complex<double> c =
            std::polar(std::cos(theta / 2) * std::sin(theta / 2), -azimuth);
        Eigen::Matrix2cd E;
        E << a + gamma * b, std::sqrt(1 - gamma) * c, std::sqrt(1 - gamma) * std::conj(c),
            (1 - gamma) * b;
        return E;
    };
    const auto entropy = [](const Eigen::Matrix2cd& rho) {
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix2cd> eigen(rho, Eigen::EigenvaluesOnly);
        double S = 0;
        for (int i = 0; i < 2; ++i) {
            const double l = eigen.eigenvalues()(i);
            if (l > 0) S -= l * std::log2(l);
        }
        return S;
    };
    const Eigen::Matrix2cd E1 = output(theta1, 0), E2 = output(theta2, phi);
    return entropy(p * E1 + (1 - p) * E2) - p * entropy(E1) - (1 - p) * entropy(E2);
}

double brute_force_two_state_chi(double gamma) {
    std::array<double, 4> best{}, lower{0, 0, 0, 0}, upper{pi, pi, 2 * pi, 1};
    double best_value = -HUGE_VAL;
    const int steps = 16;
    for (int a = 0; a <= steps; ++a)
        for (int b = 0; b <= steps; ++b)
            for (int c = 0; c < steps; ++c)
                for (int d = 1; d < steps; ++d) {
                    const std::array<double, 4> v{pi * a / steps, pi * b / steps,
                                                  2 * pi * c / steps, double(d) / steps};
                    const double chi = two_state_chi(gamma, v[0], v[1], v[2], v[3]);
                    if (chi > best_value) best_value = chi, best = v;
                }
    // Refinement: each coordinate in turn on a finer line around the best, shrinking.
    std::array<double, 4> span{pi / steps, pi / steps, 2 * pi / steps, 1.0 / steps};
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 4; ++i) {
            const double centre = best[i];
            for (int t = -20; t <= 20; ++t) {
                std::array<double, 4> v = best;
                v[i] = std::clamp(centre + span[i] * t / 20, lower[i], upper[i]);
                const double chi = two_state_chi(gamma, v[0], v[1], v[2], v[3]);
                if (chi > best_value) best_value = chi, best = v;
            }
        }
        for (double& s : span) s *= 0.6;
    }
    return best_value;
}

// Amplitude damping used once: two pure states reach chi* (a qubit channel's optimum needs no
// more), so the brute-force maximum over two-state ensembles is chi*.
TEST(HolevoCapacity, OfAmplitudeDampingIsTheTwoStateMaximum) {
    for (const double gamma : {0.3, 0.5}) {
        const double expected = brute_force_two_state_chi(gamma);
        const HermitianChannel channel(amplitude_damping_kraus(gamma), 2, 1, 2);
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            const HolevoCapacity found = holevo_capacity(channel, 0, 1e-6, seed);
            EXPECT_TRUE(found.met)
                << gamma << ", seed " << seed << ": " << found.bits << " to " << found.upper_bound;
            EXPECT_NEAR(found.bits, expected, 1e-6) << gamma << ", seed " << seed;
            EXPECT_GE(found.upper_bound, expected - 1e-9) << gamma << ", seed " << seed;
        }
    }
}

}  // namespace
