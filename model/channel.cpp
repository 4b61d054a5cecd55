// The composite channel, its action on states and POVM outcomes, the joint probability table
// of inputs and outcomes, and its mutual information in bits.
#include <algorithm>
#include <cmath>

#include "model/mut_inf.h"

namespace {

// The conjugate transposes of the leading n x n blocks of a list of operators.
ComplexMatrix3D daggers_of(const ComplexMatrix3D& operators, int n) {
    ComplexMatrix3D result = MutInf::Init3DMatrix(static_cast<int>(operators.size()), n, n);
    for (std::size_t l = 0; l < operators.size(); ++l)
        for (int r = 0; r < n; ++r)
            for (int s = 0; s < n; ++s) result[l][r][s] = std::conj(operators[l][s][r]);
    return result;
}

}  // namespace

void MutInf::cal_kroneckerProduct(ComplexMatrix3D& out, const ComplexMatrix3D& base) const {
    // Operators are held in matrices of at least N x N (zero outside their own dimension), so
    // that the N x N arithmetic of the callers never reads beyond them.
    const int composite_dim = cal_power(D, C);
    const int size = std::max(N, composite_dim);

    ComplexMatrix3D current = Init3DMatrix(M, size, size);
    for (int m = 0; m < M; ++m)
        for (int r = 0; r < D; ++r)
            for (int s = 0; s < D; ++s) current[m][r][s] = base[m][r][s];

    for (int t = 1; t < C; ++t) {
        const int count = cal_power(M, t);
        const int dim = cal_power(D, t + 1);
        ComplexMatrix3D next = Init3DMatrix(count * M, size, size);
        // Index i*M + m holds P_i (x) K_m: the product so far is the left factor.
        for (int i = 0; i < count; ++i)
            for (int m = 0; m < M; ++m) {
                ComplexMatrix& product = next[i * M + m];
                for (int r = 0; r < dim; ++r)
                    for (int s = 0; s < dim; ++s)
                        product[r][s] = current[i][r / D][s / D] * base[m][r % D][s % D];
            }
        current.swap(next);
    }
    out.swap(current);
}

void MutInf::rho_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix3D& states) const {
    ComplexMatrix3D kraus;
    cal_kroneckerProduct(kraus, Cap[0]);
    const ComplexMatrix3D kraus_dagger = daggers_of(kraus, N);
    ComplexMatrix T1 = Init2DMatrix(N, N);
    ComplexMatrix T2 = Init2DMatrix(N, N);
    for (int j = 0; j < J; ++j)
        for (std::size_t l = 0; l < kraus.size(); ++l) {
            matrix_times_matrix(T1, kraus[l], states[j]);
            matrix_times_matrix(T2, T1, kraus_dagger[l]);
            matrix_add_matrix(out[j], T2);
        }
}

void MutInf::povm_after_Capacitor(ComplexMatrix3D& out, const ComplexMatrix& A) const {
    ComplexMatrix3D kraus;
    cal_kroneckerProduct(kraus, Cap[0]);
    const ComplexMatrix3D kraus_dagger = daggers_of(kraus, N);
    ComplexMatrix outcome = Init2DMatrix(N, N);
    ComplexMatrix T1 = Init2DMatrix(N, N);
    ComplexMatrix T2 = Init2DMatrix(N, N);
    for (int k = 0; k < K; ++k) {
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) outcome[r][s] = 0;
        outer_product_add(outcome, A[k], A[k]);
        // The outcomes go through the same map as the states, not its adjoint.
        for (std::size_t l = 0; l < kraus.size(); ++l) {
            matrix_times_matrix(T1, kraus[l], outcome);
            matrix_times_matrix(T2, T1, kraus_dagger[l]);
            matrix_add_matrix(out[k], T2);
        }
    }
}

void MutInf::calc_prob_table(const ComplexMatrix& A, const ComplexMatrix3D& states) {
    ComplexMatrix3D outputs = Init3DMatrix(J, N, N);
    rho_after_Capacitor(outputs, states);
    prob_table = Init2DRealMatrix(J + 1, K + 1);
    ComplexVector w = InitVector(N);
    for (int j = 0; j < J; ++j) {
        double row_sum = 0;
        for (int k = 0; k < K; ++k) {
            matrix_times_vector(w, outputs[j], A[k]);
            double p = inner_product(A[k], w).real();
            if (p < 0) p = 0;  // rounding; a not-a-number stays as it is
            prob_table[j][k] = p;
            row_sum += p;
        }
        prob_table[j][K] = row_sum;
    }
    for (int k = 0; k < K; ++k) {
        double column_sum = 0;
        for (int j = 0; j < J; ++j) column_sum += prob_table[j][k];
        prob_table[J][k] = column_sum;
    }
}

double MutInf::calc_MI_from_prob_table(const RealMatrix& table) const {
    // LOG2(0) is 0, so an impossible event contributes nothing even when a marginal is 0.
    double information = 0;
    for (int j = 0; j < J; ++j)
        for (int k = 0; k < K; ++k) {
            const double p = table[j][k];
            information += p * ((LOG2(p) - LOG2(table[j][K])) - LOG2(table[J][k]));
        }
    return information;
}
