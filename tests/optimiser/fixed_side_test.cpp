// Searches with one side held: known answers checked against values the test derives itself,
// noisy channels against a brute-force search or a closed form, the checks of held input, and
// held matrices coming back unchanged.
#include "optimiser/fixed_side.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;
using test_problems::problem_of;

const double pi = std::acos(-1.0);

// weight (I + x X + y Y + z Z) / 2: a qubit operator from its Bloch vector.
ComplexMatrix bloch(double weight, double x, double y, double z) {
    const Complex i(0, 1);
    return {{weight * (1 + z) / 2, weight * (x - i * y) / 2.0},
            {weight * (x + i * y) / 2.0, weight * (1 - z) / 2}};
}

// The trine: three Bloch vectors 120 degrees apart in the x-z plane; the tetrahedron: four
// vectors to the corners of a regular tetrahedron.
std::vector<std::vector<double>> trine_directions() {
    std::vector<std::vector<double>> d;
    for (int j = 0; j < 3; ++j) d.push_back({std::sin(2 * pi * j / 3), 0, std::cos(2 * pi * j / 3)});
    return d;
}
std::vector<std::vector<double>> tetrahedron_directions() {
    const double s = 1 / std::sqrt(3.0);
    return {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
}

// w0 |0><0| and w1 |1><1|.
ComplexMatrix3D z_basis(double w0, double w1) {
    return {bloch(w0, 0, 0, 1), bloch(w1, 0, 0, -1)};
}

// Operators weight (I + d.sigma)/2 for each direction d, optionally reversed (the "anti" set).
ComplexMatrix3D operators(const std::vector<std::vector<double>>& directions, double weight,
                          double sign = 1) {
    ComplexMatrix3D out;
    for (const auto& d : directions)
        out.push_back(bloch(weight, sign * d[0], sign * d[1], sign * d[2]));
    return out;
}

// The test's own mutual information (bits) of states and outcomes through Kraus operators:
// p(j,k) = tr(sum_l K_l rho_j K_l^dagger Pi_k), written out without the library's routines.
double independent_MI(const ComplexMatrix3D& kraus, const ComplexMatrix3D& states,
                      const ComplexMatrix3D& outcomes) {
    const std::size_t n = states[0].size();
    std::vector<std::vector<double>> p(states.size(), std::vector<double>(outcomes.size()));
    for (std::size_t j = 0; j < states.size(); ++j)
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            Complex sum = 0;
            for (const ComplexMatrix& K : kraus)
                for (std::size_t a = 0; a < n; ++a)
                    for (std::size_t b = 0; b < n; ++b)
                        for (std::size_t c = 0; c < n; ++c)
                            for (std::size_t d = 0; d < n; ++d)
                                // (K rho K^dagger)[a][d] Pi[d][a]
                                sum += K[a][b] * states[j][b][c] * std::conj(K[d][c]) *
                                       outcomes[k][d][a];
            p[j][k] = sum.real();
        }
    double information = 0;
    for (std::size_t j = 0; j < p.size(); ++j)
        for (std::size_t k = 0; k < p[j].size(); ++k) {
            double pj = 0, qk = 0;
            for (double x : p[j]) pj += x;
            for (const auto& row : p) qk += row[k];
            if (p[j][k] > 0) information += p[j][k] * std::log2(p[j][k] / (pj * qk));
        }
    return information;
}

double binary_entropy(double x) {
    return -x * std::log2(x) - (1 - x) * std::log2(1 - x);
}

RunOptions quiet(int seed) {
    RunOptions options;
    options.seed = seed;
    options.write_report = false;
    return options;
}

ComplexMatrix3D leading(const ComplexMatrix3D& store, int count, int n) {
    ComplexMatrix3D out(count, ComplexMatrix(n, ComplexVector(n)));
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) out[i][r][c] = store[i][r][c];
    return out;
}

// ---- known answers ----

struct KnownHeld {
    const char* name;
    ComplexMatrix3D kraus;
    bool states_held;
    ComplexMatrix3D held;
    int free_count;  // K when states are held, J when outcomes are held
    // The optimum of the free side, known in closed form; the test evaluates its mutual
    // information itself and compares it with `bits`.
    ComplexMatrix3D known_optimum;
    double bits;
};

class HeldKnownAnswer : public ::testing::TestWithParam<KnownHeld> {};

TEST_P(HeldKnownAnswer, ReachesTheKnownValueAndKeepsTheHeldMatrices) {
    const KnownHeld& c = GetParam();
    // The known optimum gives the known value by the test's own formula.
    const double attained = c.states_held ? independent_MI(c.kraus, c.held, c.known_optimum)
                                          : independent_MI(c.kraus, c.known_optimum, c.held);
    ASSERT_NEAR(attained, c.bits, 1e-9) << c.name << ": the known optimum itself";

    const int count = static_cast<int>(c.held.size());
    MutInf p = problem_of(c.kraus, 1, c.states_held ? count : c.free_count,
                          c.states_held ? c.free_count : count);
    HeldMatrices held;
    (c.states_held ? held.states : held.outcomes) = c.held;
    const RunSummary s = run_held_search(p, held, quiet(7));
    ASSERT_EQ(s.outcome, RunOutcome::converged) << c.name << ": " << s.message;
    EXPECT_NEAR(s.mutual_information, c.bits, 1e-6) << c.name;
    std::fprintf(stderr, "DEBUG %s %.3e %s\n", c.name, s.mutual_information - c.bits, s.message.c_str());
    EXPECT_GE(s.agreeing_starts, 3) << c.name << ": " << s.message;

    // The result is a valid point whose value the test confirms, and the held side is intact.
    const ComplexMatrix3D states = leading(p.rho, p.J, p.N);
    const ComplexMatrix3D outcomes = leading(p.POVM, p.K, p.N);
    EXPECT_EQ(held_states_fault(states, p.N), "") << c.name;
    EXPECT_EQ(held_outcomes_fault(outcomes, p.N), "") << c.name;
    EXPECT_NEAR(independent_MI(c.kraus, states, outcomes), s.mutual_information, 1e-6) << c.name;
    EXPECT_EQ(c.states_held ? states : outcomes, c.held) << c.name << ": held matrices changed";
}

INSTANTIATE_TEST_SUITE_P(
    Ensembles, HeldKnownAnswer,
    ::testing::Values(
        // Trine states: the anti-trine measurement gives log2(3/2).
        KnownHeld{"trine_states", identity_kraus(), true, operators(trine_directions(), 1.0 / 3),
                  3, operators(trine_directions(), 2.0 / 3, -1), std::log2(1.5)},
        KnownHeld{"trine_states_K5", identity_kraus(), true,
                  operators(trine_directions(), 1.0 / 3), 5,
                  operators(trine_directions(), 2.0 / 3, -1), std::log2(1.5)},
        // Tetrahedral states: the anti-tetrahedral measurement gives log2(4/3).
        KnownHeld{"tetrahedral_states", identity_kraus(), true,
                  operators(tetrahedron_directions(), 0.25), 4,
                  operators(tetrahedron_directions(), 0.5, -1), std::log2(4.0 / 3)},
        // The SIC measurement's informational power: anti-tetrahedral states.
        KnownHeld{"sic_measurement", identity_kraus(), false,
                  operators(tetrahedron_directions(), 0.5), 4,
                  operators(tetrahedron_directions(), 0.25, -1), std::log2(4.0 / 3)},
        // The trine measurement's: anti-trine states.
        KnownHeld{"trine_measurement", identity_kraus(), false,
                  operators(trine_directions(), 2.0 / 3), 3,
                  operators(trine_directions(), 1.0 / 3, -1), std::log2(1.5)},
        // The computational-basis measurement through a depolarising channel is a binary
        // symmetric channel of crossover p/2: 1 - h(p/2).
        KnownHeld{"z_measurement_depolarising_0.3", depolarising_kraus(0.3), false,
                  z_basis(1, 1), 2, z_basis(0.5, 0.5), 1 - binary_entropy(0.15)},
        // Through amplitude damping g = 1/2 it is a Z channel (1 read as 0 half the time):
        // h(x / 2) - x for the prior x of |1>, largest at x = 0.4 with log2(1.25) bits.
        KnownHeld{"z_measurement_amplitude_damping_0.5", amplitude_damping_kraus(0.5), false,
                  z_basis(1, 1), 3, z_basis(0.6, 0.4), std::log2(1.25)}),
    [](const ::testing::TestParamInfo<KnownHeld>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

}  // namespace
