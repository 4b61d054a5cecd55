#pragma once

#include <Eigen/Dense>

#include "model/matrix.h"

// The POVM outcomes as a block of the search's parameters. Searched outcomes are rank one,
//   a_k = L^-1 b_k with S = sum_k b_k b_k^dagger = L L^dagger   (Cholesky, K >= N),
// a frame that makes every point a complete POVM; the parameters are the real and imaginary
// parts of b_1 .. b_K, interleaved. Held outcomes (of any rank, any count) stay as given and
// have no parameters.
class OutcomeBlock {
  public:
    static OutcomeBlock searched(int K, int N);
    /// Outcomes held as given: K x N x N, summing to the identity.
    static OutcomeBlock held(const ComplexMatrix3D& outcomes);

    int K() const { return K_; }
    int N() const { return N_; }
    bool is_held() const { return held_; }
    int size() const { return held_ ? 0 : 2 * N_ * K_; }  // parameters

    /// The parameters of rank-one outcomes A_dagger (K x N) made complete: b_k = L^-1 a_k
    /// with L L^dagger = sum_k a_k a_k^dagger, so that S = I. False when they do not span.
    bool parameters(const ComplexMatrix& A_dagger, double* x) const;

    /// The outcomes of parameters x in dual coordinates (N^2 x K); held outcomes are left
    /// alone (see held_dual()). False when the b_k do not span (S is not positive definite).
    bool evaluate(const double* x, Eigen::MatrixXd& outcomes);

    /// The gradient of I in the parameters, from the images weighted by dI/dp: column k of
    /// `weighted_images` holds sum_j W(j,k) E(rho_j) in coordinates, at the point evaluate()
    /// saw last.
    void gradient(const Eigen::MatrixXd& weighted_images, double* g);

    /// The rank-one outcomes' vectors of the last evaluation, K x N (row k is a_k).
    ComplexMatrix A_dagger() const;
    /// The outcomes as given, when held.
    const ComplexMatrix3D& held_outcomes() const { return held_outcomes_; }
    /// Their dual coordinates, N^2 x K.
    const Eigen::MatrixXd& held_dual() const { return held_dual_; }

  private:
    OutcomeBlock(int K, int N, bool held);

    int K_, N_;
    bool held_;
    ComplexMatrix3D held_outcomes_;
    Eigen::MatrixXd held_dual_;  // N^2 x K, dual coordinates of the held outcomes
    // The last evaluation's frame.
    Eigen::MatrixXcd L;                // N x N: lower Cholesky factor of S = B B^dagger
    Eigen::VectorXd inverse_diagonal;  // N: 1 / L(n, n)
    Eigen::MatrixXcd A;                // N x K: a_k = L^-1 b_k
    Eigen::MatrixXcd Y, V;             // N x K
    Eigen::MatrixXcd H;                // N x N
};
