// The fast local ascent: the channel as a sparse real matrix on Hermitian coordinates (use by
// use, or through the composite superoperator when that is sparser), the mutual information
// and its exact gradient in the (G_j, b_k) parameterisation, and L-BFGS with a line search
// satisfying the strong Wolfe conditions (cubic interpolation), which accepts the quasi-Newton
// step with one evaluation on nearly every iteration.
#include "optimiser/fast_ascent.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using EMatrix = Eigen::MatrixXcd;  // column-major, entry (r, c) at data()[r + c * rows]
using RealVector = Eigen::VectorXd;

constexpr double ln2 = 0.6931471805599453;
// Probabilities are kept at least this, so that every logarithm and weight is finite; an
// entry of exactly 0 then adds 1e-300 * log(1e-300), far below a double's resolution of I.
constexpr double smallest_probability = 1e-300;

double not_a_number() {
    return std::numeric_limits<double>::quiet_NaN();
}

// ---- Hermitian coordinates ----
//
// Every operator the evaluation handles is Hermitian (states, their images, the outcomes'
// a_k a_k^dagger and the gradient's operators), so it is kept as N^2 real coordinates: the real
// parts of its lower triangle column by column (X(m,m), X(m+1,m), ..., X(N-1,m) for m = 0, 1,
// ...), then the imaginary parts of its strict lower triangle in the same order. The channel
// is then a real sparse matrix on them, and the table and the gradient's sums over states and
// outcomes are real matrix products, a quarter of the work of their complex forms. The dual
// coordinates count the off-diagonal entries twice, so that tr(X Y) is the dot product of the
// coordinates of X with the dual coordinates of Y.

int real_coordinate(int n, int m, int N) {  // n >= m
    return m * N - m * (m - 1) / 2 + n - m;
}

int imaginary_coordinate(int n, int m, int N) {  // n > m
    return N * (N + 1) / 2 + m * (N - 1) - m * (m - 1) / 2 + n - m - 1;
}

/// out = X v for the Hermitian X of coordinates x, its off-diagonal ones first multiplied by
/// `off_diagonal` (1/2 for dual coordinates).
void hermitian_times(const double* x, double off_diagonal, const Complex* v, Complex* out, int N) {
    const double* imaginary = x + N * (N + 1) / 2;
    for (int n = 0; n < N; ++n) out[n] = 0;
    for (int m = 0; m < N; ++m) {
        out[m] += *x++ * v[m];
        for (int n = m + 1; n < N; ++n) {
            const Complex entry(off_diagonal * *x++, off_diagonal * *imaginary++);
            out[n] += entry * v[m];
            out[m] += std::conj(entry) * v[n];
        }
    }
}

// Products of at least this many multiply-adds go through Eigen's blocked products; smaller
// ones through plain loops, which have no fixed cost.
constexpr std::ptrdiff_t blocked_product_size = 16 * 16 * 16 * 16;

/// out = lhs^T rhs: dot products of columns.
void product_of_columns(const Eigen::MatrixXd& lhs, const Eigen::MatrixXd& rhs,
                        Eigen::MatrixXd& out) {
    const std::ptrdiff_t length = lhs.rows(), rows = lhs.cols(), columns = rhs.cols();
    if (length * rows * columns >= blocked_product_size) {
        out.noalias() = lhs.transpose() * rhs;
        return;
    }
    for (std::ptrdiff_t c = 0; c < columns; ++c)
        for (std::ptrdiff_t row = 0; row < rows; ++row) {
            const double* __restrict a = lhs.data() + row * length;
            const double* __restrict b = rhs.data() + c * length;
            double sum[4] = {0, 0, 0, 0};  // four running sums, which the compiler vectorises
            std::ptrdiff_t e = 0;
            for (; e + 4 <= length; e += 4)
                for (int t = 0; t < 4; ++t) sum[t] += a[e + t] * b[e + t];
            for (; e < length; ++e) sum[0] += a[e] * b[e];
            out(row, c) = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }
}

/// out = lhs rhs, or lhs rhs^T when `transposed`.
void product(const Eigen::MatrixXd& lhs, const Eigen::MatrixXd& rhs, bool transposed,
             Eigen::MatrixXd& out) {
    const std::ptrdiff_t rows = lhs.rows(), inner = lhs.cols(), columns = out.cols();
    if (rows * inner * columns >= blocked_product_size) {
        if (transposed)
            out.noalias() = lhs * rhs.transpose();
        else
            out.noalias() = lhs * rhs;
        return;
    }
    // rhs(i, c), or rhs(c, i), at rhs.data()[i * step + c * stride]
    const std::ptrdiff_t step = transposed ? rhs.rows() : 1;
    const std::ptrdiff_t stride = transposed ? 1 : rhs.rows();
    constexpr int block = 8;  // rows summed in registers
    for (std::ptrdiff_t c = 0; c < columns; ++c) {
        const double* weights = rhs.data() + c * stride;
        double* __restrict o = out.data() + c * rows;
        std::ptrdiff_t row = 0;
        for (; row + block <= rows; row += block) {
            double sum[block] = {};
            for (std::ptrdiff_t i = 0; i < inner; ++i) {
                const double w = weights[i * step];
                const double* __restrict a = lhs.data() + i * rows + row;
                for (int t = 0; t < block; ++t) sum[t] += a[t] * w;
            }
            for (int t = 0; t < block; ++t) o[row + t] = sum[t];
        }
        for (; row < rows; ++row) {
            double sum = 0;
            for (std::ptrdiff_t i = 0; i < inner; ++i) sum += lhs(row, i) * weights[i * step];
            o[row] = sum;
        }
    }
}

}  // namespace

// ---- the channel ----

// The channel E (or its adjoint) on Hermitian coordinates, for each column of a matrix of
// them. It is a sequence of passes, each a sparse real matrix: with N = D^C, one per use, the
// D^2 x D^2 superoperator sum_m K_m (x) conj(K_m) of that use acting on its own digit of the
// indices (use 0 the most significant digit, as MutInf's Kronecker products order them), or,
// when that moves fewer coordinates, one pass of the composite superoperator of all uses, the
// product of theirs; otherwise one pass of the composite superoperator over the leading N x N
// block. In dual coordinates the adjoint is the transpose.
struct FastAscent::Channel {
    // y = M x, M row by row: row i's entries are value[p] at column[p] for p in
    // [row_start[i], row_start[i + 1]).
    struct SparseMatrix {
        std::vector<int> row_start, column;
        std::vector<double> value;
    };
    struct Pass {
        SparseMatrix forward, adjoint;
    };
    int N = 0;
    std::vector<Pass> passes;

    /// out = E(in), or E^dagger(in) in dual coordinates when `adjoint`, column by column.
    /// \param work  Scratch of the same size; its contents are lost.
    void apply(const Eigen::MatrixXd& in, Eigen::MatrixXd& out, Eigen::MatrixXd& work,
               bool adjoint) const;
};

namespace {

// Digit f (counted from the most significant of C digits base D) of index n.
int digit_of(int n, int f, int D, int C) {
    for (int t = C - 1; t > f; --t) n /= D;
    return n % D;
}

// The superoperator entry <a,b| E |c,d> = sum_m K_m[a][c] conj(K_m[b][d]) of the channel used
// C times, the product over uses of the single-use entries of the digits; indices beyond D^C
// belong to no operator and give 0.
Complex composite_superoperator_entry(const ComplexMatrix3D& kraus, int D, int C, long long limit,
                                      int a, int b, int c, int d) {
    if (a >= limit || b >= limit || c >= limit || d >= limit) return 0;
    Complex product = 1;
    for (int f = 0; f < C && product != Complex(0.0); ++f) {
        const int af = digit_of(a, f, D, C), bf = digit_of(b, f, D, C);
        const int cf = digit_of(c, f, D, C), df = digit_of(d, f, D, C);
        Complex sum = 0;
        for (const ComplexMatrix& K : kraus) sum += K[af][cf] * std::conj(K[bf][df]);
        product *= sum;
    }
    return product;
}

// A nonzero superoperator entry <a,b| E |c,d>: Y(a, b) += value X(c, d).
struct EntryMove {
    int a, b, c, d;
    Complex value;
};

// The nonzero entries <a,b| E |c,d> for indices below `base`.
std::vector<EntryMove> nonzero_entries(int base,
                                       const std::function<Complex(int, int, int, int)>& entry) {
    std::vector<EntryMove> entries;
    for (int a = 0; a < base; ++a)
        for (int b = 0; b < base; ++b)
            for (int c = 0; c < base; ++c)
                for (int d = 0; d < base; ++d) {
                    const Complex v = entry(a, b, c, d);
                    if (v != Complex(0.0)) entries.push_back({a, b, c, d, v});
                }
    return entries;
}

// The moves of the N x N entries made by superoperator `entries` acting on the digit of place
// value `stride` (base `base`) of the row and column indices.
std::vector<EntryMove> moves_on_digit(const std::vector<EntryMove>& entries, int base, int stride,
                                      int N) {
    std::vector<std::vector<int>> with_digit(base);  // [digit]: the indices 0..N-1 with it
    for (int n = 0; n < N; ++n) with_digit[(n / stride) % base].push_back(n);
    std::vector<EntryMove> moves;
    for (const EntryMove& e : entries)
        for (int column : with_digit[e.d])
            for (int row : with_digit[e.c])
                moves.push_back({row + (e.a - e.c) * stride, column + (e.b - e.d) * stride, row,
                                 column, e.value});
    return moves;
}

// The superoperator entries of C uses on N = D^C, products of the single-use ones.
std::vector<EntryMove> composite_entries(const std::vector<EntryMove>& single, int D, int C) {
    std::vector<EntryMove> entries = {{0, 0, 0, 0, 1.0}};
    for (int f = 0; f < C; ++f) {
        std::vector<EntryMove> next;
        next.reserve(entries.size() * single.size());
        for (const EntryMove& e : entries)
            for (const EntryMove& s : single)
                next.push_back({e.a * D + s.a, e.b * D + s.b, e.c * D + s.c, e.d * D + s.d,
                                e.value * s.value});
        entries = std::move(next);
    }
    return entries;
}

struct CoordinateMove {
    int out, in;
    double value;
};

/// The sparse matrix of the moves, duplicates summed (in order of `in`) and zeros left out.
FastAscent::Channel::SparseMatrix sparse_matrix(std::vector<CoordinateMove> moves, int size) {
    std::sort(moves.begin(), moves.end(), [](const CoordinateMove& x, const CoordinateMove& y) {
        return x.out != y.out ? x.out < y.out : x.in < y.in;
    });
    FastAscent::Channel::SparseMatrix matrix;
    matrix.row_start.assign(size + 1, 0);
    for (std::size_t i = 0; i < moves.size();) {
        const CoordinateMove& first = moves[i];
        double value = 0;
        for (; i < moves.size() && moves[i].out == first.out && moves[i].in == first.in; ++i)
            value += moves[i].value;
        if (value == 0) continue;
        matrix.column.push_back(first.in);
        matrix.value.push_back(value);
        ++matrix.row_start[first.out + 1];
    }
    for (int row = 0; row < size; ++row) matrix.row_start[row + 1] += matrix.row_start[row];
    return matrix;
}

// The pass of a map that keeps operators Hermitian, from its moves of complex entries: only
// the lower triangle of its output is needed, and an input above the diagonal is the
// conjugate of its mirror image.
FastAscent::Channel::Pass hermitian_pass(const std::vector<EntryMove>& moves, int N) {
    std::vector<CoordinateMove> real_moves;
    for (const EntryMove& move : moves) {
        if (move.a < move.b) continue;
        const bool mirrored = move.c < move.d;
        const int c = mirrored ? move.d : move.c, d = mirrored ? move.c : move.d;
        const double sign = mirrored ? -1 : 1;  // X(c, d) = X_re -+ i X_im
        const double vr = move.value.real(), vi = move.value.imag();
        const int out_re = real_coordinate(move.a, move.b, N), in_re = real_coordinate(c, d, N);
        const int in_im = c > d ? imaginary_coordinate(c, d, N) : -1;
        real_moves.push_back({out_re, in_re, vr});
        if (in_im >= 0) real_moves.push_back({out_re, in_im, -sign * vi});
        if (move.a > move.b) {
            const int out_im = imaginary_coordinate(move.a, move.b, N);
            real_moves.push_back({out_im, in_re, vi});
            if (in_im >= 0) real_moves.push_back({out_im, in_im, sign * vr});
        }
    }
    FastAscent::Channel::Pass pass;
    pass.forward = sparse_matrix(real_moves, N * N);
    for (CoordinateMove& move : real_moves) std::swap(move.out, move.in);
    pass.adjoint = sparse_matrix(std::move(real_moves), N * N);
    return pass;
}

std::size_t entries_of(const FastAscent::Channel::Pass& pass) {
    return pass.forward.value.size();
}

long long power(int base, int exponent, long long cap) {
    long long p = 1;
    for (int i = 0; i < exponent && p <= cap; ++i) p *= base;
    return p;
}

/// y_i = M x_i for `width` operators i at once, their coordinates `size` apart: the rows of M
/// are read once for all of them, and their sums are independent chains.
template <int width>
void multiply_sparse(const FastAscent::Channel::SparseMatrix& matrix, const double* x,
                     double* __restrict y, std::ptrdiff_t size) {
    const int* start = matrix.row_start.data();
    const int* column = matrix.column.data();
    const double* value = matrix.value.data();
    for (std::ptrdiff_t row = 0; row < size; ++row) {
        double sum[width] = {};
        for (int p = start[row]; p < start[row + 1]; ++p) {
            const double v = value[p];
            const double* in = x + column[p];
            for (int i = 0; i < width; ++i) sum[i] += v * in[i * size];
        }
        for (int i = 0; i < width; ++i) y[row + i * size] = sum[i];
    }
}

}  // namespace

void FastAscent::Channel::apply(const Eigen::MatrixXd& in, Eigen::MatrixXd& out,
                                Eigen::MatrixXd& work, bool adjoint) const {
    const int total = static_cast<int>(passes.size());
    const std::ptrdiff_t size = in.rows(), count = in.cols();
    constexpr int width = 4;
    for (std::ptrdiff_t first = 0; first < count; first += width) {
        const double* x = in.data() + first * size;
        for (int f = 0; f < total; ++f) {
            // The last pass writes `out`; the ones before alternate so that none reads what
            // it writes.
            double* y = ((total - 1 - f) % 2 == 0 ? out : work).data() + first * size;
            const SparseMatrix& matrix = adjoint ? passes[f].adjoint : passes[f].forward;
            switch (std::min<std::ptrdiff_t>(count - first, width)) {
                case 4:
                    multiply_sparse<4>(matrix, x, y, size);
                    break;
                case 3:
                    multiply_sparse<3>(matrix, x, y, size);
                    break;
                case 2:
                    multiply_sparse<2>(matrix, x, y, size);
                    break;
                default:
                    multiply_sparse<1>(matrix, x, y, size);
            }
            x = y;
        }
    }
}

AscentProblem ascent_problem(const MutInf& problem) {
    AscentProblem p;
    p.D = problem.D, p.N = problem.N, p.J = problem.J, p.M = problem.M, p.C = problem.C;
    p.K = std::max(problem.K, problem.N);
    p.kraus = MutInf::Init3DMatrix(p.M, p.D, p.D);
    for (int m = 0; m < p.M; ++m)
        for (int r = 0; r < p.D; ++r)
            for (int c = 0; c < p.D; ++c) p.kraus[m][r][c] = problem.Cap[0][m][r][c];
    return p;
}

FastAscent::FastAscent(const MutInf& problem) : FastAscent(ascent_problem(problem)) {}

FastAscent::FastAscent(const AscentProblem& problem) : problem_(problem) {
    auto channel = std::make_unique<Channel>();
    const int D = problem.D, C = problem.C, N = problem.N;
    channel->N = N;
    const long long full = power(D, C, N);
    if (full == N) {
        const std::vector<EntryMove> single = nonzero_entries(D, [&](int a, int b, int c, int d) {
            return composite_superoperator_entry(problem.kraus, D, 1, D, a, b, c, d);
        });
        std::size_t use_by_use = 0;
        for (int f = 0; f < C; ++f) {
            const int stride = static_cast<int>(power(D, C - 1 - f, N));
            channel->passes.push_back(hermitian_pass(moves_on_digit(single, D, stride, N), N));
            use_by_use += entries_of(channel->passes.back()) + N * N;
        }
        // The composite superoperator has single.size()^C complex entries; when that is not
        // far more than the passes use by use hold, its one pass replaces them if it moves
        // fewer coordinates (every pass also writes all N^2).
        if (C > 1 && std::pow(static_cast<double>(single.size()), C) <= 2.0 * use_by_use) {
            Channel::Pass composite = hermitian_pass(composite_entries(single, D, C), N);
            if (entries_of(composite) + N * N < use_by_use) {
                channel->passes.clear();
                channel->passes.push_back(std::move(composite));
            }
        }
    } else {
        channel->passes.push_back(
            hermitian_pass(nonzero_entries(N,
                                           [&](int a, int b, int c, int d) {
                                               return composite_superoperator_entry(
                                                   problem.kraus, D, C, full, a, b, c, d);
                                           }),
                           N));
    }
    channel_ = std::move(channel);
}

FastAscent::~FastAscent() = default;

// ---- the objective ----

// The evaluation's buffers: the Hermitian operators of the J states and K outcomes as columns
// of coordinates.
struct AscentObjective::Work {
    const FastAscent::Channel& channel;
    int N, J, K, r;
    int state_entries;                // complex entries of G_1..G_J, J N r
    Eigen::MatrixXd states, images;   // N^2 x J: rho_j; E(rho_j)
    Eigen::MatrixXd work;             // N^2 x J: the channel's scratch
    Eigen::MatrixXd outcomes;         // N^2 x K: a_k a_k^dagger, dual coordinates
    Eigen::MatrixXd Pi, T;            // N^2 x J: sum_k W(j,k) a_k a_k^dagger; E^dagger of it (dual)
    Eigen::MatrixXd weighted_images;  // N^2 x K: sum_j W(j,k) E(rho_j)
    EMatrix L;                        // N x N: lower Cholesky factor of S = B B^dagger
    RealVector inverse_diagonal;      // N: 1 / L(n, n)
    EMatrix A;                        // N x K: a_k = L^-1 b_k
    EMatrix Y, V;                     // N x K
    EMatrix H;                        // N x N
    Eigen::MatrixXd P;                // p(j,k) of the last evaluation
    RealVector prior, outcome;
    Eigen::MatrixXd W;  // dI/dp(j,k), bits

    Work(const FastAscent::Channel& channel, const AscentProblem& p, int rank)
        : channel(channel),
          N(p.N),
          J(p.J),
          K(p.K),
          r(rank > 0 && rank < p.N ? rank : p.N),
          state_entries(p.J * p.N * r),
          states(N * N, J),
          images(N * N, J),
          work(N * N, J),
          outcomes(N * N, K),
          Pi(N * N, J),
          T(N * N, J),
          weighted_images(N * N, K),
          L(N, N),
          inverse_diagonal(N),
          A(N, K),
          Y(N, K),
          V(N, K),
          H(N, N),
          P(J, K),
          prior(J),
          outcome(K),
          W(J, K) {}

    int size() const { return 2 * (state_entries + N * K); }
    double evaluate(const double* x, double* gradient);
    // Entry (n, m) of state j of the last evaluation.
    Complex state(int j, int n, int m) const {
        const double* x = states.data() + static_cast<std::ptrdiff_t>(j) * N * N;
        if (n == m) return x[real_coordinate(n, n, N)];
        const Complex lower(x[real_coordinate(std::max(n, m), std::min(n, m), N)],
                            x[imaginary_coordinate(std::max(n, m), std::min(n, m), N)]);
        return n > m ? lower : std::conj(lower);
    }
};

double AscentObjective::Work::evaluate(const double* x, double* gradient) {
    const Complex* z = reinterpret_cast<const Complex*>(x);
    double total = 0;
    for (int i = 0; i < state_entries; ++i) total += std::norm(z[i]);
    if (!(total > 0) || !std::isfinite(total)) return not_a_number();

    // rho_j = G_j G_j^dagger / total.
    const double inverse_total = 1 / total;
    for (int j = 0; j < J; ++j) {
        const Complex* G = z + j * N * r;
        double* re = states.data() + static_cast<std::ptrdiff_t>(j) * N * N;
        double* im = re + N * (N + 1) / 2;
        for (int m = 0; m < N; ++m) {
            double diagonal = 0;
            for (int l = 0; l < r; ++l) diagonal += std::norm(G[m + N * l]);
            *re++ = diagonal * inverse_total;
            for (int n = m + 1; n < N; ++n) {
                Complex entry = G[n] * std::conj(G[m]);
                for (int l = 1; l < r; ++l) entry += G[n + N * l] * std::conj(G[m + N * l]);
                *re++ = entry.real() * inverse_total;
                *im++ = entry.imag() * inverse_total;
            }
        }
    }
    channel.apply(states, images, work, false);

    // S = B B^dagger = L L^dagger (its lower triangle), then a_k = L^-1 b_k.
    const Complex* B = z + state_entries;  // N x K, column-major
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
        if (!(diagonal > 0)) return not_a_number();
        diagonal = std::sqrt(diagonal);
        L(m, m) = diagonal;
        inverse_diagonal(m) = 1 / diagonal;
        for (int n = m + 1; n < N; ++n) {
            Complex entry = L(n, m);
            for (int q = 0; q < m; ++q) entry -= L(n, q) * std::conj(L(m, q));
            L(n, m) = entry * inverse_diagonal(m);
        }
    }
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
        double* re = outcomes.data() + static_cast<std::ptrdiff_t>(k) * N * N;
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

    // p(j,k) = tr(E(rho_j) a_k a_k^dagger).
    product_of_columns(images, outcomes, P);
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < J; ++j)
            P(j, k) = std::max(P(j, k), smallest_probability);  // a not-a-number stays one
    prior = P.rowwise().sum();
    outcome = P.colwise().sum().transpose();
    double information = 0;
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < J; ++j) {
            const double log_ratio = std::log(P(j, k) / (prior(j) * outcome(k)));
            information += P(j, k) * log_ratio;
            W(j, k) = (log_ratio - 1) / ln2;
        }
    information /= ln2;
    if (!gradient || !std::isfinite(information)) return information;

    Complex* g = reinterpret_cast<Complex*>(gradient);
    // The information moves with rho_j as tr(T_j d rho_j), with
    // T_j = E^dagger(sum_k W(j,k) a_k a_k^dagger); through rho_j = G_j G_j^dagger / total, its
    // gradient in G_j is 2 (T_j - c) G_j / total with c = sum_j tr(T_j rho_j) = sum W p.
    const double c = (W.array() * P.array()).sum();
    product(outcomes, W, true, Pi);
    channel.apply(Pi, T, work, true);
    const double scale = 2 / total;
    for (int j = 0; j < J; ++j)
        for (int l = 0; l < r; ++l) {
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(j) * N * r + N * l;
            Complex* gradient_G = g + first;
            hermitian_times(T.data() + static_cast<std::ptrdiff_t>(j) * N * N, 0.5, z + first,
                            gradient_G, N);
            for (int n = 0; n < N; ++n) gradient_G[n] = (gradient_G[n] - c * z[first + n]) * scale;
        }

    // In a_k it moves as 2 Re(da_k^dagger Y_k), Y_k = sum_j W(j,k) E(rho_j) a_k. Through
    // A = L^-1 B with L L^dagger = B B^dagger, the gradient in B is 2 L^-dagger (Y - H A), H
    // the Hermitian matrix with the lower triangle of Y A^dagger and the real part of its
    // diagonal (from the derivative of the Cholesky factor).
    product(images, W, false, weighted_images);
    for (int k = 0; k < K; ++k)
        hermitian_times(weighted_images.data() + static_cast<std::ptrdiff_t>(k) * N * N, 1.0,
                        A.data() + k * N, Y.data() + k * N, N);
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
    Complex* gradient_B = g + state_entries;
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
    return information;
}

AscentObjective::AscentObjective(const FastAscent& ascent, int state_rank)
    : work_(std::make_unique<Work>(*ascent.channel_, ascent.problem_, state_rank)) {}

AscentObjective::~AscentObjective() = default;

int AscentObjective::size() const {
    return work_->size();
}

std::vector<double> AscentObjective::parameters(const AscentPoint& point) const {
    const Work& w = *work_;
    const int N = w.N, J = w.J, K = w.K, r = w.r;
    if (static_cast<int>(point.rho.size()) < J || static_cast<int>(point.A_dagger.size()) < K)
        return {};
    for (int j = 0; j < J; ++j)
        if (static_cast<int>(point.rho[j].size()) < N ||
            static_cast<int>(point.rho[j][0].size()) < N)
            return {};
    for (int k = 0; k < K; ++k)
        if (static_cast<int>(point.A_dagger[k].size()) < N) return {};

    std::vector<double> x(w.size());
    Complex* z = reinterpret_cast<Complex*>(x.data());
    // G_j: the r largest eigenvalues' vectors of rho_j, scaled by their roots; every G_j is
    // then scaled so that sum_j |G_j|^2 = J (entries of order 1, like those of B).
    Eigen::SelfAdjointEigenSolver<EMatrix> eigen(N);
    EMatrix state(N, N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                state(a, b) = 0.5 * (point.rho[j][a][b] + std::conj(point.rho[j][b][a]));
        eigen.compute(state);
        if (eigen.info() != Eigen::Success) return {};
        Eigen::Map<EMatrix> G(z + j * N * r, N, r);
        for (int col = 0; col < r; ++col) {
            const double value = std::max(eigen.eigenvalues()(N - 1 - col), 0.0);
            G.col(col) = std::sqrt(value) * eigen.eigenvectors().col(N - 1 - col);
            total += value;
        }
    }
    if (!(total > 0) || !std::isfinite(total)) return {};
    const double scale = std::sqrt(J / total);
    for (int i = 0; i < w.state_entries; ++i) z[i] *= scale;

    // B: the outcomes' vectors made complete, L^-1 b_k, so that S = I at the start.
    EMatrix B(N, K);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) B(n, k) = point.A_dagger[k][n];
    Eigen::LLT<EMatrix> cholesky(B * B.adjoint());
    if (cholesky.info() != Eigen::Success || !B.allFinite()) return {};
    cholesky.matrixL().solveInPlace(B);
    Eigen::Map<EMatrix>(z + w.state_entries, N, K) = B;
    return x;
}

double AscentObjective::value(const double* x) {
    return work_->evaluate(x, nullptr);
}

double AscentObjective::value_and_gradient(const double* x, double* gradient) {
    return work_->evaluate(x, gradient);
}

namespace {

RealMatrix tarnel_table(const Eigen::MatrixXd& P, const RealVector& prior,
                        const RealVector& outcome) {
    const int J = static_cast<int>(P.rows()), K = static_cast<int>(P.cols());
    RealMatrix table = MutInf::Init2DRealMatrix(J + 1, K + 1);
    for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) table[j][k] = P(j, k);
        table[j][K] = prior(j);
    }
    for (int k = 0; k < K; ++k) table[J][k] = outcome(k);
    return table;
}

}  // namespace

AscentPoint AscentObjective::point(const double* x) {
    Work& w = *work_;
    w.evaluate(x, nullptr);
    AscentPoint p;
    p.rho = MutInf::Init3DMatrix(w.J, w.N, w.N);
    for (int j = 0; j < w.J; ++j)
        for (int a = 0; a < w.N; ++a)
            for (int b = 0; b < w.N; ++b) p.rho[j][a][b] = w.state(j, a, b);
    p.A_dagger = MutInf::Init2DMatrix(w.K, w.N);
    for (int k = 0; k < w.K; ++k)
        for (int n = 0; n < w.N; ++n) p.A_dagger[k][n] = w.A(n, k);
    return p;
}

// ---- the ascent ----

namespace {

// splitmix64: a small generator whose sequence is fixed by its seed on every platform.
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return ((next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }  // (0, 1)
    // A standard complex Gaussian (Box-Muller): real and imaginary parts of variance 1/2.
    Complex gaussian() {
        const double radius = std::sqrt(-std::log(uniform()));
        const double angle = 6.283185307179586 * uniform();  // 2 pi
        return {radius * std::cos(angle), radius * std::sin(angle)};
    }

  private:
    std::uint64_t state_;
};

// The limited-memory inverse Hessian approximation of the minimised function -I. Its pairs
// live in a ring of preallocated columns, so that an iteration allocates nothing.
class LimitedMemory {
  public:
    LimitedMemory(int capacity, int size)
        : capacity_(std::max(capacity, 1)),
          s_(size, capacity_ + 1),
          y_(size, capacity_ + 1),
          rho_(capacity_ + 1),
          squared_norm_(capacity_ + 1),
          a_(capacity_ + 1) {}
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }

    // Keeps the pair s = x_new - x, y = g_new - g when it has positive curvature; otherwise
    // leaves the memory as it is. When full, the oldest pair makes room.
    void add(const RealVector& x_new, const RealVector& x, const RealVector& g_new,
             const RealVector& g) {
        // The ring has one column more than pairs: the next pair is written there first.
        const int next = slot(count_);
        auto s = s_.col(next), y = y_.col(next);
        s = x_new - x;
        y = g_new - g;
        const double sy = s.dot(y);
        if (!(sy > 1e-12 * s.norm() * y.norm())) return;
        rho_(next) = 1 / sy;
        squared_norm_(next) = y.squaredNorm();
        if (count_ == capacity_)
            first_ = (first_ + 1) % (capacity_ + 1);
        else
            ++count_;
    }

    /// direction = -H gradient (the two-loop recursion). Each update of the direction also
    /// takes the dot product the next step needs, so that every step is one pass.
    void direction(const RealVector& gradient, RealVector& direction) {
        const std::ptrdiff_t size = gradient.size();
        double* d = direction.data();
        for (std::ptrdiff_t e = 0; e < size; ++e) d[e] = -gradient(e);
        if (count_ == 0) return;
        double dot = s_.col(slot(count_ - 1)).dot(direction);
        for (int i = count_ - 1; i >= 0; --i) {
            const int p = slot(i);
            a_(p) = rho_(p) * dot;
            dot = update_and_dot(-a_(p), y_.col(p).data(),
                                 i > 0 ? s_.col(slot(i - 1)).data() : y_.col(p).data(), d, size);
        }
        // dot is now y_oldest . direction; the scaling by s.y / y.y of the newest pair
        // multiplies it too.
        const int newest = slot(count_ - 1);
        const double scale = 1 / (rho_(newest) * squared_norm_(newest));
        for (std::ptrdiff_t e = 0; e < size; ++e) d[e] *= scale;
        dot *= scale;
        for (int i = 0; i < count_; ++i) {
            const int p = slot(i);
            const double b = rho_(p) * dot;
            dot = update_and_dot(a_(p) - b, s_.col(p).data(),
                                 i + 1 < count_ ? y_.col(slot(i + 1)).data() : s_.col(p).data(), d,
                                 size);
        }
    }

  private:
    int slot(int i) const { return (first_ + i) % (capacity_ + 1); }  // of the i-th oldest pair

    int capacity_;
    int first_ = 0, count_ = 0;
    Eigen::MatrixXd s_, y_;    // size x (capacity + 1): the pairs' columns, and one free
    RealVector rho_;           // 1 / (s . y) of each column
    RealVector squared_norm_;  // y . y of each column
    RealVector a_;             // the two-loop recursion's weights

    /// direction += weight * v; returns w . direction (the updated one).
    static double update_and_dot(double weight, const double* __restrict v,
                                 const double* __restrict w, double* __restrict direction,
                                 std::ptrdiff_t size) {
        double sum[4] = {0, 0, 0, 0};  // four running sums, which the compiler vectorises
        std::ptrdiff_t e = 0;
        for (; e + 4 <= size; e += 4)
            for (int t = 0; t < 4; ++t) {
                direction[e + t] += weight * v[e + t];
                sum[t] += w[e + t] * direction[e + t];
            }
        for (; e < size; ++e) {
            direction[e] += weight * v[e];
            sum[0] += w[e] * direction[e];
        }
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
};

// A point on the search line: step, value and slope of the minimised function.
struct LinePoint {
    double step, value, slope;
};

// The minimiser of the cubic through two line points, kept inside the central 80 % of the
// interval between them; the midpoint when the cubic has no usable minimiser.
double cubic_step(const LinePoint& p, const LinePoint& q) {
    const double lo = std::min(p.step, q.step), hi = std::max(p.step, q.step);
    const double width = hi - lo;
    double step = 0.5 * (lo + hi);
    if (std::isfinite(p.value) && std::isfinite(q.value)) {
        const double d1 = p.slope + q.slope - 3 * (p.value - q.value) / (p.step - q.step);
        const double radicand = d1 * d1 - p.slope * q.slope;
        if (radicand >= 0) {
            const double d2 = (q.step > p.step ? 1 : -1) * std::sqrt(radicand);
            const double denominator = q.slope - p.slope + 2 * d2;
            if (denominator != 0) {
                const double candidate =
                    q.step - (q.step - p.step) * (q.slope + d2 - d1) / denominator;
                if (std::isfinite(candidate)) step = candidate;
            }
        }
    }
    return std::clamp(step, lo + 0.1 * width, hi - 0.1 * width);
}

constexpr double sufficient_decrease = 1e-4;  // c1 of the Wolfe conditions
constexpr double curvature = 0.9;             // c2: a quasi-Newton step is accepted at once

}  // namespace

AscentResult FastAscent::ascend(AscentObjective& objective, const AscentPoint& start,
                                const AscentSettings& settings, const AscentObserver& observer,
                                int iterations_before) const {
    AscentResult result;
    result.iterations = iterations_before;
    result.point = start;
    const std::vector<double> x0 = objective.parameters(start);
    if (x0.empty()) return result;

    const int n = objective.size();
    RealVector x = Eigen::Map<const RealVector>(x0.data(), n);
    RealVector g(n), direction(n), trial_x(n), trial_g(n);
    // f is -I: the ascent minimises it.
    auto evaluate = [&](const RealVector& at, RealVector& gradient) {
        ++result.evaluations;
        const double value = -objective.value_and_gradient(at.data(), gradient.data());
        gradient = -gradient;
        return value;
    };
    double f = evaluate(x, g);
    if (!std::isfinite(f)) return result;

    LimitedMemory memory(settings.memory, n);
    int small_gains = 0;
    result.end = AscentEnd::iteration_limit;
    while (result.iterations - iterations_before < settings.max_iterations) {
        if (g.lpNorm<Eigen::Infinity>() == 0) {
            result.end = AscentEnd::converged;
            break;
        }
        memory.direction(g, direction);
        double slope = g.dot(direction);
        if (!(slope < 0)) {
            memory.clear();
            direction = -g;
            slope = g.dot(direction);
        }
        // The quasi-Newton step is tried first; without curvature pairs, a step of length 1.
        const double first_step = memory.empty() ? 1 / direction.norm() : 1.0;

        // The strong Wolfe conditions, by bracketing and cubic interpolation (Nocedal and
        // Wright, algorithms 3.5 and 3.6). trial_x / trial_g always hold the last probe. A stop
        // asked for ends the search before the next probe: x and f stay the accepted point.
        const LinePoint origin{0, f, slope};
        bool stopped = false;
        auto probe = [&](double step) {
            if (settings.should_stop && settings.should_stop()) {
                stopped = true;
                return LinePoint{step, HUGE_VAL, 0};
            }
            trial_x = x + step * direction;
            const double value = evaluate(trial_x, trial_g);
            return LinePoint{step, std::isfinite(value) ? value : HUGE_VAL, trial_g.dot(direction)};
        };
        auto acceptable = [&](const LinePoint& p) {
            return std::abs(p.slope) <= -curvature * slope;
        };
        auto decreases = [&](const LinePoint& p) {
            return p.value <= f + sufficient_decrease * p.step * slope;
        };
        bool found = false;
        LinePoint last{0, f, slope};
        LinePoint lo = origin, hi = origin;
        bool bracketed = false;
        double step = first_step;
        for (int i = 0; i < 30 && !found && !bracketed && !stopped; ++i) {
            last = probe(step);
            if (!decreases(last) || (i > 0 && last.value >= lo.value)) {
                hi = last, bracketed = true;
            } else if (acceptable(last)) {
                found = true;
            } else if (last.slope >= 0) {
                hi = lo, lo = last, bracketed = true;
            } else {
                lo = last;
                step *= 4;
            }
        }
        // Changes of f below this are rounding: a bracket over which the slope at the start
        // promises no more holds no point the values can tell apart.
        const double resolution =
            4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(f));
        for (int i = 0; i < 40 && bracketed && !found && !stopped; ++i) {
            if (std::abs(hi.step - lo.step) <= 1e-14 * std::max(lo.step, hi.step)) break;
            if (-slope * std::max(lo.step, hi.step) <= resolution) break;
            last = probe(cubic_step(lo, hi));
            if (!decreases(last) || last.value >= lo.value) {
                hi = last;
            } else if (acceptable(last)) {
                found = true;
            } else {
                if (last.slope * (hi.step - lo.step) >= 0) hi = lo;
                lo = last;
            }
        }
        if (stopped) {
            result.end = AscentEnd::gave_up;
            break;
        }
        if (!found && lo.step > 0) {
            // The conditions could not both be met (the values differ by rounding only): the
            // lowest point found is taken.
            if (last.step != lo.step) last = probe(lo.step);
            found = true;
        }
        if (!found) {
            if (!memory.empty()) {
                memory.clear();  // a last try along the gradient itself
                continue;
            }
            result.end = AscentEnd::converged;  // no step gains any more
            break;
        }

        memory.add(trial_x, x, trial_g, g);
        const double gain = f - last.value;
        x.swap(trial_x);
        g.swap(trial_g);
        f = last.value;
        ++result.iterations;
        if (observer && !observer(result.iterations, -f)) {
            result.end = AscentEnd::gave_up;
            break;
        }
        small_gains = gain < settings.gain_tolerance ? small_gains + 1 : 0;
        if (small_gains >= 2) {
            result.end = AscentEnd::converged;
            break;
        }
    }

    result.point = objective.point(x.data());
    const AscentObjective::Work& w = *objective.work_;
    result.prob_table = tarnel_table(w.P, w.prior, w.outcome);
    result.MI = -f;
    return result;
}

namespace {

// The state whose slot the point uses worst: one of prior below 1e-3 / J, else the one of
// smaller prior of the two states whose output distributions p(.|j) are closest (L1). Local
// maxima typically spend a slot on such a near copy of another state.
int most_redundant_state(const RealMatrix& table, int J, int K) {
    int worst = 0;
    double closest = HUGE_VAL;
    for (int j = 0; j < J; ++j) {
        const double prior = table[j][K];
        if (prior < 1e-3 / J) return j;
        for (int i = 0; i < J; ++i) {
            if (i == j || table[i][K] < prior) continue;
            double distance = 0;
            for (int k = 0; k < K; ++k)
                distance += std::abs(table[j][k] / prior - table[i][k] / table[i][K]);
            if (distance < closest) closest = distance, worst = j;
        }
    }
    return worst;
}

/// Replaces state j by a random pure state of prior 1/J (before the traces are made to sum
/// to 1 again).
void replace_state(AscentPoint& point, int j, int J, int N, SplitMix& random) {
    std::vector<Complex> state(N);
    double norm = 0;
    for (Complex& entry : state) entry = random.gaussian(), norm += std::norm(entry);
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < N; ++b)
            point.rho[j][a][b] = state[a] * std::conj(state[b]) / (J * norm);
    double total = 0;
    for (int i = 0; i < J; ++i)
        for (int n = 0; n < N; ++n) total += point.rho[i][n][n].real();
    for (int i = 0; i < J; ++i)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) point.rho[i][a][b] /= total;
}

}  // namespace

AscentResult FastAscent::run(const AscentPoint& start, const AscentSettings& settings) const {
    // The observer sees the best value of this start so far: a revival starts lower.
    double best_value = -HUGE_VAL;
    AscentObserver observer;
    if (settings.observer)
        observer = [&](int iteration, double value) {
            return settings.observer(iteration, std::max(value, best_value));
        };
    AscentObjective objective(*this, settings.state_rank);
    AscentResult best = ascend(objective, start, settings, observer, 0);
    SplitMix random(settings.revival_seed);
    const int J = problem_.J, K = problem_.K, N = problem_.N;
    double reference = HUGE_VAL;  // the other starts' best, once asked
    auto agrees = [&](double value) {
        if (!settings.best_of_other_starts) return false;
        if (reference == HUGE_VAL) reference = settings.best_of_other_starts();
        return value >= reference - settings.agreement_tolerance;
    };
    for (int failures = 0; failures < settings.revivals && best.end == AscentEnd::converged &&
                           J > 1 && !agrees(best.MI);) {
        best_value = best.MI;
        AscentPoint next = best.point;
        replace_state(next, most_redundant_state(best.prob_table, J, K), J, N, random);
        AscentResult r = ascend(objective, next, settings, observer, best.iterations);
        r.evaluations += best.evaluations;
        if (r.end == AscentEnd::failed) break;
        if (r.end == AscentEnd::converged && r.MI <= best.MI + settings.gain_tolerance) {
            best.iterations = r.iterations, best.evaluations = r.evaluations;
            ++failures;
            continue;
        }
        if (r.end != AscentEnd::converged && r.MI <= best.MI) {
            best.iterations = r.iterations, best.evaluations = r.evaluations, best.end = r.end;
            break;
        }
        best = std::move(r);
        failures = 0;
    }
    return best;
}

// ---- starts ----

AscentPoint FastAscent::spread_start(std::uint64_t seed) const {
    const int N = problem_.N, J = problem_.J, K = problem_.K;
    SplitMix random(seed);
    AscentPoint p;
    p.rho = MutInf::Init3DMatrix(J, N, N);
    std::vector<Complex> state(N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (Complex& entry : state) entry = random.gaussian();
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = state[a] * std::conj(state[b]);
        for (int a = 0; a < N; ++a) total += p.rho[j][a][a].real();
    }
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] /= total;
    // The outcomes' vectors are left as drawn; the ascent makes them complete.
    p.A_dagger = MutInf::Init2DMatrix(K, N);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) p.A_dagger[k][n] = random.gaussian();
    return p;
}

AscentPoint FastAscent::product_start(std::uint64_t seed) const {
    const int D = problem_.D, C = problem_.C, N = problem_.N, J = problem_.J, K = problem_.K;
    AscentPoint p = spread_start(seed);
    if (C < 2 || power(D, C, N) != N) return p;

    AscentProblem single = problem_;
    single.C = 1, single.N = D, single.J = D, single.K = D;
    const FastAscent one_use(single);
    // As the search's starts: each revives only while it trails the ones before it.
    AscentResult best;
    AscentSettings settings;
    settings.best_of_other_starts = [&best] { return best.MI; };
    for (std::uint64_t s = 0; s < 3; ++s) {
        settings.revival_seed = seed * 3 + s;
        AscentResult r = one_use.run(one_use.spread_start(seed * 3 + s), settings);
        if (r.end != AscentEnd::failed && (best.end == AscentEnd::failed || r.MI > best.MI))
            best = std::move(r);
    }
    if (best.end == AscentEnd::failed) return p;

    // Entry (a, b) of a product of C single-use matrices, indexed by the digits of j, a, b.
    auto product_entry = [&](const ComplexMatrix3D& factors, int j, int a, int b) {
        Complex entry = 1;
        for (int f = 0; f < C; ++f)
            entry *= factors[digit_of(j, f, D, C)][digit_of(a, f, D, C)][digit_of(b, f, D, C)];
        return entry;
    };
    // The spread start's states and outcomes beyond the product's, weighted 1e-6 and 1e-3.
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                p.rho[j][a][b] =
                    j < N ? product_entry(best.point.rho, j, a, b) : 1e-6 * p.rho[j][a][b];
        for (int a = 0; a < N; ++a) total += p.rho[j][a][a].real();
    }
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] /= total;
    ComplexMatrix3D single_outcomes = MutInf::Init3DMatrix(D, 1, D);
    for (int k = 0; k < D; ++k)
        for (int n = 0; n < D; ++n) single_outcomes[k][0][n] = best.point.A_dagger[k][n];
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n)
            p.A_dagger[k][n] =
                k < N ? product_entry(single_outcomes, k, 0, n) : 1e-3 * p.A_dagger[k][n];
    return p;
}

AscentPoint classic_start(MutInf& problem, int seed) {
    const int N = problem.N, J = problem.J, K = std::max(problem.K, problem.N);
    problem.generator.seed(static_cast<unsigned int>(seed));
    AscentPoint p;
    p.A_dagger = MutInf::Init2DMatrix(K, N);
    ComplexMatrix S = MutInf::Init2DMatrix(N, N);
    const int K_before = problem.K;
    problem.K = K;
    problem.gen_A_dagger(p.A_dagger, S);
    problem.K = K_before;
    p.rho = MutInf::Init3DMatrix(J, N, N);
    for (int j = 0; j < J; ++j)
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = problem.rho[j][a][b];
    problem.gen_rho(p.rho);
    return p;
}

AscentObserver give_up_when_trailing(const std::atomic<double>& best, double margin,
                                     int after_iterations) {
    return [&best, margin, after_iterations](int iteration, double mutual_information) {
        return iteration < after_iterations || mutual_information >= best.load() - margin;
    };
}
