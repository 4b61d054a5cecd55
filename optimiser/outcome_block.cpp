#include "optimiser/outcome_block.h"

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>

#include "model/hermitian_channel.h"

OutcomeBlock::OutcomeBlock(int K, int N, bool held)
    : K_(K), N_(N), held_(held), L(N, N), inverse_diagonal(N), A(N, K), Y(N, K), V(N, K), H(N, N) {}

OutcomeBlock OutcomeBlock::searched(int K, int N) {
    return OutcomeBlock(K, N, false);
}

OutcomeBlock OutcomeBlock::held(const ComplexMatrix3D& outcomes) {
    const int K = static_cast<int>(outcomes.size());
    const int N = K > 0 ? static_cast<int>(outcomes[0].size()) : 0;
    OutcomeBlock block(K, N, true);
    block.held_outcomes_ = outcomes;
    block.held_dual_.resize(N * N, K);
    for (int k = 0; k < K; ++k)
        to_coordinates(outcomes[k], N, true, block.held_dual_.col(k).data());
    return block;
}

bool OutcomeBlock::parameters(const ComplexMatrix& A_dagger, double* x) const {
    if (held_) return true;
    const int N = N_, K = K_;
    if (static_cast<int>(A_dagger.size()) < K || static_cast<int>(A_dagger.cols()) < N)
        return false;
    Eigen::MatrixXcd B(N, K);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) B(n, k) = A_dagger[k][n];
    if (!B.allFinite()) return false;
    Eigen::LLT<Eigen::MatrixXcd> cholesky(B * B.adjoint());
    if (cholesky.info() != Eigen::Success) return false;
    cholesky.matrixL().solveInPlace(B);
    Eigen::Map<Eigen::MatrixXcd>(reinterpret_cast<Complex*>(x), N, K) = B;
    return true;
}

bool OutcomeBlock::evaluate(const double* x, Eigen::MatrixXd& outcomes) {
    if (held_) return true;
    const int N = N_, K = K_;
    const Complex* B = reinterpret_cast<const Complex*>(x);  // N x K, column-major
    // S = B B^dagger = L L^dagger (its lower triangle), then a_k = L^-1 b_k.
    for (int m = 0; m < N; ++m)
        for (int n = m; n < N; ++n) L(n, m) = 0;
    for (int k = 0; k < K; ++k)
        for (int m = 0; m < N; ++m) {
            const Complex bm = std::conj(B[m + N * k]);
            for (int n = m; n < N; ++n) L(n, m) += B[n + N * k] * bm;
        }
    for (int m = 0; m < N; ++m) {
        double diagonal = L(m, m).real();
        for (int q = 0; q < m; ++q) diagonal -= std::norm(L(m, q));
        if (!(diagonal > 0)) return false;
        diagonal = std::sqrt(diagonal);
        L(m, m) = diagonal;
        inverse_diagonal(m) = 1 / diagonal;
        for (int n = m + 1; n < N; ++n) {
            Complex entry = L(n, m);
            for (int q = 0; q < m; ++q) entry -= L(n, q) * std::conj(L(m, q));
            L(n, m) = entry * inverse_diagonal(m);
        }
    }
    // The frame is invariant under B -> B U and under scaling, so an ascent may drift towards
    // a B that hardly spans, where a_k = L^-1 b_k carries the rounding of S magnified by its
    // condition: values there are rounding, and such points are not valid.
    const auto [smallest, largest] =
        std::minmax_element(inverse_diagonal.data(), inverse_diagonal.data() + N);
    if (*largest > 1e4 * *smallest) return false;
    // Row by row, every outcome at once: the outcomes' substitutions are independent chains.
    std::copy(B, B + N * K, A.data());
    for (int m = 0; m < N; ++m) {
        for (int k = 0; k < K; ++k) A(m, k) *= inverse_diagonal(m);
        for (int n = m + 1; n < N; ++n) {
            const Complex l = L(n, m);
            for (int k = 0; k < K; ++k) A(n, k) -= l * A(m, k);
        }
    }
    for (int k = 0; k < K; ++k) {
        const Complex* a = A.data() + k * N;
        // a_k a_k^dagger in dual coordinates.
        double* re = outcomes.col(k).data();
        double* im = re + N * (N + 1) / 2;
        for (int m = 0; m < N; ++m) {
            *re++ = std::norm(a[m]);
            for (int n = m + 1; n < N; ++n) {
                const Complex entry = 2.0 * a[n] * std::conj(a[m]);
                *re++ = entry.real();
                *im++ = entry.imag();
            }
        }
    }
    return true;
}

void OutcomeBlock::gradient(const Eigen::MatrixXd& weighted_images, double* g) {
    if (held_) return;
    const int N = N_, K = K_;
    // In a_k the information moves as 2 Re(da_k^dagger Y_k), Y_k = sum_j W(j,k) E(rho_j) a_k.
    // Through A = L^-1 B with L L^dagger = B B^dagger, the gradient in B is
    // 2 L^-dagger (Y - H A), H the Hermitian matrix with the lower triangle of Y A^dagger and
    // the real part of its diagonal (from the derivative of the Cholesky factor).
    for (int k = 0; k < K; ++k)
        hermitian_times(weighted_images.col(k).data(), 1.0, A.data() + k * N, Y.data() + k * N, N);
    for (int m = 0; m < N; ++m) {
        for (int n = m; n < N; ++n) H(n, m) = 0;
        for (int k = 0; k < K; ++k) {
            const Complex am = std::conj(A(m, k));
            for (int n = m; n < N; ++n) H(n, m) += Y(n, k) * am;
        }
        H(m, m) = H(m, m).real();
        for (int n = m + 1; n < N; ++n) H(m, n) = std::conj(H(n, m));
    }
    for (int k = 0; k < K; ++k) {
        Complex* v = V.data() + k * N;
        for (int n = 0; n < N; ++n) v[n] = Y(n, k);
        for (int m = 0; m < N; ++m) {
            const Complex am = A(m, k);
            for (int n = 0; n < N; ++n) v[n] -= H(n, m) * am;
        }
    }
    // L^dagger X = V, row by row from the last, every outcome at once.
    Complex* gradient_B = reinterpret_cast<Complex*>(g);
    for (int n = N - 1; n >= 0; --n) {
        for (int k = 0; k < K; ++k) {
            V(n, k) *= inverse_diagonal(n);
            gradient_B[n + N * k] = 2.0 * V(n, k);
        }
        for (int m = 0; m < n; ++m) {
            const Complex l = std::conj(L(n, m));
            for (int k = 0; k < K; ++k) V(m, k) -= l * V(n, k);
        }
    }
}

ComplexMatrix OutcomeBlock::A_dagger() const {
    ComplexMatrix A_dagger(K_, N_);
    for (int k = 0; k < K_; ++k)
        for (int n = 0; n < N_; ++n) A_dagger[k][n] = A(n, k);
    return A_dagger;
}
