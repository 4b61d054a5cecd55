#include "model/hermitian_eigen.h"

#include <cmath>
#include <limits>

namespace {

constexpr int most_sweeps = 30;  // quadratic convergence takes 2 to 5 at these sizes

// The pairs of a sweep, each next to one it shares no index with where there is one, so that
// the two rotations can run at once.
template <int N>
struct Sweep;
template <>
struct Sweep<2> {
    static constexpr int pairs[1][2] = {{0, 1}};
};
template <>
struct Sweep<3> {
    static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
};
template <>
struct Sweep<4> {
    static constexpr int pairs[6][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0, 3}, {1, 2}};
};

// Cyclic Jacobi rotations on the mean of H and its adjoint, of fixed size so that every loop
// unrolls. Real and imaginary parts are held apart, column by column: every update is real
// arithmetic kept in registers.
template <int N>
Eigen::ComputationInfo rotate(const Eigen::MatrixXcd& H, Eigen::VectorXd& values,
                              Eigen::MatrixXcd* vectors) {
    double re[N * N], im[N * N], vre[N * N], vim[N * N];
    constexpr auto at = [](int r, int c) { return c * N + r; };
    double squared_norm = 0;
    for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r) {
            const std::complex<double> entry = 0.5 * (H(r, c) + std::conj(H(c, r)));
            re[at(r, c)] = entry.real(), im[at(r, c)] = r == c ? 0.0 : entry.imag();
            squared_norm += std::norm(entry);
            vre[at(r, c)] = r == c, vim[at(r, c)] = 0;
        }
    if (!std::isfinite(squared_norm)) return Eigen::NumericalIssue;
    // Done when what is left off the diagonal moves no eigenvalue by more than rounding of
    // the matrix's norm; an entry below that share of it is not rotated away.
    const double eps = std::numeric_limits<double>::epsilon();
    const double done = 0.25 * eps * eps * squared_norm;
    const double negligible = done / (N * N);
    constexpr auto& pairs = Sweep<N>::pairs;
    bool converged = false;
    for (int sweep = 0; sweep < most_sweeps; ++sweep) {
        double off = 0;
        for (int q = 1; q < N; ++q)
            for (int p = 0; p < q; ++p)
                off += re[at(p, q)] * re[at(p, q)] + im[at(p, q)] * im[at(p, q)];
        converged = off <= done;
        if (converged) break;
        for (const auto& [p, q] : pairs) {
            const double m2 = re[at(p, q)] * re[at(p, q)] + im[at(p, q)] * im[at(p, q)];
            if (m2 <= negligible) continue;
            // U = [[c, z], [-conj(z), c]] on columns p and q, z = c t e^{i phi} with
            // a_pq = |a_pq| e^{i phi} and t the smaller root of t^2 + 2 theta t - 1 = 0,
            // theta = (a_qq - a_pp) / (2 |a_pq|): U^dagger A U has a zero at (p, q). Written
            // with w = t / |a_pq|, two square roots and two divisions in a row, no more.
            const double d = re[at(q, q)] - re[at(p, p)];
            const double w = (d >= 0 ? 2.0 : -2.0) / (std::abs(d) + std::sqrt(d * d + 4 * m2));
            const double c = 1 / std::sqrt(1 + w * w * m2), tm = w * m2;
            const double zr = c * w * re[at(p, q)], zi = c * w * im[at(p, q)];
            for (int k = 0; k < N; ++k) {
                if (k == p || k == q) continue;
                const double xr = re[at(k, p)], xi = im[at(k, p)];
                const double yr = re[at(k, q)], yi = im[at(k, q)];
                const double pr = c * xr - (zr * yr + zi * yi);
                const double pi = c * xi - (zr * yi - zi * yr);
                const double qr = zr * xr - zi * xi + c * yr;
                const double qi = zr * xi + zi * xr + c * yi;
                re[at(k, p)] = pr, im[at(k, p)] = pi, re[at(p, k)] = pr, im[at(p, k)] = -pi;
                re[at(k, q)] = qr, im[at(k, q)] = qi, re[at(q, k)] = qr, im[at(q, k)] = -qi;
            }
            re[at(p, p)] -= tm;
            re[at(q, q)] += tm;
            re[at(p, q)] = im[at(p, q)] = re[at(q, p)] = im[at(q, p)] = 0;
            if (!vectors) continue;
            for (int k = 0; k < N; ++k) {
                const double xr = vre[at(k, p)], xi = vim[at(k, p)];
                const double yr = vre[at(k, q)], yi = vim[at(k, q)];
                vre[at(k, p)] = c * xr - (zr * yr + zi * yi);
                vim[at(k, p)] = c * xi - (zr * yi - zi * yr);
                vre[at(k, q)] = zr * xr - zi * xi + c * yr;
                vim[at(k, q)] = zr * xi + zi * xr + c * yi;
            }
        }
    }
    if (!converged) return Eigen::NoConvergence;
    // Ascending (insertion: N is small), the vectors in the same order.
    int order[N];
    for (int n = 0; n < N; ++n) {
        int i = n;
        for (; i > 0 && re[at(order[i - 1], order[i - 1])] > re[at(n, n)]; --i)
            order[i] = order[i - 1];
        order[i] = n;
    }
    values.resize(N);
    if (vectors) vectors->resize(N, N);
    for (int n = 0; n < N; ++n) {
        const int from = order[n];
        values(n) = re[at(from, from)];
        if (vectors)
            for (int k = 0; k < N; ++k)
                (*vectors)(k, n) = std::complex<double>(vre[at(k, from)], vim[at(k, from)]);
    }
    return Eigen::Success;
}

}  // namespace

HermitianEigen::HermitianEigen(Eigen::Index N) : vectors_(N, N), values_(N) {}

HermitianEigen& HermitianEigen::compute(const Eigen::MatrixXcd& H, int options) {
    const bool with_vectors = (options & Eigen::ComputeEigenvectors) != 0;
    Eigen::MatrixXcd* vectors = with_vectors ? &vectors_ : nullptr;
    switch (H.rows()) {
        case 2: info_ = rotate<2>(H, values_, vectors); break;
        case 3: info_ = rotate<3>(H, values_, vectors); break;
        case 4: info_ = rotate<4>(H, values_, vectors); break;
        default: info_ = Eigen::InvalidInput;  // not rotated: Eigen's solver below
    }
    if (info_ != Eigen::Success) {
        fallback_.compute(H, with_vectors ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
        info_ = fallback_.info();
        values_ = fallback_.eigenvalues();
        if (with_vectors) vectors_ = fallback_.eigenvectors();
    }
    return *this;
}
