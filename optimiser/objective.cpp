// The objective: the table p(j,k) = tr(E(rho_j) Pi_k) of the blocks' point as one real matrix
// product of coordinates, its information, and the gradient's sums as two more products.
#include "optimiser/objective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "model/hermitian_eigen.h"

namespace {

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

Objective::Objective(const HermitianChannel& channel, StateBlock states, OutcomeBlock outcomes)
    : channel_(channel),
      states_(std::move(states)),
      outcomes_(std::move(outcomes)),
      N_in_(states_.N()),
      N_out_(channel.N_out()),
      state_coordinates_(N_in_ * N_in_, states_.J()),
      images_(N_out_ * N_out_, states_.J()),
      outcome_dual_(N_out_ * N_out_, outcomes_.K()),
      work_(std::max(N_in_, N_out_) * std::max(N_in_, N_out_),
            std::max(states_.J(), outcomes_.K())),
      weighted_outcomes_(N_out_ * N_out_, states_.J()),
      T_(N_in_ * N_in_, states_.J()),
      weighted_images_(N_out_ * N_out_, outcomes_.K()),
      table_(states_.J(), outcomes_.K()) {
    if (states_.all_held()) {
        states_.evaluate(nullptr, state_coordinates_);
        cut_short_ = !channel_.apply(state_coordinates_, images_, work_, false);
    }
    if (outcomes_.is_held()) {
        effects_.resize(N_in_ * N_in_, outcomes_.K());
        cut_short_ = !channel_.apply(outcomes_.held_dual(), effects_, work_, true) || cut_short_;
    }
}

bool Objective::parameters(const Point& point, std::vector<double>& x) const {
    x.assign(size(), 0.0);
    if (!states_.all_held() && !states_.parameters(point.rho, x.data())) return false;
    return outcomes_.is_held() || outcomes_.parameters(point.A_dagger, x.data() + states_.size());
}

Objective Objective::holevo(const HermitianChannel& channel, StateBlock states) {
    const int N = channel.N_out();
    ComplexMatrix identity(N, N);
    for (int n = 0; n < N; ++n) identity[n][n] = 1;
    Objective objective(channel, std::move(states), OutcomeBlock::held({identity}));
    objective.holevo_ = true;
    return objective;
}

namespace {

constexpr double ln2 = 0.6931471805599453;

// -tr(X log2 X) of a positive operator X (N x N), and, with `log`, log2 X (eigenvalues at or
// below 1e-300 taken as 1e-300: they add nothing to the entropy, and an output's kernel meets
// no first-order move of the pure state that made it).
double entropy_of(const Eigen::MatrixXcd& X, HermitianEigen& eigen, Eigen::MatrixXcd* log) {
    eigen.compute(X, log ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
    const Eigen::VectorXd& lambda = eigen.eigenvalues();
    Eigen::VectorXd logs(lambda.size());
    double S = 0;
    for (Eigen::Index n = 0; n < lambda.size(); ++n) {
        logs(n) = std::log2(std::max(lambda(n), smallest_probability));
        if (lambda(n) > smallest_probability) S -= lambda(n) * logs(n);
    }
    if (log) *log = eigen.eigenvectors() * logs.asDiagonal() * eigen.eigenvectors().adjoint();
    return S;
}

}  // namespace

double Objective::holevo_value_and_gradient(const double* x, double* gradient) {
    if (cut_short_) return std::numeric_limits<double>::quiet_NaN();
    if (!states_.all_held()) {
        if (!states_.evaluate(x, state_coordinates_) ||
            !channel_.apply(state_coordinates_, images_, work_, false))
            return std::numeric_limits<double>::quiet_NaN();
    }
    // chi = S(sigma) + sum_j tr(sigma_j log2 sigma_j) - sum_j p_j log2 p_j with the outputs
    // sigma_j = E(rho_j) of traces p_j and sigma their sum. Its derivative in sigma_j is
    // log2 sigma_j - log2 sigma - (log2 p_j + 1/ln 2) I, which E^dagger takes to the inputs.
    const int J = states_.J();
    HermitianEigen eigen(N_out_);
    Eigen::MatrixXcd output, average = Eigen::MatrixXcd::Zero(N_out_, N_out_), log_average;
    std::vector<Eigen::MatrixXcd> logs(gradient ? J : 0);
    std::vector<double> priors(J);
    double chi = 0;
    for (int j = 0; j < J; ++j) {
        matrix_of_coordinates(images_.col(j).data(), N_out_, false, output);
        average += output;
        priors[j] = std::max(output.trace().real(), smallest_probability);
        chi -= entropy_of(output, eigen, gradient ? &logs[j] : nullptr);
        chi -= priors[j] * std::log2(priors[j]);
    }
    chi += entropy_of(average, eigen, gradient ? &log_average : nullptr);
    if (!gradient || !std::isfinite(chi) || states_.all_held()) return chi;

    double weight = 0;  // sum_j tr(T_j rho_j) over searched j
    Eigen::MatrixXcd T;
    for (int j = 0; j < J; ++j) {
        T = logs[j] - log_average;
        T.diagonal().array() -= std::log2(priors[j]) + 1 / ln2;
        coordinates_of_matrix(T, true, weighted_outcomes_.col(j).data());
        if (!states_.is_held(j))
            weight += weighted_outcomes_.col(j).dot(images_.col(j));  // tr(T sigma_j)
    }
    if (!channel_.apply(weighted_outcomes_, T_, work_, true))
        return std::numeric_limits<double>::quiet_NaN();
    states_.gradient(x, T_, weight, gradient);
    return chi;
}

double Objective::value_and_gradient(const double* x, double* gradient) {
    if (holevo_) return holevo_value_and_gradient(x, gradient);
    // A channel application that a stop cut short leaves no value.
    if (cut_short_) return std::numeric_limits<double>::quiet_NaN();
    const double* state_parameters = x;
    const double* outcome_parameters = x + states_.size();
    if (!states_.all_held() && !states_.evaluate(state_parameters, state_coordinates_))
        return std::numeric_limits<double>::quiet_NaN();
    if (!outcomes_.is_held() && !outcomes_.evaluate(outcome_parameters, outcome_dual_))
        return std::numeric_limits<double>::quiet_NaN();

    // p(j,k) = tr(E(rho_j) Pi_k) = tr(rho_j E^dagger(Pi_k)).
    if (outcomes_.is_held()) {
        product_of_columns(state_coordinates_, effects_, table_.P);
    } else {
        if (!states_.all_held() && !channel_.apply(state_coordinates_, images_, work_, false))
            return std::numeric_limits<double>::quiet_NaN();
        product_of_columns(images_, outcome_dual_, table_.P);
    }
    const double information = table_.mutual_information(gradient != nullptr);
    if (!gradient || !std::isfinite(information)) return information;

    const Eigen::MatrixXd& W = table_.W;
    if (!states_.all_held()) {
        // T_j = E^dagger(sum_k W(j,k) Pi_k) = sum_k W(j,k) E^dagger(Pi_k).
        if (outcomes_.is_held()) {
            product(effects_, W, true, T_);
        } else {
            product(outcome_dual_, W, true, weighted_outcomes_);
            if (!channel_.apply(weighted_outcomes_, T_, work_, true))
                return std::numeric_limits<double>::quiet_NaN();
        }
        states_.gradient(state_parameters, T_, table_.P, W, gradient);
    }
    if (!outcomes_.is_held()) {
        product(images_, W, false, weighted_images_);
        outcomes_.gradient(weighted_images_, gradient + states_.size());
    }
    return information;
}

Point Objective::point(const double* x) {
    value(x);
    Point p;
    p.rho = states_.states_of(state_coordinates_);
    if (!outcomes_.is_held()) p.A_dagger = outcomes_.A_dagger();
    return p;
}

const Eigen::MatrixXd& Objective::effects(const double* x) {
    value(x);
    if (!outcomes_.is_held()) {
        effects_.resize(N_in_ * N_in_, outcomes_.K());
        channel_.apply(outcome_dual_, effects_, work_, true);
    }
    return effects_;
}

const Eigen::MatrixXd& Objective::images(const double* x) {
    value(x);
    if (outcomes_.is_held() && !states_.all_held())
        channel_.apply(state_coordinates_, images_, work_, false);
    return images_;
}
