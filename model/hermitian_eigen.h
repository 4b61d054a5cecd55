#pragma once

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

// Eigenvalues and eigenvectors of a Hermitian matrix, for the many small ones (the outputs of a
// channel on one input, the gradient operators of the bounds' climbs) that the bounds beside a
// result decompose, thousands a search. Eigen's solver reduces to tridiagonal
// form first, which at these sizes costs more in its bookkeeping than in arithmetic; cyclic
// Jacobi rotations on the matrix itself, for N = 2 to 4, need a few sweeps of N (N - 1) / 2
// rotations and are as accurate (an eigenvalue to a few units of rounding times the matrix's
// norm). Larger matrices (from N = 6 Eigen's solver is the faster), and one the rotations do
// not bring to diagonal form, go to Eigen's SelfAdjointEigenSolver.
//
// As there: eigenvalues ascending, eigenvectors as the columns in the same order, unit norm.
class HermitianEigen {
  public:
    explicit HermitianEigen(Eigen::Index N = 0);
    /// \param H  Hermitian (the rotations take the mean of H and its adjoint; Eigen's solver
    ///           reads the lower triangle).
    HermitianEigen& compute(const Eigen::MatrixXcd& H,
                            int options = Eigen::ComputeEigenvectors);
    const Eigen::VectorXd& eigenvalues() const { return values_; }
    const Eigen::MatrixXcd& eigenvectors() const { return vectors_; }
    Eigen::ComputationInfo info() const { return info_; }

  private:
    Eigen::MatrixXcd vectors_;
    Eigen::VectorXd values_;
    Eigen::ComputationInfo info_ = Eigen::Success;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> fallback_;
};
