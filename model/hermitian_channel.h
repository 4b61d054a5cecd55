#pragma once

#include <Eigen/Dense>
#include <chrono>
#include <functional>
#include <vector>

#include "model/channel_problem.h"
#include "model/matrix.h"

// ---- Hermitian coordinates ----
//
// Every operator the search handles is Hermitian (states, their images, the outcomes, the
// gradient's operators), so it is kept as N^2 real coordinates: the real parts of its lower
// triangle column by column (X(m,m), X(m+1,m), ..., X(N-1,m) for m = 0, 1, ...), then the
// imaginary parts of its strict lower triangle in the same order. The channel is then a real
// sparse matrix on them, and sums over states and outcomes are real matrix products. The dual
// coordinates count the off-diagonal entries twice, so that tr(X Y) is the dot product of the
// coordinates of X with the dual coordinates of Y.

inline int real_coordinate(int n, int m, int N) {  // n >= m
    return m * N - m * (m - 1) / 2 + n - m;
}

inline int imaginary_coordinate(int n, int m, int N) {  // n > m
    return N * (N + 1) / 2 + m * (N - 1) - m * (m - 1) / 2 + n - m - 1;
}

// Digit f (counted from the most significant of C digits base D) of index n: the index on
// use f of an index of the channel used C times.
inline int digit_of(int n, int f, int D, int C) {
    for (int t = C - 1; t > f; --t) n /= D;
    return n % D;
}

/// out = X v for the Hermitian X of coordinates x, its off-diagonal ones first multiplied by
/// `off_diagonal` (1/2 for dual coordinates).
void hermitian_times(const double* x, double off_diagonal, const Complex* v, Complex* out, int N);

/// The coordinates of the Hermitian part of X's leading N x N block; dual ones when `dual`.
void to_coordinates(const ComplexMatrix& X, int N, bool dual, double* x);

/// The N x N matrix of coordinates x (dual ones when `dual`).
ComplexMatrix from_coordinates(const double* x, int N, bool dual);

// Dense (Eigen) matrices to and from coordinates.

/// The coordinates (model/hermitian_channel.h) of |psi><psi|.
void pure_state_coordinates(const Eigen::VectorXcd& psi, double* x);

/// The N x N matrix of coordinates x (dual ones when `dual`).
void matrix_of_coordinates(const double* x, int N, bool dual, Eigen::MatrixXcd& matrix);

/// The coordinates (dual ones when `dual`) of the Hermitian matrix `matrix`.
void coordinates_of_matrix(const Eigen::MatrixXcd& matrix, bool dual, double* x);

// The channel E used C times in parallel on N = D^C, or its adjoint, on Hermitian coordinates,
// for each column of a matrix of them. It is a sequence of passes, each a sparse real matrix:
// one per use, the D^2 x D^2 superoperator sum_m K_m (x) conj(K_m) of that use acting on its
// own digit of the indices (use 0 the most significant digit, as MutInf's Kronecker products
// order them), or, when that moves fewer coordinates, one pass of the composite superoperator
// of all uses. For any other N, one pass of the composite superoperator over the leading
// N x N block. In dual coordinates the adjoint is the transpose.
//
// A channel between spaces of different dimension (Kraus operators D_out x D_in) takes
// operators on N_in = D_in^C to N_out = D_out^C, use by use (the operators between passes on
// D_out^f D_in^(C - f) dimensions) or in one pass of the composite superoperator, whichever
// moves fewer coordinates; its adjoint takes them back, the uses in the opposite order.
class HermitianChannel {
  public:
    /// \param kraus  M single-use Kraus operators, D x D.
    /// \param stop   Asked while the passes are built (seconds for D = 64), once that has gone
    ///               on for `patience`, and kept for apply(); once true it must stay true. A stop
    ///               while building leaves the channel incomplete: stopped() says so, and it must
    ///               not be applied.
    HermitianChannel(const ComplexMatrix3D& kraus, int D, int C, int N,
                     std::function<bool()> stop = {});
    /// The channel of a problem, square or not (its kraus, D, D_out, C and N).
    explicit HermitianChannel(const ChannelProblem& problem, std::function<bool()> stop = {});

    int N_in() const { return N_in_; }    // dimension of the inputs (the states)
    int N_out() const { return N_out_; }  // dimension of the outputs (and the outcomes)
    int pass_count() const { return static_cast<int>(passes_.size()); }  // sparse products
    bool stopped() const { return stopped_; }
    /// The stop apply() asks from now on (none when empty); not while another thread applies.
    void set_stop(std::function<bool()> stop) { stop_ = std::move(stop); }

    /// out = E(in), or E^dagger(in) in dual coordinates when `adjoint`, column by column: in
    /// has N_in^2 rows (N_out^2 for the adjoint), out is made N_out^2 (N_in^2) x in's columns.
    /// False when the stop cut it short: `out` is then incomplete.
    /// \param work  Scratch of the same size; its contents are lost.
    bool apply(const Eigen::MatrixXd& in, Eigen::MatrixXd& out, Eigen::MatrixXd& work,
               bool adjoint) const;

    // y = M x, M row by row: row i's entries are value[p] at column[p] for p in
    // [row_start[i], row_start[i + 1]).
    struct SparseMatrix {
        std::vector<int> row_start, column;
        std::vector<double> value;
    };
    struct Pass {
        SparseMatrix forward, adjoint;
    };

    // How long an application or the construction goes on before the stop is asked.
    static constexpr std::chrono::milliseconds patience{100};

  private:
    // apply() of a channel between spaces of different dimension, use by use.
    bool apply_between(const Eigen::MatrixXd& in, Eigen::MatrixXd& out, Eigen::MatrixXd& work,
                       bool adjoint) const;
    // The stop as the constructors ask it (see the constructor's `stop`).
    std::function<bool()> stopping_rule();
    // Whether an application to `columns` operators has enough multiply-adds to go on for
    // `patience`: a shorter one never asks the stop (nor reads the clock), and ends whole.
    bool may_outlast_patience(std::ptrdiff_t columns, bool adjoint) const;

    int N_in_ = 0, N_out_ = 0;
    std::vector<Pass> passes_;
    std::function<bool()> stop_;
    bool stopped_ = false;  // the stop came while the passes were built
};
