// The fast local ascent: the channel applied use by use through its superoperator, the mutual
// information and its exact gradient in the (G_j, b_k) parameterisation, and L-BFGS with a
// line search satisfying the strong Wolfe conditions (cubic interpolation), which accepts the
// quasi-Newton step with one evaluation on nearly every iteration.
#include "optimiser/fast_ascent.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using Matrix = Eigen::MatrixXcd;  // column-major, entry (r, c) at data()[r + c * rows]
using RealVector = Eigen::VectorXd;

constexpr double ln2 = 0.6931471805599453;
// Probabilities are kept at least this, so that every logarithm and weight is finite; an
// entry of exactly 0 then adds 1e-300 * log(1e-300), far below a double's resolution of I.
constexpr double smallest_probability = 1e-300;

double not_a_number() {
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// ---- the channel ----

// The channel E (or its adjoint) acts on an N x N operator as a sequence of factors: factor f
// changes only digit f (base `base`, place value `stride`) of the row and column indices, as
// Y[.. a ..][.. b ..] += value * X[.. c ..][.. d ..] over its entries. With N = D^C there are C
// factors, one per use, each the D^2 x D^2 superoperator sum_m K_m (x) conj(K_m) of one use
// (use 0 the most significant digit, as MutInf's Kronecker products order them); otherwise
// one factor, the composite superoperator over the leading N x N block.
struct FastAscent::Channel {
    struct Entry {
        int out_row, out_col, in_row, in_col;  // digits
        double re, im;                         // value
    };
    struct Factor {
        int stride = 1;
        std::vector<Entry> forward, adjoint;
        std::vector<std::vector<int>> with_digit;  // [digit]: the indices with that digit
    };
    int N = 0;
    std::vector<Factor> factors;

    /// out = E(in), or E^dagger(in) when `adjoint`.
    /// \param work  Scratch of the same size; its contents are lost.
    void apply(const Matrix& in, Matrix& out, Matrix& work, bool adjoint) const;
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

FastAscent::Channel::Factor make_factor(int base, int stride, int N,
                                        const std::function<Complex(int, int, int, int)>& entry,
                                        int index_base, int index_stride) {
    FastAscent::Channel::Factor factor;
    factor.stride = stride;
    for (int a = 0; a < base; ++a)
        for (int b = 0; b < base; ++b)
            for (int c = 0; c < base; ++c)
                for (int d = 0; d < base; ++d) {
                    const Complex v = entry(a, b, c, d);
                    if (v == Complex(0.0)) continue;
                    factor.forward.push_back({a, b, c, d, v.real(), v.imag()});
                    factor.adjoint.push_back({c, d, a, b, v.real(), -v.imag()});
                }
    factor.with_digit.assign(base, {});
    for (int n = 0; n < N; ++n) factor.with_digit[(n / index_stride) % index_base].push_back(n);
    return factor;
}

long long power(int base, int exponent, long long cap) {
    long long p = 1;
    for (int i = 0; i < exponent && p <= cap; ++i) p *= base;
    return p;
}

}  // namespace

void FastAscent::Channel::apply(const Matrix& in, Matrix& out, Matrix& work, bool adjoint) const {
    const int count = static_cast<int>(factors.size());
    const Matrix* source = &in;
    for (int f = 0; f < count; ++f) {
        // The last factor writes `out`; the ones before alternate so that none reads what it
        // writes.
        Matrix& target = (count - 1 - f) % 2 == 0 ? out : work;
        target.setZero();
        const Factor& factor = factors[f];
        const double* x = reinterpret_cast<const double*>(source->data());
        double* y = reinterpret_cast<double*>(target.data());
        for (const Entry& e : adjoint ? factor.adjoint : factor.forward) {
            const int row_shift = (e.out_row - e.in_row) * factor.stride;
            const int column_shift = (e.out_col - e.in_col) * factor.stride;
            const std::vector<int>& rows = factor.with_digit[e.in_row];
            for (int column : factor.with_digit[e.in_col]) {
                const double* xc = x + 2 * static_cast<std::ptrdiff_t>(column) * N;
                double* yc =
                    y + 2 * (static_cast<std::ptrdiff_t>(column + column_shift) * N + row_shift);
                for (int row : rows) {
                    const double xr = xc[2 * row], xi = xc[2 * row + 1];
                    yc[2 * row] += e.re * xr - e.im * xi;
                    yc[2 * row + 1] += e.re * xi + e.im * xr;
                }
            }
        }
        source = &target;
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
        for (int f = 0; f < C; ++f) {
            const int stride = static_cast<int>(power(D, C - 1 - f, N));
            channel->factors.push_back(make_factor(
                D, stride, N,
                [&](int a, int b, int c, int d) {
                    return composite_superoperator_entry(problem.kraus, D, 1, D, a, b, c, d);
                },
                D, stride));
        }
    } else {
        channel->factors.push_back(make_factor(
            N, 1, N,
            [&](int a, int b, int c, int d) {
                return composite_superoperator_entry(problem.kraus, D, C, full, a, b, c, d);
            },
            N, 1));
    }
    channel_ = std::move(channel);
}

FastAscent::~FastAscent() = default;

// ---- the objective ----

struct AscentObjective::Work {
    const FastAscent::Channel& channel;
    int N, J, K, r;
    int state_entries;                              // complex entries of G_1..G_J, J N r
    std::vector<Matrix> rho, image, image_times_A;  // rho_j; E(rho_j); E(rho_j) A
    Matrix S, A, Y, Z, L_bar, Q, weighted_A, Pi, T, work;
    Eigen::LLT<Matrix> cholesky;
    Eigen::MatrixXd P;  // p(j,k) of the last evaluation
    RealVector prior, outcome;
    Eigen::MatrixXd W;  // dI/dp(j,k), bits
    double trace_total = 0;

    Work(const FastAscent::Channel& channel, const AscentProblem& p, int rank)
        : channel(channel),
          N(p.N),
          J(p.J),
          K(p.K),
          r(rank > 0 && rank < p.N ? rank : p.N),
          state_entries(p.J * p.N * r),
          rho(J, Matrix(N, N)),
          image(J, Matrix(N, N)),
          image_times_A(J, Matrix(N, K)),
          S(N, N),
          A(N, K),
          Y(N, K),
          Z(N, K),
          L_bar(N, N),
          Q(N, N),
          weighted_A(N, K),
          Pi(N, N),
          T(N, N),
          work(N, N),
          cholesky(N),
          P(J, K),
          prior(J),
          outcome(K),
          W(J, K) {}

    int size() const { return 2 * (state_entries + N * K); }
    double evaluate(const double* x, double* gradient);
};

double AscentObjective::Work::evaluate(const double* x, double* gradient) {
    const Complex* z = reinterpret_cast<const Complex*>(x);
    double total = 0;
    for (int i = 0; i < state_entries; ++i) total += std::norm(z[i]);
    if (!(total > 0) || !std::isfinite(total)) return not_a_number();
    trace_total = total;
    for (int j = 0; j < J; ++j) {
        Eigen::Map<const Matrix> G(z + j * N * r, N, r);
        rho[j].noalias() = G * G.adjoint();
        rho[j] *= 1 / total;
        channel.apply(rho[j], image[j], work, false);
    }

    // a_k = L^-1 b_k, columns of A.
    Eigen::Map<const Matrix> B(z + state_entries, N, K);
    S.noalias() = B * B.adjoint();
    cholesky.compute(S);
    if (cholesky.info() != Eigen::Success) return not_a_number();
    A = B;
    cholesky.matrixL().solveInPlace(A);

    for (int j = 0; j < J; ++j) {
        image_times_A[j].noalias() = image[j] * A;
        for (int k = 0; k < K; ++k)
            P(j, k) = std::max(A.col(k).dot(image_times_A[j].col(k)).real(), smallest_probability);
    }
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
    // The information moves with rho_j as tr(T_j d rho_j), T_j = E^dagger(sum_k W(j,k) a_k
    // a_k^dagger); through rho_j = G_j G_j^dagger / total its gradient in G_j is 2 (T_j - c) G_j /
    // total with c = sum_j tr(T_j rho_j) = sum W(j,k) p(j,k).
    double c = 0;
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < J; ++j) c += W(j, k) * P(j, k);
    for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) weighted_A.col(k) = W(j, k) * A.col(k);
        Pi.noalias() = weighted_A * A.adjoint();
        channel.apply(Pi, T, work, true);
        T.diagonal().array() -= c;
        Eigen::Map<const Matrix> G(z + j * N * r, N, r);
        Eigen::Map<Matrix> gradient_G(g + j * N * r, N, r);
        gradient_G.noalias() = T * G;
        gradient_G *= 2 / total;
    }

    // In a_k it moves as 2 Re(da_k^dagger Y_k), Y_k = sum_j W(j,k) E(rho_j) a_k. Through
    // A = L^-1 B with L L^dagger = B B^dagger, the gradient in B is 2 (Z + (R + R^dagger) B)
    // with Z = L^-dagger Y and R = L^-dagger Phi(L^dagger L_bar) L^-1, L_bar = -Z A^dagger,
    // Phi the lower triangle with half the real diagonal (the derivative of the Cholesky factor).
    for (int k = 0; k < K; ++k) {
        Y.col(k).setZero();
        for (int j = 0; j < J; ++j) Y.col(k) += W(j, k) * image_times_A[j].col(k);
    }
    Z = Y;
    cholesky.matrixU().solveInPlace(Z);
    L_bar.noalias() = -Z * A.adjoint();
    Q.noalias() = cholesky.matrixU() * L_bar;
    for (int col = 0; col < N; ++col) {
        for (int row = 0; row < col; ++row) Q(row, col) = 0;
        Q(col, col) = 0.5 * Q(col, col).real();
    }
    cholesky.matrixU().solveInPlace(Q);
    cholesky.matrixL().solveInPlace<Eigen::OnTheRight>(Q);
    work = Q + Q.adjoint();
    Eigen::Map<Matrix> gradient_B(g + state_entries, N, K);
    gradient_B = Z;
    gradient_B.noalias() += work * B;
    gradient_B *= 2;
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
    Eigen::SelfAdjointEigenSolver<Matrix> eigen(N);
    Matrix state(N, N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                state(a, b) = 0.5 * (point.rho[j][a][b] + std::conj(point.rho[j][b][a]));
        eigen.compute(state);
        if (eigen.info() != Eigen::Success) return {};
        Eigen::Map<Matrix> G(z + j * N * r, N, r);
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
    Matrix B(N, K);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n) B(n, k) = point.A_dagger[k][n];
    Eigen::LLT<Matrix> cholesky(B * B.adjoint());
    if (cholesky.info() != Eigen::Success || !B.allFinite()) return {};
    cholesky.matrixL().solveInPlace(B);
    Eigen::Map<Matrix>(z + w.state_entries, N, K) = B;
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
            for (int b = 0; b < w.N; ++b) p.rho[j][a][b] = w.rho[j](a, b);
    p.A_dagger = MutInf::Init2DMatrix(w.K, w.N);
    for (int k = 0; k < w.K; ++k)
        for (int n = 0; n < w.N; ++n) p.A_dagger[k][n] = w.A(n, k);
    return p;
}

// ---- the ascent ----

namespace {

// The limited-memory inverse Hessian approximation of the minimised function -I.
class LimitedMemory {
  public:
    explicit LimitedMemory(int capacity) : capacity_(std::max(capacity, 1)) {}
    void clear() { s_.clear(), y_.clear(), rho_.clear(); }
    bool empty() const { return s_.empty(); }

    // Keeps the pair when it has positive curvature; otherwise leaves the memory as it is.
    void add(const RealVector& s, const RealVector& y) {
        const double sy = s.dot(y);
        if (!(sy > 1e-12 * s.norm() * y.norm())) return;
        if (static_cast<int>(s_.size()) == capacity_) {
            s_.erase(s_.begin()), y_.erase(y_.begin()), rho_.erase(rho_.begin());
        }
        s_.push_back(s), y_.push_back(y), rho_.push_back(1 / sy);
    }

    /// direction = -H gradient (the two-loop recursion).
    void direction(const RealVector& gradient, RealVector& direction, std::vector<double>& a) {
        direction = -gradient;
        const int m = static_cast<int>(s_.size());
        a.resize(m);
        for (int i = m - 1; i >= 0; --i) {
            a[i] = rho_[i] * s_[i].dot(direction);
            direction -= a[i] * y_[i];
        }
        if (m > 0) direction *= 1 / (rho_[m - 1] * y_[m - 1].squaredNorm());
        for (int i = 0; i < m; ++i) {
            const double b = rho_[i] * y_[i].dot(direction);
            direction += (a[i] - b) * s_[i];
        }
    }

  private:
    int capacity_;
    std::vector<RealVector> s_, y_;
    std::vector<double> rho_;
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

AscentResult FastAscent::run(const AscentPoint& start, const AscentSettings& settings) const {
    AscentResult result;
    result.point = start;
    AscentObjective objective(*this, settings.state_rank);
    const std::vector<double> x0 = objective.parameters(start);
    if (x0.empty()) return result;

    const int n = objective.size();
    RealVector x = Eigen::Map<const RealVector>(x0.data(), n);
    RealVector g(n), direction(n), trial_x(n), trial_g(n), s(n), y(n);
    std::vector<double> two_loop;
    // f is -I: the ascent minimises it.
    auto evaluate = [&](const RealVector& at, RealVector& gradient) {
        ++result.evaluations;
        const double value = -objective.value_and_gradient(at.data(), gradient.data());
        gradient = -gradient;
        return value;
    };
    double f = evaluate(x, g);
    if (!std::isfinite(f)) return result;

    LimitedMemory memory(settings.memory);
    int small_gains = 0;
    result.end = AscentEnd::iteration_limit;
    while (result.iterations < settings.max_iterations) {
        if (g.lpNorm<Eigen::Infinity>() == 0) {
            result.end = AscentEnd::converged;
            break;
        }
        memory.direction(g, direction, two_loop);
        double slope = g.dot(direction);
        if (!(slope < 0)) {
            memory.clear();
            direction = -g;
            slope = g.dot(direction);
        }
        // The quasi-Newton step is tried first; without curvature pairs, a step of length 1.
        const double first_step = memory.empty() ? 1 / direction.norm() : 1.0;

        // The strong Wolfe conditions, by bracketing and cubic interpolation (Nocedal and
        // Wright, algorithms 3.5 and 3.6). trial_x / trial_g always hold the last probe.
        const LinePoint origin{0, f, slope};
        auto probe = [&](double step) {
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
        for (int i = 0; i < 30 && !found && !bracketed; ++i) {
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
        for (int i = 0; i < 40 && bracketed && !found; ++i) {
            if (std::abs(hi.step - lo.step) <= 1e-14 * std::max(lo.step, hi.step)) break;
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

        s = trial_x - x;
        y = trial_g - g;
        memory.add(s, y);
        const double gain = f - last.value;
        x.swap(trial_x);
        g.swap(trial_g);
        f = last.value;
        ++result.iterations;
        if (settings.observer && !settings.observer(result.iterations, -f)) {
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

// ---- starts ----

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

}  // namespace

AscentPoint FastAscent::spread_start(std::uint64_t seed) const {
    const int N = problem_.N, J = problem_.J, K = problem_.K;
    SplitMix random(seed);
    AscentPoint p;
    p.rho = MutInf::Init3DMatrix(J, N, N);
    Matrix G(N, N);
    double total = 0;
    for (int j = 0; j < J; ++j) {
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) G(a, b) = random.gaussian();
        const Matrix state = G * G.adjoint();
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b) p.rho[j][a][b] = state(a, b);
        total += state.trace().real();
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
