// Random starting points of a run and the normalisation that keeps every POVM complete.
// A POVM is held as A-dagger, K rows a_k giving the rank-one outcomes a_k a_k^dagger; with
// S = sum_k a_k a_k^dagger = L L^dagger, replacing every a_k by L^-1 a_k makes the sum the
// identity.
#include <cmath>

#include "model/mut_inf.h"

namespace {

// A draw of the run's generator as a number in [0, 1].
double unit_draw(DrawGenerator& generator) {
    return generator.draw() / 32767.0;
}

}  // namespace

void MutInf::gen_rho(ComplexMatrix3D& states) {
    // Only the diagonals are drawn, each in [0.5, 1.5]; the other entries keep what they held
    // and are scaled with the rest. The total trace is at least 0.5 J N, never 0.
    double total_trace = 0;
    for (int j = 0; j < J; ++j) {
        for (int n = 0; n < N; ++n) states[j][n][n] = Complex((unit_draw(generator) - 0.5) + 1, 0);
        total_trace += cal_trace(states[j]).real();
    }
    for (int j = 0; j < J; ++j) scalar_times_matrix(states[j], 1 / total_trace, states[j]);
}

void MutInf::gen_A_dagger(ComplexMatrix& A, ComplexMatrix& S) {
    // Reset the leading diagonal only: on a restart A keeps the previous attempt's other entries.
    // The parameterisation needs K >= N; with fewer rows the missing diagonal entries are left
    // out (S is then singular and the attempt fails) rather than written outside A.
    for (int n = 0; n < N && n < K; ++n) A[n][n] = Complex(1, 0);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) {
            // Each part moves by at most 0.001; the first draw goes to the imaginary part.
            const double imaginary = (unit_draw(generator) - 0.5) * 0.002;
            const double real = (unit_draw(generator) - 0.5) * 0.002;
            A[k][n] += Complex(real, imaginary);
        }

    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) S[r][c] = 0;
    for (int k = 0; k < K; ++k) outer_product_add(S, A[k], A[k]);

    ComplexMatrix L = Init2DMatrix(N, N);
    ComplexMatrix L_inv = Init2DMatrix(N, N);
    calc_L_inverse(L, L_inv, S);
    ComplexMatrix normalised = Init2DMatrix(K, N);
    for (int k = 0; k < K; ++k) matrix_times_vector(normalised[k], L_inv, A[k]);
    for (int k = 0; k < K; ++k) scalar_times_vector(A[k], 1.0, normalised[k]);
}

void MutInf::calc_L_inverse(ComplexMatrix& L, ComplexMatrix& L_inv, const ComplexMatrix& S) const {
    // Cholesky factor S = L L^dagger, row by row, without pivoting. For a Hermitian positive
    // definite S the diagonal is real and positive; the complex root and the conjugated divisor
    // keep the formulas valid for complex entries. Only the lower triangles are written.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j) {
            Complex s = 0;
            for (int t = 0; t < j; ++t) s += L[i][t] * std::conj(L[j][t]);
            if (j < i)
                L[i][j] = (S[i][j] - s) / std::conj(L[j][j]);
            else
                L[i][i] = std::sqrt(S[i][i] - s);
        }

    // Inverse of the lower-triangular factor, column by column.
    for (int j = 0; j < N; ++j) {
        L_inv[j][j] = 1.0 / L[j][j];
        for (int i = j + 1; i < N; ++i) {
            Complex s = 0;
            for (int t = j; t < i; ++t) s += L[i][t] * L_inv[t][j];
            L_inv[i][j] = (-s) / L[i][i];
        }
    }
}
