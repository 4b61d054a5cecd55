#pragma once

#include <Eigen/Dense>
#include <vector>

#include "model/matrix.h"

// The input states as a block of the search's parameters. A searched state j is
//   rho_j = m G_j G_j^dagger / sum_i tr(G_i G_i^dagger)   (G_j: N x r, the sum over searched i),
// with m = 1 minus the traces of the held states, so that the traces always sum to 1: the
// searched states lie on a sphere, and any point of it is an ensemble. A held state stays as
// given and has no parameters. The parameters are the real and imaginary parts of G_1.. G_J
// of the searched states, interleaved.
class StateBlock {
  public:
    /// Every state searched, of rank r (0 means N).
    static StateBlock searched(int J, int N, int rank);
    /// Every state held as given (J x N x N, traces summing to 1).
    static StateBlock held(const ComplexMatrix3D& states);
    /// States with held[j] held at given[j]; the others searched, of rank r (0 means N).
    StateBlock(const ComplexMatrix3D& given, const std::vector<bool>& held, int rank);

    int J() const { return J_; }
    int N() const { return N_; }
    int size() const { return 2 * N_ * r_ * searched_count_; }  // parameters
    bool all_held() const { return searched_count_ == 0; }
    bool is_held(int j) const { return held_[j]; }

    /// The parameters of the searched states of `rho` (each G_j from the eigenvectors of its r
    /// largest eigenvalues, scaled by their roots; all scaled so that sum |G_j|^2 = J). False
    /// when rho has no searched state of positive trace, or is not J x N x N.
    bool parameters(const ComplexMatrix3D& rho, double* x) const;

    /// The states of parameters x as columns of coordinates (N^2 x J); held columns are
    /// written too. False when x is no point (its searched states have no weight).
    bool evaluate(const double* x, Eigen::MatrixXd& states);

    /// The gradient of I in the parameters, from T_j = dI/d rho_j (dual coordinates, N^2 x J)
    /// at the point evaluate() saw last.
    /// \param P  the table p(j,k) of that point;  \param W  dI/dp(j,k) there.
    void gradient(const double* x, const Eigen::MatrixXd& T, const Eigen::MatrixXd& P,
                  const Eigen::MatrixXd& W, double* g) const;
    /// The same from T_j and weight = sum over searched j of tr(T_j rho_j), for a value that is
    /// no function of a table.
    void gradient(const double* x, const Eigen::MatrixXd& T, double weight, double* g) const;

    /// The states of coordinates `states` (N^2 x J) in Tarnel's containers.
    ComplexMatrix3D states_of(const Eigen::MatrixXd& states) const;

  private:
    StateBlock(int J, int N, int rank);

    int J_, N_, r_;
    int searched_count_;
    std::vector<bool> held_;
    Eigen::MatrixXd held_coordinates_;  // N^2 x J: the held states (other columns unused)
    double searched_mass_ = 1;          // 1 minus the traces of the held states
    double total_ = 0;                  // sum of tr(G_i G_i^dagger) at the last evaluation
};
