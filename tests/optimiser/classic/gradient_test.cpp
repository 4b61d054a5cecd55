#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>

#include "model/mut_inf.h"
#include "tests/optimiser/problems.h"

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::problem_of;

namespace {

const Complex i_unit(0, 1);

// Deterministic pseudo-random complex numbers with parts in [-1, 1].
struct Noise {
    DrawGenerator g;
    explicit Noise(unsigned seed) { g.seed(seed); }
    double real() { return g.draw() / 16383.5 - 1; }
    Complex complex() { return Complex(real(), real()); }
};

ComplexMatrix random_matrix(Noise& noise, int rows, int columns) {
    ComplexMatrix m = MutInf::Init2DMatrix(rows, columns);
    for (auto& row : m)
        for (Complex& z : row) z = noise.complex();
    return m;
}

// A channel with random complex Kraus operators, made trace-preserving: with
// sum_m K_m^dagger K_m = L L^dagger, every K_m becomes K_m L^-dagger. Neither self-adjoint nor
// unital.
ComplexMatrix3D random_channel_kraus(int D, int M, unsigned seed) {
    Noise noise(seed);
    MutInf helper(D, D, 1, D, M, 1);
    ComplexMatrix3D kraus(M);
    ComplexMatrix S = MutInf::Init2DMatrix(D, D);
    for (int m = 0; m < M; ++m) {
        kraus[m] = random_matrix(noise, D, D);
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c)
                for (int t = 0; t < D; ++t) S[r][c] += std::conj(kraus[m][t][r]) * kraus[m][t][c];
    }
    ComplexMatrix L = MutInf::Init2DMatrix(D, D), L_inv = MutInf::Init2DMatrix(D, D);
    helper.calc_L_inverse(L, L_inv, S);
    helper.transpose_conjugate(L_inv);  // L^-dagger
    for (ComplexMatrix& k : kraus) {
        ComplexMatrix product = MutInf::Init2DMatrix(D, D);
        helper.matrix_times_matrix(product, k, L_inv);
        k = product;
    }
    return kraus;
}

// A generic point of problem p: full-rank states B B^dagger with traces summing to 1 and a
// complete POVM from a random A-dagger, so every probability and marginal is positive.
void set_generic_point(MutInf& p, ComplexMatrix& A, unsigned seed) {
    Noise noise(seed);
    double total = 0;
    for (int j = 0; j < p.J; ++j) {
        const ComplexMatrix B = random_matrix(noise, p.N, p.N);
        for (int r = 0; r < p.N; ++r)
            for (int c = 0; c < p.N; ++c) {
                Complex sum = 0;
                for (int t = 0; t < p.N; ++t) sum += B[r][t] * std::conj(B[c][t]);
                p.rho[j][r][c] = sum;
            }
        total += p.cal_trace(p.rho[j]).real();
    }
    for (int j = 0; j < p.J; ++j) p.scalar_times_matrix(p.rho[j], 1 / total, p.rho[j]);
    const ComplexMatrix raw = random_matrix(noise, p.K, p.N);
    A = MutInf::Init2DMatrix(p.K, p.N);
    p.calc_new_A_dagger(0, A, raw, MutInf::Init2DMatrix(p.K, p.N));
}

double mutual_information(MutInf& p, const ComplexMatrix& A, const ComplexMatrix3D& states) {
    p.calc_prob_table(A, states);
    return p.calc_MI_from_prob_table(p.prob_table);
}

// Central difference of f at 0.
double derivative(const std::function<double(double)>& f) {
    const double h = 1e-5;
    return (f(h) - f(-h)) / (2 * h);
}

// Re <X, Y> = Re sum_k X_k^dagger Y_k over K x N matrices.
double real_inner(const ComplexMatrix& X, const ComplexMatrix& Y) {
    double sum = 0;
    for (std::size_t k = 0; k < X.size(); ++k)
        for (std::size_t n = 0; n < X[k].size(); ++n) sum += (std::conj(X[k][n]) * Y[k][n]).real();
    return sum;
}

// The gradient at the problem's current point (A, rho), the table computed first.
ComplexMatrix gradient_at(MutInf& p, const ComplexMatrix& A, ComplexMatrix3D& R) {
    p.calc_prob_table(A, p.rho);
    R = MutInf::Init3DMatrix(p.K, p.N, p.N);
    ComplexMatrix G = MutInf::Init2DMatrix(p.K, p.N);
    p.calc_R(R, p.rho);
    p.calc_grad_MI(G, R, A);
    return G;
}

struct GradientCase {
    const char* name;
    ComplexMatrix3D kraus;
    int C, J, K;
};

void PrintTo(const GradientCase& c, std::ostream* out) {
    *out << c.name;
}

class GradientAgainstFiniteDifferences : public ::testing::TestWithParam<GradientCase> {};

}  // namespace

// The POVM parameters live on the set of A-dagger with sum_k a_k a_k^dagger = 1, and a step
// D is mapped back onto it by the Cholesky normalisation (calc_new_A_dagger). Tangent steps
// are rotations a_k -> Omega a_k (Omega anti-Hermitian) and steps with sum_k d_k a_k^dagger = 0.
// G is the gradient of the mutual information for the metric that counts the rotations at half
// weight: it is tangent, Re<G, D> equals the derivative along a rotation and half the
// derivative along a step of the second kind.
TEST_P(GradientAgainstFiniteDifferences, POVMGradientIsTheTangentGradient) {
    const GradientCase& c = GetParam();
    MutInf p = problem_of(c.kraus, c.C, c.J, c.K);
    const int K = p.K, N = p.N;
    ComplexMatrix A;
    set_generic_point(p, A, 11);
    ComplexMatrix3D R;
    const ComplexMatrix G = gradient_at(p, A, R);

    // Tangent: sum_k (g_k a_k^dagger + a_k g_k^dagger) = 0.
    for (int r = 0; r < N; ++r)
        for (int s = 0; s < N; ++s) {
            Complex sum = 0;
            for (int k = 0; k < K; ++k)
                sum += G[k][r] * std::conj(A[k][s]) + A[k][r] * std::conj(G[k][s]);
            EXPECT_LT(std::abs(sum), 1e-13)
                << c.name << ": G is not tangent at [" << r << "][" << s << "]: " << sum;
        }

    Noise noise(5);
    auto along = [&](const ComplexMatrix& D) {
        return derivative([&](double t) {
            ComplexMatrix trial = MutInf::Init2DMatrix(K, N);
            p.calc_new_A_dagger(t, trial, A, D);
            return mutual_information(p, trial, p.rho);
        });
    };

    // A rotation: Omega = X - X^dagger, d_k = Omega a_k.
    const ComplexMatrix X = random_matrix(noise, N, N);
    ComplexMatrix rotation = MutInf::Init2DMatrix(K, N);
    for (int k = 0; k < K; ++k)
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) rotation[k][r] += (X[r][s] - std::conj(X[s][r])) * A[k][s];
    const double rotation_slope = along(rotation);
    EXPECT_NEAR(real_inner(G, rotation), rotation_slope, 1e-7 * (1 + std::abs(rotation_slope)))
        << c.name << ": rotation";

    // A step with sum_k d_k a_k^dagger = 0: d_k = w_k - sum_l w_l (a_l^dagger a_k), which
    // exists when K > N.
    if (K > N) {
        const ComplexMatrix W = random_matrix(noise, K, N);
        ComplexMatrix complement = W;
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l) {
                Complex overlap = 0;
                for (int n = 0; n < N; ++n) overlap += std::conj(A[l][n]) * A[k][n];
                for (int n = 0; n < N; ++n) complement[k][n] -= W[l][n] * overlap;
            }
        const double complement_slope = along(complement);
        EXPECT_NEAR(2 * real_inner(G, complement), complement_slope,
                    1e-7 * (1 + std::abs(complement_slope)))
            << c.name << ": step orthogonal to the outcomes";
    }
}

// The state step uses T_j: for a change of the states that keeps their total trace, the
// derivative of the mutual information is sum_j Re tr(T_j d rho_j).
TEST_P(GradientAgainstFiniteDifferences, StateOperatorsAreTheStateGradient) {
    const GradientCase& c = GetParam();
    MutInf p = problem_of(c.kraus, c.C, c.J, c.K);
    const int N = p.N, J = p.J;
    ComplexMatrix A;
    set_generic_point(p, A, 23);
    p.calc_prob_table(A, p.rho);
    ComplexMatrix3D T = MutInf::Init3DMatrix(J, N, N);
    p.calc_T(T, A);

    Noise noise(9);
    ComplexMatrix3D change = MutInf::Init3DMatrix(J, N, N);
    Complex trace_change = 0;
    for (int j = 0; j < J; ++j) {
        const ComplexMatrix X = random_matrix(noise, N, N);
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) change[j][r][s] = X[r][s] + std::conj(X[s][r]);
        trace_change += p.cal_trace(change[j]);
    }
    for (int n = 0; n < N; ++n) change[0][n][n] -= trace_change / double(N);

    double predicted = 0;
    for (int j = 0; j < J; ++j)
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) predicted += (T[j][r][s] * change[j][s][r]).real();
    const ComplexMatrix3D start = p.rho;
    const double slope = derivative([&](double t) {
        ComplexMatrix3D states = start;
        for (int j = 0; j < J; ++j)
            for (int r = 0; r < N; ++r)
                for (int s = 0; s < N; ++s) states[j][r][s] += t * change[j][r][s];
        return mutual_information(p, A, states);
    });
    EXPECT_NEAR(predicted, slope, 1e-7 * (1 + std::abs(slope))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Channels, GradientAgainstFiniteDifferences,
    ::testing::Values(
        GradientCase{"depolarising_0.2", depolarising_kraus(0.2), 1, 2, 3},
        GradientCase{"amplitude_damping_0.5", amplitude_damping_kraus(0.5), 1, 3, 3},
        GradientCase{"random_complex_channel", random_channel_kraus(2, 2, 77), 1, 2, 4},
        GradientCase{"amplitude_damping_two_uses", amplitude_damping_kraus(0.5), 2, 3, 5}),
    [](const ::testing::TestParamInfo<GradientCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// At the optimum of the identity channel (two orthogonal states of weight 1/2, the matching
// measurement) the weights are 1 and 0, and the gradient vanishes.
TEST(Gradient, IdentityChannelOptimumHasKnownOperatorsAndZeroGradient) {
    MutInf p = problem_of(test_problems::identity_kraus(), 1, 2, 2);
    p.rho[0] = {{0.5, 0.0}, {0.0, 0.0}};
    p.rho[1] = {{0.0, 0.0}, {0.0, 0.5}};
    const ComplexMatrix A{{1.0, 0.0}, {0.0, 1.0}};
    p.calc_prob_table(A, p.rho);

    // Buffers with arbitrary contents: every entry is set, not accumulated.
    ComplexMatrix3D R = MutInf::Init3DMatrix(2, 2, 2), T = R;
    ComplexMatrix G{{9.0, 9.0}, {9.0, 9.0}};
    for (ComplexMatrix* m : {&R[0], &R[1], &T[0], &T[1]})
        for (auto& row : *m)
            for (Complex& z : row) z = Complex(3, -4);
    p.calc_R(R, p.rho);
    p.calc_T(T, A);
    p.calc_grad_MI(G, R, A);

    const ComplexMatrix3D expected_R{{{0.5, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, 0.5}}};
    const ComplexMatrix3D expected_T{{{1.0, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, 1.0}}};
    for (int a = 0; a < 2; ++a)
        for (int r = 0; r < 2; ++r)
            for (int s = 0; s < 2; ++s) {
                EXPECT_LT(std::abs(R[a][r][s] - expected_R[a][r][s]), 1e-15)
                    << "R[" << a << "][" << r << "][" << s << "] = " << R[a][r][s];
                EXPECT_LT(std::abs(T[a][r][s] - expected_T[a][r][s]), 1e-15)
                    << "T[" << a << "][" << r << "][" << s << "] = " << T[a][r][s];
            }
    for (int k = 0; k < 2; ++k)
        for (int n = 0; n < 2; ++n)
            EXPECT_LT(std::abs(G[k][n]), 1e-15) << "G[" << k << "][" << n << "] = " << G[k][n];
}

TEST(Gradient, OutcomeThatNoStateProducesGivesNotANumber) {
    // A zero row of A-dagger: its column and marginal are 0, its weights 0/0.
    MutInf p = problem_of(test_problems::identity_kraus(), 1, 2, 2);
    p.rho[0] = {{0.5, 0.0}, {0.0, 0.0}};
    p.rho[1] = {{0.0, 0.0}, {0.0, 0.5}};
    const ComplexMatrix A{{1.0, 0.0}, {0.0, 0.0}};
    p.calc_prob_table(A, p.rho);
    ComplexMatrix3D R = MutInf::Init3DMatrix(2, 2, 2);
    ComplexMatrix G = MutInf::Init2DMatrix(2, 2);
    p.calc_R(R, p.rho);
    p.calc_grad_MI(G, R, A);
    EXPECT_TRUE(std::isnan(R[1][0][0].real()))
        << "R_1 uses the undefined weights, got " << R[1][0][0];
    EXPECT_TRUE(std::isnan(G[0][0].real())) << "Lambda carries them into G, got " << G[0][0];
}
