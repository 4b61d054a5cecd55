// The capacity bound U(sigma) = max over pure inputs of D(E(psi) || sigma): against a brute-force
// maximisation over the Bloch sphere, proven known answers of whole runs on several seeds, and a
// channel whose optimum it does not prove (amplitude damping), where it bounds from above.
#include "optimiser/capacity_bound.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "optimiser/ascent.h"
#include "optimiser/result_check.h"
#include "optimiser/search.h"
#include "optimiser/search_request.h"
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

// The identity on dimension d.
ComplexMatrix3D identity_of(int d) {
    ComplexMatrix3D kraus(1, ComplexMatrix(d, std::vector<Complex>(d, 0.0)));
    for (int n = 0; n < d; ++n) kraus[0][n][n] = 1;
    return kraus;
}

// A unitary drawn from the seed: the Q of a Gaussian matrix.
Eigen::MatrixXcd random_unitary(int d, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> gaussian;
    Eigen::MatrixXcd g(d, d);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c) g(r, c) = Complex(gaussian(engine), gaussian(engine));
    return Eigen::HouseholderQR<Eigen::MatrixXcd>(g).householderQ();
}

// The classical channel W (W[x][y] = W(y|x)) read in one random basis {u_x} and written in
// another {v_y}: Kraus operators sqrt(W(y|x)) |v_y><u_x|. It is entanglement breaking: used C
// times, its accessible information is C times the classical capacity of W.
ComplexMatrix3D classical_in_random_bases(const std::vector<std::vector<double>>& W,
                                          unsigned seed) {
    const int d = static_cast<int>(W.size());
    const Eigen::MatrixXcd u = random_unitary(d, seed), v = random_unitary(d, seed + 1000);
    ComplexMatrix3D kraus;
    for (int x = 0; x < d; ++x)
        for (int y = 0; y < d; ++y) {
            if (W[x][y] <= 0) continue;
            ComplexMatrix K(d, std::vector<Complex>(d, 0.0));
            for (int r = 0; r < d; ++r)
                for (int c = 0; c < d; ++c)
                    K[r][c] = std::sqrt(W[x][y]) * v(r, y) * std::conj(u(c, x));
            kraus.push_back(K);
        }
    return kraus;
}

// The classical capacity of W (bits) by Blahut-Arimoto: p(x) <- p(x) 2^{D(W(.|x) || q)}
// normalised, q the output distribution of p.
double classical_capacity(const std::vector<std::vector<double>>& W) {
    const std::size_t d = W.size(), outputs = W[0].size();
    std::vector<double> p(d, 1.0 / d), divergence(d);
    double capacity = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::vector<double> q(outputs, 0.0);
        for (std::size_t x = 0; x < d; ++x)
            for (std::size_t y = 0; y < outputs; ++y) q[y] += p[x] * W[x][y];
        double total = 0, lower = 0, upper = 0;
        for (std::size_t x = 0; x < d; ++x) {
            divergence[x] = 0;
            for (std::size_t y = 0; y < outputs; ++y)
                if (W[x][y] > 0) divergence[x] += W[x][y] * std::log2(W[x][y] / q[y]);
            lower += p[x] * divergence[x];
            upper = std::max(upper, divergence[x]);
            total += p[x] * std::exp2(divergence[x]);
        }
        capacity = lower;
        // The largest divergence bounds the capacity from above: done once they meet.
        if (upper - lower < 1e-13) break;
        for (std::size_t x = 0; x < d; ++x) p[x] *= std::exp2(divergence[x]) / total;
    }
    return capacity;
}

const std::vector<std::vector<double>> ternary_W = {
    {0.7, 0.2, 0.1}, {0.1, 0.8, 0.1}, {0.25, 0.25, 0.5}};
const std::vector<std::vector<double>> quaternary_W = {
    {0.6, 0.2, 0.1, 0.1}, {0.05, 0.8, 0.1, 0.05}, {0.2, 0.1, 0.6, 0.1}, {0.1, 0.1, 0.1, 0.7}};
const std::vector<std::vector<double>> binary_W = {{0.9, 0.1}, {0.25, 0.75}};

struct ProvenCase {
    const char* name;
    ComplexMatrix3D kraus;
    int C;
    double bits;
};

SearchResult default_search(const ComplexMatrix3D& kraus, int C, int seed, int threads = 0) {
    SearchRequest request = request_for(kraus, C);
    request.seed = seed;
    request.threads = threads;
    const Prepared prepared = prepare(request);
    EXPECT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    return prepared.ok() ? search(*prepared.search) : SearchResult{};
}

class ProvenKnownAnswer : public ::testing::TestWithParam<ProvenCase> {};

// Where the capacity bound at the result's average output meets the value, the run is proven
// globally optimal, says so, and ends at the first start so proven: no start after it ran.
TEST_P(ProvenKnownAnswer, IsProvenOnEverySeedAndEndsAtItsFirstProvenStart) {
    const ProvenCase& c = GetParam();
#ifdef TARNEL_SANITIZED
    for (const int seed : {1}) {
#else
    for (const int seed : {1, 2, 3, 11}) {
#endif
        const SearchResult r = default_search(c.kraus, c.C, seed);
        ASSERT_TRUE(r.has_result()) << c.name << ", seed " << seed << ": " << r.message;
        EXPECT_NEAR(r.mutual_information, c.bits, 1e-6) << c.name << ", seed " << seed;
        EXPECT_TRUE(r.proven) << c.name << ", seed " << seed << ": " << r.check;
        EXPECT_EQ(r.check.rfind("proven optimal: no states and measurement do better "
                                "(capacity bound ",
                                0),
                  0u)
            << c.name << ", seed " << seed << ": " << r.check;
        EXPECT_NEAR(r.capacity_bound, c.bits, 2e-6) << c.name << ", seed " << seed;
        EXPECT_GE(r.capacity_bound, r.mutual_information - 1e-9) << c.name << ", seed " << seed;
        EXPECT_LE(r.measurement_bound, r.capacity_bound + 1e-9) << c.name << ", seed " << seed;
        EXPECT_EQ(r.proven_start, r.starts)
            << c.name << ", seed " << seed << ": the run went on after a proven start";
        EXPECT_EQ(r.start_values.size(), static_cast<std::size_t>(r.starts));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ProvenKnownAnswer,
    ::testing::Values(
        ProvenCase{"identity_2", identity_kraus(), 1, 1.0},
        ProvenCase{"identity_4", identity_kraus(), 2, 2.0},
        ProvenCase{"identity_8", identity_kraus(), 3, 3.0},
        ProvenCase{"identity_D8", identity_of(8), 1, 3.0},
        ProvenCase{"identity_D16", identity_of(16), 1, 4.0},
        ProvenCase{"depolarising_one_use", depolarising_kraus(0.2), 1, 1 - binary_entropy(0.1)},
        ProvenCase{"depolarising_two_uses", depolarising_kraus(0.2), 2,
                   2 * (1 - binary_entropy(0.1))},
        ProvenCase{"depolarising_three_uses", depolarising_kraus(0.2), 3,
                   3 * (1 - binary_entropy(0.1))},
        // Pauli (0.1, 0.15, 0.05): the Bloch vector shrinks by 0.6, 0.7, 0.5 along x, y, z; the
        // states along y carry 1 - h(0.15) bits a use.
        ProvenCase{"pauli_one_use", pauli_kraus(0.1, 0.15, 0.05), 1, 1 - binary_entropy(0.15)},
        ProvenCase{"pauli_two_uses", pauli_kraus(0.1, 0.15, 0.05), 2,
                   2 * (1 - binary_entropy(0.15))},
        ProvenCase{"pauli_three_uses", pauli_kraus(0.1, 0.15, 0.05), 3,
                   3 * (1 - binary_entropy(0.15))},
        ProvenCase{"dephasing_one_use", dephasing_kraus(0.3), 1, 1.0},
        ProvenCase{"dephasing_two_uses", dephasing_kraus(0.3), 2, 2.0},
        ProvenCase{"classical_binary_two_uses", classical_in_random_bases(binary_W, 5), 2,
                   2 * classical_capacity(binary_W)},
        // Four uses: a proof on a local maximum (climbs agreeing at inputs the ensemble uses,
        // all of the same divergence) once said 1.36953 bits here.
        ProvenCase{"classical_binary_four_uses", classical_in_random_bases(binary_W, 5), 4,
                   4 * classical_capacity(binary_W)},
        ProvenCase{"classical_ternary_one_use", classical_in_random_bases(ternary_W, 7), 1,
                   classical_capacity(ternary_W)},
        ProvenCase{"classical_quaternary_one_use", classical_in_random_bases(quaternary_W, 9), 1,
                   classical_capacity(quaternary_W)}),
    [](const ::testing::TestParamInfo<ProvenCase>& info) { return info.param.name; });

// With more than one use the product start runs first: where the optimum is the single-use one
// taken C times over, that start is proven and it alone runs (the classic start ran first and
// crawled: 35 to 83 s of a six-use run of the classical channel).
TEST(CapacityBound, AProductOptimumIsProvenByTheFirstStartAlone) {
    const struct {
        const char* name;
        ComplexMatrix3D kraus;
        int C;
    } cases[] = {{"classical_binary_four_uses", classical_in_random_bases(binary_W, 5), 4},
                 {"depolarising_three_uses", depolarising_kraus(0.2), 3}};
    for (const auto& c : cases)
        for (const int seed : {1, 2, 3}) {
            const SearchResult r = default_search(c.kraus, c.C, seed);
            EXPECT_TRUE(r.proven) << c.name << ", seed " << seed << ": " << r.check;
            EXPECT_EQ(r.starts, 1) << c.name << ", seed " << seed;
            EXPECT_EQ(r.proven_start, 1) << c.name << ", seed " << seed;
        }
}

// Blahut-Arimoto, the test's own arithmetic, on channels whose capacity is known in closed form:
// the binary symmetric channel 1 - h(e), and a noiseless ternary channel log2 3.
TEST(CapacityBound, BlahutArimotoOfTheTestGivesKnownCapacities) {
    EXPECT_NEAR(classical_capacity({{0.9, 0.1}, {0.1, 0.9}}), 1 - binary_entropy(0.1), 1e-10);
    EXPECT_NEAR(classical_capacity({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), std::log2(3.0), 1e-10);
}

// A run ended by a proof is the run one thread gives: the same starts and values on two.
TEST(CapacityBound, AProvenRunIsTheSameOnOneThreadAndOnTwo) {
    const ComplexMatrix3D kraus = classical_in_random_bases(quaternary_W, 9);
    for (const int seed : {1, 4}) {
        const SearchResult one = default_search(kraus, 1, seed, 1);
        const SearchResult two = default_search(kraus, 1, seed, 2);
        EXPECT_EQ(one.start_values, two.start_values) << "seed " << seed;
        EXPECT_EQ(one.proven_start, two.proven_start) << "seed " << seed;
        EXPECT_EQ(one.mutual_information, two.mutual_information) << "seed " << seed;
    }
}

// A whole default run on amplitude damping 0.5: no start is proven, so the present rule (starts
// until three agree) ends it; its capacity bound lies above the value and the Holevo quantity.
TEST(CapacityBound, AnUnprovenRunGoesOnUntilItsStartsAgree) {
    for (const int seed : {1, 2, 3}) {
        const SearchResult r = default_search(amplitude_damping_kraus(0.5), 1, seed);
        ASSERT_TRUE(r.has_result()) << r.message;
        EXPECT_NEAR(r.mutual_information, 0.3991239633071376, 1e-6) << "seed " << seed;
        EXPECT_FALSE(r.proven) << r.check;
        EXPECT_EQ(r.proven_start, 0) << "seed " << seed;
        EXPECT_GE(r.agreeing_starts, 3) << "seed " << seed;
        EXPECT_GT(r.capacity_bound, r.holevo_chi + 0.01) << r.check;
        EXPECT_GT(r.holevo_chi, r.mutual_information) << r.check;
        EXPECT_NE(r.check.find("the optimum lies between"), std::string::npos) << r.check;
    }
}

// The V-type qutrit amplitude damping channel: |1> and |2> each decay to |0> with probability
// gamma. Every output has rank 2 at most, so that every climb runs on the edge of the states,
// and with sigma = diag(s0, s1, s1) the divergence is the same along each orbit of the unitaries
// of |1>, |2>: its maxima form a ridge, and the inputs of |1>, |2> (where the eigenvector steps
// land) a saddle of gradient 0 below them. Against the maximum over psi = cos t |0> + sin t |1>,
// which meets every orbit: the search leaves the saddle (its climbs once agreed there, 0.7075 bits
// where the maximum is 0.7284 for s0 = 0.75), and its climbs end far below their step cap (they
// once went on gaining rounding along the ridge for 200 steps).
TEST(CapacityBound, TheVTypeQutritIsBoundedOnItsRidgeWithoutCrawling) {
    const double gamma = 0.5;
    ComplexMatrix3D kraus(3, ComplexMatrix(3, std::vector<Complex>(3, 0.0)));
    kraus[0][0][0] = 1;
    kraus[0][1][1] = kraus[0][2][2] = std::sqrt(1 - gamma);
    kraus[1][0][1] = kraus[2][0][2] = std::sqrt(gamma);
    const HermitianChannel channel(kraus, 3, 1, 3);
    for (const double s0 : {0.5, 0.6, 0.75}) {
        const double s1 = (1 - s0) / 2;
        Eigen::MatrixXcd sigma = Eigen::MatrixXcd::Zero(3, 3);
        sigma(0, 0) = s0, sigma(1, 1) = sigma(2, 2) = s1;
        // D(E(psi) || sigma) at psi = cos t |0> + sin t |1>: E(psi) has the block
        // {{cos^2 t + gamma sin^2 t, r}, {r, (1 - gamma) sin^2 t}} on |0>, |1>,
        // r = sqrt(1 - gamma) cos t sin t.
        const auto divergence = [&](double t) {
            const double c = std::cos(t), s = std::sin(t);
            Eigen::Matrix2d block;
            block << c * c + gamma * s * s, std::sqrt(1 - gamma) * c * s,
                std::sqrt(1 - gamma) * c * s, (1 - gamma) * s * s;
            const Eigen::Vector2d lambda =
                Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(block).eigenvalues();
            double value = -block(0, 0) * std::log2(s0) - block(1, 1) * std::log2(s1);
            for (int i = 0; i < 2; ++i)
                if (lambda(i) > 1e-300) value += lambda(i) * std::log2(lambda(i));
            return value;
        };
        double expected = -HUGE_VAL, at = 0;
        for (int i = 0; i <= 20000; ++i) {
            const double t = pi / 2 * i / 20000;
            if (divergence(t) > expected) expected = divergence(t), at = t;
        }
        for (double span = pi / 40000; span > 1e-13; span /= 10)
            for (int i = -10; i <= 10; ++i)
                if (divergence(at + span * i) > expected)
                    expected = divergence(at + span * i), at += span * i;
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            const CapacityBound found = capacity_bound(channel, sigma, {}, seed);
            const std::string what = "s0 " + std::to_string(s0) + ", seed " + std::to_string(seed);
            EXPECT_TRUE(found.agreed) << what;
            EXPECT_NEAR(found.bits, expected, 1e-7) << what;
            EXPECT_LE(found.bits, expected + 1e-9) << what;
            EXPECT_LT(found.steps, 40L * found.starts)
                << what << ": " << found.steps << " steps in " << found.starts << " climbs";
        }
    }
}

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
