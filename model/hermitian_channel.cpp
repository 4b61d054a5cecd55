// The channel on Hermitian coordinates: its passes built from the single-use Kraus operators,
// and applied to many operators at once.
#include "model/hermitian_channel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <utility>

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

void to_coordinates(const ComplexMatrix& X, int N, bool dual, double* x) {
    const double off_diagonal = dual ? 2 : 1;
    double* imaginary = x + N * (N + 1) / 2;
    for (int m = 0; m < N; ++m) {
        *x++ = X[m][m].real();
        for (int n = m + 1; n < N; ++n) {
            const Complex entry = 0.5 * (X[n][m] + std::conj(X[m][n]));
            *x++ = off_diagonal * entry.real();
            *imaginary++ = off_diagonal * entry.imag();
        }
    }
}

ComplexMatrix from_coordinates(const double* x, int N, bool dual) {
    const double off_diagonal = dual ? 0.5 : 1;
    ComplexMatrix X(N, N);
    const double* imaginary = x + N * (N + 1) / 2;
    for (int m = 0; m < N; ++m) {
        X[m][m] = *x++;
        for (int n = m + 1; n < N; ++n) {
            const Complex entry(off_diagonal * *x++, off_diagonal * *imaginary++);
            X[n][m] = entry;
            X[m][n] = std::conj(entry);
        }
    }
    return X;
}

void pure_state_coordinates(const Eigen::VectorXcd& psi, double* x) {
    const int N = static_cast<int>(psi.size());
    double* imaginary = x + N * (N + 1) / 2;
    for (int m = 0; m < N; ++m) {
        *x++ = std::norm(psi(m));
        for (int n = m + 1; n < N; ++n) {
            const std::complex<double> entry = psi(n) * std::conj(psi(m));
            *x++ = entry.real();
            *imaginary++ = entry.imag();
        }
    }
}

void matrix_of_coordinates(const double* x, int N, bool dual, Eigen::MatrixXcd& matrix) {
    const double off_diagonal = dual ? 0.5 : 1;
    matrix.resize(N, N);
    const double* imaginary = x + N * (N + 1) / 2;
    for (int m = 0; m < N; ++m) {
        matrix(m, m) = *x++;
        for (int n = m + 1; n < N; ++n) {
            const std::complex<double> entry(off_diagonal * *x++, off_diagonal * *imaginary++);
            matrix(n, m) = entry;
            matrix(m, n) = std::conj(entry);
        }
    }
}

void coordinates_of_matrix(const Eigen::MatrixXcd& matrix, bool dual, double* x) {
    const int N = static_cast<int>(matrix.rows());
    const double off_diagonal = dual ? 2 : 1;
    double* imaginary = x + N * (N + 1) / 2;
    for (int m = 0; m < N; ++m) {
        *x++ = matrix(m, m).real();
        for (int n = m + 1; n < N; ++n) {
            const std::complex<double> entry = 0.5 * (matrix(n, m) + std::conj(matrix(m, n)));
            *x++ = off_diagonal * entry.real();
            *imaginary++ = off_diagonal * entry.imag();
        }
    }
}

namespace {

using SparseMatrix = HermitianChannel::SparseMatrix;
using Pass = HermitianChannel::Pass;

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

// The nonzero entries <a,b| E |c,d> for output indices a, b below `base` and input indices c, d
// below `in_base` (`base` when 0); cut short (and incomplete) when `stop` holds.
std::vector<EntryMove> nonzero_entries(int base,
                                       const std::function<Complex(int, int, int, int)>& entry,
                                       const std::function<bool()>& stop, int in_base = 0) {
    if (in_base == 0) in_base = base;
    std::vector<EntryMove> entries;
    for (int a = 0; a < base; ++a)
        for (int b = 0; b < base; ++b) {
            if (stop && stop()) return entries;
            for (int c = 0; c < in_base; ++c)
                for (int d = 0; d < in_base; ++d) {
                    const Complex v = entry(a, b, c, d);
                    if (v != Complex(0.0)) entries.push_back({a, b, c, d, v});
                }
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

// The moves made by single-use superoperator `entries` from base `base` to base `base_out` on
// the digit of place value `stride` of the row and column indices 0..n - 1 (the digits after
// it keep their place values, the ones before it move up with the new base): one use of a
// channel between spaces of different dimension.
std::vector<EntryMove> moves_between_digits(const std::vector<EntryMove>& entries, int base,
                                            int base_out, int stride, int n) {
    std::vector<std::vector<int>> with_digit(base);  // [digit]: the indices 0..n-1 with it
    for (int i = 0; i < n; ++i) with_digit[(i / stride) % base].push_back(i);
    const auto moved = [&](int i, int digit) {
        return i / (stride * base) * stride * base_out + digit * stride + i % stride;
    };
    std::vector<EntryMove> moves;
    for (const EntryMove& e : entries)
        for (int column : with_digit[e.d])
            for (int row : with_digit[e.c])
                moves.push_back({moved(row, e.a), moved(column, e.b), row, column, e.value});
    return moves;
}

// The superoperator entries of C uses on N = D^C, products of the single-use ones; outputs
// of dimension D_out^C where the channel changes the dimension (D_out when not 0).
std::vector<EntryMove> composite_entries(const std::vector<EntryMove>& single, int D, int C,
                                         int D_out = 0) {
    if (D_out == 0) D_out = D;
    std::vector<EntryMove> entries = {{0, 0, 0, 0, 1.0}};
    for (int f = 0; f < C; ++f) {
        std::vector<EntryMove> next;
        next.reserve(entries.size() * single.size());
        for (const EntryMove& e : entries)
            for (const EntryMove& s : single)
                next.push_back({e.a * D_out + s.a, e.b * D_out + s.b, e.c * D + s.c, e.d * D + s.d,
                                e.value * s.value});
        entries = std::move(next);
    }
    return entries;
}

struct CoordinateMove {
    int out, in;
    double value;
};

/// The sparse matrix of the moves, duplicates summed (in order of `in`, then as they came) and
/// zeros left out. Empty when `stopped` holds (asked every 64 rows).
SparseMatrix sparse_matrix(const std::vector<CoordinateMove>& unsorted, int size,
                           const std::function<bool()>& stopped) {
    // By row first (counting), then each row by column: a row at a time, so that a stop is
    // seen within a few milliseconds of the largest channels' 30 million moves.
    std::vector<std::size_t> row_begin(size + 1, 0);
    for (const CoordinateMove& move : unsorted) ++row_begin[move.out + 1];
    for (int row = 0; row < size; ++row) row_begin[row + 1] += row_begin[row];
    std::vector<CoordinateMove> moves(unsorted.size());
    {
        std::vector<std::size_t> next(row_begin.begin(), row_begin.end() - 1);
        for (const CoordinateMove& move : unsorted) moves[next[move.out]++] = move;
    }
    for (int row = 0; row < size; ++row) {
        if (row % 64 == 0 && stopped()) return {};
        std::stable_sort(
            moves.begin() + row_begin[row], moves.begin() + row_begin[row + 1],
            [](const CoordinateMove& x, const CoordinateMove& y) { return x.in < y.in; });
    }
    SparseMatrix matrix;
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
// conjugate of its mirror image. Inputs N_in x N_in (N when 0), outputs N x N.
Pass hermitian_pass(const std::vector<EntryMove>& moves, int N,
                    const std::function<bool()>& stopped, int N_in = 0) {
    if (N_in == 0) N_in = N;
    std::vector<CoordinateMove> real_moves;
    for (const EntryMove& move : moves) {
        if (move.a < move.b) continue;
        const bool mirrored = move.c < move.d;
        const int c = mirrored ? move.d : move.c, d = mirrored ? move.c : move.d;
        const double sign = mirrored ? -1 : 1;  // X(c, d) = X_re -+ i X_im
        const double vr = move.value.real(), vi = move.value.imag();
        const int out_re = real_coordinate(move.a, move.b, N);
        const int in_re = real_coordinate(c, d, N_in);
        const int in_im = c > d ? imaginary_coordinate(c, d, N_in) : -1;
        real_moves.push_back({out_re, in_re, vr});
        if (in_im >= 0) real_moves.push_back({out_re, in_im, -sign * vi});
        if (move.a > move.b) {
            const int out_im = imaginary_coordinate(move.a, move.b, N);
            real_moves.push_back({out_im, in_re, vi});
            if (in_im >= 0) real_moves.push_back({out_im, in_im, sign * vr});
        }
    }
    Pass pass;
    if (stopped()) return pass;
    pass.forward = sparse_matrix(real_moves, N * N, stopped);
    if (stopped()) return pass;
    for (CoordinateMove& move : real_moves) std::swap(move.out, move.in);
    pass.adjoint = sparse_matrix(real_moves, N_in * N_in, stopped);
    return pass;
}

std::size_t entries_of(const Pass& pass) {
    return pass.forward.value.size();
}

long long power(int base, int exponent, long long cap) {
    long long p = 1;
    for (int i = 0; i < exponent && p <= cap; ++i) p *= base;
    return p;
}

/// y_i = M x_i for `width` operators i at once, their input coordinates `in_size` apart and
/// their `size` output coordinates (M's rows) `size` apart: the rows of M are read once for all
/// of them, and their sums are independent chains.
template <int width>
void multiply_sparse(const SparseMatrix& matrix, const double* x, double* __restrict y,
                     std::ptrdiff_t size, std::ptrdiff_t in_size) {
    const int* start = matrix.row_start.data();
    const int* column = matrix.column.data();
    const double* value = matrix.value.data();
    for (std::ptrdiff_t row = 0; row < size; ++row) {
        double sum[width] = {};
        for (int p = start[row]; p < start[row + 1]; ++p) {
            const double v = value[p];
            const double* in = x + column[p];
            for (int i = 0; i < width; ++i) sum[i] += v * in[i * in_size];
        }
        for (int i = 0; i < width; ++i) y[row + i * size] = sum[i];
    }
}

}  // namespace

// Asks the stop once the construction has gone on for the patience of an application; once it
// holds, the passes are dropped and stay so.
std::function<bool()> HermitianChannel::stopping_rule() {
    const auto began = std::chrono::steady_clock::now();
    return [this, began] {
        if (!stopped_ && stop_ && std::chrono::steady_clock::now() - began > patience && stop_()) {
            stopped_ = true;
            passes_.clear();
        }
        return stopped_;
    };
}

HermitianChannel::HermitianChannel(const ChannelProblem& problem, std::function<bool()> stop)
    : N_in_(problem.N), N_out_(problem.output_N()), stop_(std::move(stop)) {
    if (!problem.rectangular()) {
        *this = HermitianChannel(problem.kraus, problem.D, problem.C, problem.N, std::move(stop_));
        return;
    }
    const auto stopped = stopping_rule();
    const int D = problem.D, D_out = problem.output_D(), C = problem.C;
    const std::vector<EntryMove> single = nonzero_entries(
        D_out,
        [&](int a, int b, int c, int d) {
            Complex sum = 0;
            for (const ComplexMatrix& K : problem.kraus) sum += K[a][c] * std::conj(K[b][d]);
            return sum;
        },
        stopped, D);
    // Use by use, as for a square channel: pass f takes digit f from base D to base D_out, the
    // operators between passes living on D_out^f D^(C - f) dimensions.
    passes_.clear();
    std::size_t use_by_use = 0;
    for (int f = 0; f < C; ++f) {
        if (stopped()) return;
        const int stride = static_cast<int>(power(D, C - 1 - f, N_in_));
        const int n = static_cast<int>(power(D_out, f, N_out_) * power(D, C - f, N_in_));
        const int n_out = n / D * D_out;
        passes_.push_back(
            hermitian_pass(moves_between_digits(single, D, D_out, stride, n), n_out, stopped, n));
        use_by_use += entries_of(passes_.back()) + n_out * n_out;
    }
    // The composite superoperator's one pass where it moves fewer coordinates.
    if (stopped()) return;
    if (C > 1 && std::pow(static_cast<double>(single.size()), C) <= 2.0 * use_by_use) {
        Pass composite =
            hermitian_pass(composite_entries(single, D, C, D_out), N_out_, stopped, N_in_);
        if (entries_of(composite) + N_out_ * N_out_ < use_by_use) {
            passes_.clear();
            passes_.push_back(std::move(composite));
        }
    }
    stopped();
}

HermitianChannel::HermitianChannel(const ComplexMatrix3D& kraus, int D, int C, int N,
                                   std::function<bool()> stop)
    : N_in_(N), N_out_(N), stop_(std::move(stop)) {
    const auto stopped = stopping_rule();
    const long long full = power(D, C, N);
    if (full == N) {
        const std::vector<EntryMove> single = nonzero_entries(
            D,
            [&](int a, int b, int c, int d) {
                return composite_superoperator_entry(kraus, D, 1, D, a, b, c, d);
            },
            stopped);
        std::size_t use_by_use = 0;
        for (int f = 0; f < C; ++f) {
            if (stopped()) return;
            const int stride = static_cast<int>(power(D, C - 1 - f, N));
            passes_.push_back(hermitian_pass(moves_on_digit(single, D, stride, N), N, stopped));
            use_by_use += entries_of(passes_.back()) + N * N;
        }
        if (stopped()) return;
        // The composite superoperator has single.size()^C complex entries; when that is not
        // far more than the passes use by use hold, its one pass replaces them if it moves
        // fewer coordinates (every pass also writes all N^2).
        if (C > 1 && std::pow(static_cast<double>(single.size()), C) <= 2.0 * use_by_use) {
            Pass composite = hermitian_pass(composite_entries(single, D, C), N, stopped);
            if (entries_of(composite) + N * N < use_by_use) {
                passes_.clear();
                passes_.push_back(std::move(composite));
            }
        }
    } else {
        const std::vector<EntryMove> entries = nonzero_entries(
            N,
            [&](int a, int b, int c, int d) {
                return composite_superoperator_entry(kraus, D, C, full, a, b, c, d);
            },
            stopped);
        if (stopped()) return;
        passes_.push_back(hermitian_pass(entries, N, stopped));
    }
    stopped();
}

bool HermitianChannel::may_outlast_patience(std::ptrdiff_t columns, bool adjoint) const {
    if (!stop_) return false;
    // Well below what the patience allows even at a multiply-add a nanosecond.
    constexpr double fewest_multiply_adds = 1e7;
    double per_column = 0;
    for (const Pass& pass : passes_)
        per_column += static_cast<double>((adjoint ? pass.adjoint : pass.forward).value.size());
    return per_column * static_cast<double>(columns) >= fewest_multiply_adds;
}

bool HermitianChannel::apply(const Eigen::MatrixXd& in, Eigen::MatrixXd& out, Eigen::MatrixXd& work,
                             bool adjoint) const {
    const int total = static_cast<int>(passes_.size());
    const std::ptrdiff_t in_size = in.rows(), count = in.cols();
    const int out_N = adjoint ? N_in_ : N_out_;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(out_N) * out_N;
    if (out.rows() != size || out.cols() != count) out.resize(size, count);
    constexpr int width = 4;
    if (N_in_ != N_out_ && total > 1) return apply_between(in, out, work, adjoint);
    const bool may_stop = may_outlast_patience(count, adjoint);
    const auto began =
        may_stop ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    for (std::ptrdiff_t first = 0; first < count; first += width) {
        // Asked every few columns once the application has gone on for `patience` (one column
        // of the largest channels is a 16 million entry product): a shorter one always ends
        // whole, so that a run stopped at once still has its first point.
        if (may_stop && std::chrono::steady_clock::now() - began > patience && stop_())
            return false;
        const double* x = in.data() + first * in_size;
        for (int f = 0; f < total; ++f) {
            // The last pass writes `out`; the ones before alternate so that none reads what
            // it writes.
            double* y = ((total - 1 - f) % 2 == 0 ? out : work).data() + first * size;
            const SparseMatrix& matrix = adjoint ? passes_[f].adjoint : passes_[f].forward;
            switch (std::min<std::ptrdiff_t>(count - first, width)) {
                case 4:
                    multiply_sparse<4>(matrix, x, y, size, f == 0 ? in_size : size);
                    break;
                case 3:
                    multiply_sparse<3>(matrix, x, y, size, f == 0 ? in_size : size);
                    break;
                case 2:
                    multiply_sparse<2>(matrix, x, y, size, f == 0 ? in_size : size);
                    break;
                default:
                    multiply_sparse<1>(matrix, x, y, size, f == 0 ? in_size : size);
            }
            x = y;
        }
    }
    return true;
}

bool HermitianChannel::apply_between(const Eigen::MatrixXd& in, Eigen::MatrixXd& out,
                                     Eigen::MatrixXd& work, bool adjoint) const {
    const int total = static_cast<int>(passes_.size());
    const std::ptrdiff_t count = in.cols();
    constexpr int width = 4;
    // The operators between passes, `width` at a time, alternate between two halves of `work`.
    std::ptrdiff_t largest = 0;
    for (const Pass& pass : passes_)
        largest =
            std::max(largest, static_cast<std::ptrdiff_t>(std::max(pass.forward.row_start.size(),
                                                                   pass.adjoint.row_start.size())) -
                                  1);
    if (work.size() < 2 * width * largest) work.resize(largest, 2 * width);
    const bool may_stop = may_outlast_patience(count, adjoint);
    const auto began =
        may_stop ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    for (std::ptrdiff_t first = 0; first < count; first += width) {
        if (may_stop && std::chrono::steady_clock::now() - began > patience && stop_())
            return false;
        const std::ptrdiff_t block = std::min<std::ptrdiff_t>(count - first, width);
        const double* x = in.data() + first * in.rows();
        std::ptrdiff_t x_size = in.rows();
        for (int step = 0; step < total; ++step) {
            // The adjoint undoes the uses in the opposite order.
            const Pass& pass = passes_[adjoint ? total - 1 - step : step];
            const SparseMatrix& matrix = adjoint ? pass.adjoint : pass.forward;
            const std::ptrdiff_t y_size = static_cast<std::ptrdiff_t>(matrix.row_start.size()) - 1;
            double* y = step == total - 1 ? out.data() + first * y_size
                                          : work.data() + (step % 2) * width * largest;
            switch (block) {
                case 4:
                    multiply_sparse<4>(matrix, x, y, y_size, x_size);
                    break;
                case 3:
                    multiply_sparse<3>(matrix, x, y, y_size, x_size);
                    break;
                case 2:
                    multiply_sparse<2>(matrix, x, y, y_size, x_size);
                    break;
                default:
                    multiply_sparse<1>(matrix, x, y, y_size, x_size);
            }
            x = y;
            x_size = y_size;
        }
    }
    return true;
}
