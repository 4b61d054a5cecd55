#include "optimiser/measurement_bound.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "model/hermitian_channel.h"
#include "model/information.h"
#include "optimiser/random.h"

namespace {

constexpr double ln2 = 0.6931471805599453;
// Starting points of the ascent: the top eigenvectors of this many effects (those whose
// outcome is least likely, where a new input gains most), and this many random ones.
constexpr int effect_starts = 8;
constexpr int random_starts = 2;
constexpr int most_steps = 50;

// D(W(.|psi) || q) in bits, and W.
double divergence(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q,
                  const Eigen::VectorXcd& psi, int N, Eigen::VectorXd& W, Eigen::VectorXcd& image) {
    const Eigen::Index K = effects.cols();
    double value = 0;
    for (Eigen::Index k = 0; k < K; ++k) {
        hermitian_times(effects.col(k).data(), 0.5, psi.data(), image.data(), N);
        W(k) = std::max(psi.dot(image).real(), smallest_probability);
        value += W(k) * std::log2(W(k) / q(k));
    }
    return value;
}

}  // namespace

MeasurementBound measurement_bound(const Eigen::MatrixXd& effects, const Eigen::VectorXd& q, int N,
                                   std::uint64_t seed) {
    const Eigen::Index K = effects.cols();
    std::vector<Eigen::VectorXcd> starts;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(N);
    std::vector<Eigen::Index> order(K);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](Eigen::Index a, Eigen::Index b) { return q(a) < q(b); });
    for (Eigen::Index i = 0; i < std::min<Eigen::Index>(K, effect_starts); ++i) {
        const ComplexMatrix F = from_coordinates(effects.col(order[i]).data(), N, true);
        Eigen::MatrixXcd M(N, N);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) M(r, c) = F[r][c];
        eigen.compute(M);
        starts.push_back(eigen.eigenvectors().col(N - 1));
    }
    SplitMix random(seed);
    for (int i = 0; i < random_starts; ++i) {
        Eigen::VectorXcd psi(N);
        for (int n = 0; n < N; ++n) psi(n) = random.gaussian();
        starts.push_back(psi.normalized());
    }

    // Every local maximum reached, best first; the best is B.
    std::vector<std::pair<double, Eigen::VectorXcd>> maxima;
    Eigen::VectorXd W(K), lambda_coordinates(N * N);
    Eigen::VectorXcd image(N);
    Eigen::MatrixXcd lambda(N, N);
    for (Eigen::VectorXcd psi : starts) {
        double value = divergence(effects, q, psi, N, W, image);
        for (int step = 0; step < most_steps; ++step) {
            Eigen::VectorXd c(K);
            for (Eigen::Index k = 0; k < K; ++k) c(k) = std::log2(W(k) / q(k)) + 1 / ln2;
            lambda_coordinates.noalias() = effects * c;
            const ComplexMatrix L = from_coordinates(lambda_coordinates.data(), N, true);
            for (int r = 0; r < N; ++r)
                for (int col = 0; col < N; ++col) lambda(r, col) = L[r][col];
            eigen.compute(lambda);
            const Eigen::VectorXcd next = eigen.eigenvectors().col(N - 1);
            const double next_value = divergence(effects, q, next, N, W, image);
            if (!(next_value > value + 1e-13)) break;
            psi = next, value = next_value;
        }
        maxima.emplace_back(value, psi);
    }
    std::stable_sort(maxima.begin(), maxima.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    MeasurementBound best;
    best.bits = maxima[0].first;
    best.psi.assign(maxima[0].second.data(), maxima[0].second.data() + N);
    for (std::size_t i = 1; i < maxima.size(); ++i) {
        bool far = true;
        for (std::size_t j = 0; j < i && far; ++j)
            far = std::norm(maxima[j].second.dot(maxima[i].second)) < 0.5;
        if (far)
            best.others.emplace_back(maxima[i].first, ComplexVector(maxima[i].second.data(),
                                                                    maxima[i].second.data() + N));
    }
    return best;
}
