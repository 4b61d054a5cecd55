#include "optimiser/state_block.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

#include "model/hermitian_channel.h"

using ComplexEigenMatrix = Eigen::MatrixXcd;

StateBlock::StateBlock(int J, int N, int rank)
    : J_(J),
      N_(N),
      r_(rank > 0 && rank < N ? rank : N),
      searched_count_(J),
      held_(J, false),
      held_coordinates_(N * N, J) {}

StateBlock StateBlock::searched(int J, int N, int rank) {
    return StateBlock(J, N, rank);
}

StateBlock StateBlock::held(const ComplexMatrix3D& states) {
    return StateBlock(states, std::vector<bool>(states.size(), true), 1);
}

StateBlock::StateBlock(const ComplexMatrix3D& given, const std::vector<bool>& held, int rank)
    : StateBlock(static_cast<int>(given.size()),
                 given.empty() ? 0 : static_cast<int>(given[0].size()), rank) {
    held_ = held;
    searched_count_ = static_cast<int>(std::count(held.begin(), held.end(), false));
    for (int j = 0; j < J_; ++j) {
        if (!held_[j]) continue;
        to_coordinates(given[j], N_, false, held_coordinates_.col(j).data());
        for (int n = 0; n < N_; ++n) searched_mass_ -= given[j][n][n].real();
    }
}

namespace {

// v with v v^dagger = state, where the state has rank one to rounding (every state the search
// itself makes: its states are pure), read off its column of largest diagonal; adds the state's
// trace to `total`. False for a state of higher rank, which needs its eigen decomposition (those
// of pure states took 7 % of the instructions of a search of two qubit uses).
bool rank_one_factor(const ComplexEigenMatrix& state, Eigen::Ref<Eigen::VectorXcd> v,
                     double& total) {
    Eigen::Index a = 0;
    const double largest = state.diagonal().real().maxCoeff(&a);
    if (!(largest > 0)) return false;
    v = state.col(a) / std::sqrt(largest);
    const double trace = state.diagonal().real().sum();
    if (!((state - v * v.adjoint()).norm() <= 1e-13 * trace)) return false;
    total += v.squaredNorm();
    return true;
}

}  // namespace

bool StateBlock::parameters(const ComplexMatrix3D& rho, double* x) const {
    const int N = N_, r = r_;
    if (static_cast<int>(rho.size()) < J_) return false;
    for (int j = 0; j < J_; ++j)
        if (static_cast<int>(rho[j].size()) < N || static_cast<int>(rho[j].cols()) < N)
            return false;
    Complex* z = reinterpret_cast<Complex*>(x);
    Eigen::SelfAdjointEigenSolver<ComplexEigenMatrix> eigen(N);
    ComplexEigenMatrix state(N, N);
    double total = 0;
    int slot = 0;
    for (int j = 0; j < J_; ++j) {
        if (held_[j]) continue;
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < N; ++b)
                state(a, b) = 0.5 * (rho[j][a][b] + std::conj(rho[j][b][a]));
        Eigen::Map<ComplexEigenMatrix> G(z + slot++ * N * r, N, r);
        if (r == 1 && rank_one_factor(state, G.col(0), total)) continue;
        eigen.compute(state);
        if (eigen.info() != Eigen::Success) return false;
        for (int col = 0; col < r; ++col) {
            const double value = std::max(eigen.eigenvalues()(N - 1 - col), 0.0);
            G.col(col) = std::sqrt(value) * eigen.eigenvectors().col(N - 1 - col);
            total += value;
        }
    }
    if (searched_count_ == 0) return true;
    if (!(total > 0) || !std::isfinite(total)) return false;
    // Entries of order 1, like those of the outcomes' parameters.
    const double scale = std::sqrt(searched_count_ / total);
    for (int i = 0; i < size() / 2; ++i) z[i] *= scale;
    return true;
}

bool StateBlock::evaluate(const double* x, Eigen::MatrixXd& states) {
    const int N = N_, r = r_;
    const Complex* z = reinterpret_cast<const Complex*>(x);
    double total = 0;
    for (int i = 0; i < size() / 2; ++i) total += std::norm(z[i]);
    if (searched_count_ > 0 && (!(total > 0) || !std::isfinite(total))) return false;
    total_ = total;

    // rho_j = m G_j G_j^dagger / total.
    const double scale = searched_mass_ / total;
    int slot = 0;
    for (int j = 0; j < J_; ++j) {
        double* re = states.col(j).data();
        if (held_[j]) {
            std::copy(held_coordinates_.col(j).data(), held_coordinates_.col(j).data() + N * N, re);
            continue;
        }
        const Complex* G = z + slot++ * N * r;
        double* im = re + N * (N + 1) / 2;
        for (int m = 0; m < N; ++m) {
            double diagonal = 0;
            for (int l = 0; l < r; ++l) diagonal += std::norm(G[m + N * l]);
            *re++ = diagonal * scale;
            for (int n = m + 1; n < N; ++n) {
                Complex entry = G[n] * std::conj(G[m]);
                for (int l = 1; l < r; ++l) entry += G[n + N * l] * std::conj(G[m + N * l]);
                *re++ = entry.real() * scale;
                *im++ = entry.imag() * scale;
            }
        }
    }
    return true;
}

void StateBlock::gradient(const double* x, const Eigen::MatrixXd& T, const Eigen::MatrixXd& P,
                          const Eigen::MatrixXd& W, double* g) const {
    // The information moves with rho_j as tr(T_j d rho_j). Through rho_j = m G_j G_j^dagger /
    // total, its gradient in G_j is 2 (m T_j - c) G_j / total with c = sum over searched j of
    // tr(T_j rho_j) = sum_k W(j,k) p(j,k).
    double c = 0;
    for (int j = 0; j < J_; ++j)
        if (!held_[j]) c += W.row(j).dot(P.row(j));
    gradient(x, T, c, g);
}

void StateBlock::gradient(const double* x, const Eigen::MatrixXd& T, double c, double* g) const {
    const int N = N_, r = r_;
    const Complex* z = reinterpret_cast<const Complex*>(x);
    Complex* gradient = reinterpret_cast<Complex*>(g);
    const double scale = 2 / total_;
    int slot = 0;
    for (int j = 0; j < J_; ++j) {
        if (held_[j]) continue;
        for (int l = 0; l < r; ++l) {
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(slot) * N * r + N * l;
            Complex* gradient_G = gradient + first;
            hermitian_times(T.col(j).data(), 0.5, z + first, gradient_G, N);
            for (int n = 0; n < N; ++n)
                gradient_G[n] = (searched_mass_ * gradient_G[n] - c * z[first + n]) * scale;
        }
        ++slot;
    }
}

ComplexMatrix3D StateBlock::states_of(const Eigen::MatrixXd& states) const {
    ComplexMatrix3D rho;
    rho.reserve(J_);
    for (int j = 0; j < J_; ++j) rho.push_back(from_coordinates(states.col(j).data(), N_, false));
    return rho;
}
