// First-order information of the mutual information at the current point: the per-outcome
// operators R_k, the per-state operators T_j and the gradient with respect to A-dagger.
// All rest on the weights w(j,k) = LOG2(p(j,k) / (p_j q_k)) of the current point's table,
// the terms whose p-weighted sum is the mutual information. A zero marginal makes a weight
// 0/0, not a number; it is not special-cased and reaches the results.
#include <vector>

#include "model/mut_inf.h"

namespace {

// w(j,k) in bits, for every j < J of one outcome k (or every k < K of one state j): the
// product of the marginals first, then the quotient, then the logarithm.
double information_weight(const RealMatrix& table, int j, int k, int J, int K) {
    return MutInf::LOG2(table[j][k] / (table[j][K] * table[J][k]));
}

// out[a] = sum_b weight(a, b) * terms[b] over the leading n x n blocks, for a < count_out,
// summed in ascending b; each weight is computed once.
template <typename Weight>
void weighted_sums(ComplexMatrix3D& out, int count_out, const ComplexMatrix3D& terms,
                   int count_terms, int n, Weight weight) {
    std::vector<double> w(count_terms);
    for (int a = 0; a < count_out; ++a) {
        for (int b = 0; b < count_terms; ++b) w[b] = weight(a, b);
        for (int r = 0; r < n; ++r)
            for (int s = 0; s < n; ++s) {
                Complex sum = 0;
                for (int b = 0; b < count_terms; ++b) sum += terms[b][r][s] * w[b];
                out[a][r][s] = sum;
            }
    }
}

}  // namespace

void MutInf::calc_R(ComplexMatrix3D& R, const ComplexMatrix3D& states) const {
    calc_R(R, states, prob_table, composite_channel());
}

void MutInf::calc_T(ComplexMatrix3D& T, const ComplexMatrix& A) const {
    calc_T(T, A, prob_table, composite_channel());
}

void MutInf::calc_R(ComplexMatrix3D& R, const ComplexMatrix3D& states, const RealMatrix& table,
                    const CompositeChannel& channel) const {
    // R_k = sum_j w(j,k) E(rho_j); the table must belong to these states and the A-dagger
    // that calc_grad_MI is given.
    ComplexMatrix3D outputs = Init3DMatrix(J, N, N);
    ComplexMatrix work = Init2DMatrix(N, N);
    rho_after_Capacitor(outputs, states, channel, work);
    weighted_sums(R, K, outputs, J, N,
                  [&](int k, int j) { return information_weight(table, j, k, J, K); });
}

void MutInf::calc_T(ComplexMatrix3D& T, const ComplexMatrix& A, const RealMatrix& table,
                    const CompositeChannel& channel) const {
    // T_j = sum_k w(j,k) F_k with F_k = E^dagger(a_k a_k^dagger), the derivative of
    // p(j,k) = tr(Pi_k E(rho_j)) with respect to rho_j; the table must belong to this A-dagger
    // and the states that the step will move.
    ComplexMatrix3D outcomes = Init3DMatrix(K, N, N);
    ComplexMatrix outcome = Init2DMatrix(N, N);
    ComplexMatrix work = Init2DMatrix(N, N);
    povm_after_Capacitor(outcomes, A, channel, outcome, work);
    weighted_sums(T, J, outcomes, K, N,
                  [&](int j, int k) { return information_weight(table, j, k, J, K); });
}

void MutInf::calc_grad_MI(ComplexMatrix& G, const ComplexMatrix3D& R,
                          const ComplexMatrix& A) const {
    // G_k = (R_k - Lambda) a_k with Lambda = (sum_k R_k a_k a_k^dagger)^dagger: the gradient
    // projected so that a step along it keeps sum_k a_k a_k^dagger = 1 to first order. The
    // weights are base-2 logarithms; no factor 1/ln 2 or 2 is applied.
    ComplexMatrix Lambda = Init2DMatrix(N, N);
    ComplexMatrix X = Init2DMatrix(N, N);
    ComplexVector v = InitVector(N);
    for (int k = 0; k < K; ++k) {
        matrix_times_vector(v, R[k], A[k]);
        outer_product_add(Lambda, v, A[k]);
    }
    transpose_conjugate(Lambda);
    for (int k = 0; k < K; ++k) {
        for (int r = 0; r < N; ++r)
            for (int s = 0; s < N; ++s) X[r][s] = R[k][r][s] - Lambda[r][s];
        matrix_times_vector(G[k], X, A[k]);
    }
}
