// Structured measurements and ensembles with known informational power or accessible
// information: the qubit trine and tetrahedron (SIC), the octahedron (three mutually unbiased
// bases), the Hesse SIC of a qutrit, the Hoggar SIC of dimension 8 and tensor products of these.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <vector>

#include "model/matrix.h"
#include "optimiser/pure_state_search.h"

namespace structured {

using Operator = Eigen::MatrixXcd;
using Vector = Eigen::VectorXcd;
using Measurement = std::vector<Operator>;  // effects, summing to the identity

inline const double pi = std::acos(-1.0);

// The pure qubit state of Bloch vector (x, y, z), |n| = 1.
inline Vector bloch_state(double x, double y, double z) {
    const double theta = std::acos(std::max(-1.0, std::min(1.0, z)));
    const double phi = std::atan2(y, x);
    Vector v(2);
    v << std::cos(theta / 2), std::polar(std::sin(theta / 2), phi);
    return v;
}

// The measurement weight |v><v| of each vector.
inline Measurement of_vectors(const std::vector<Vector>& vectors, double weight) {
    Measurement m;
    for (const Vector& v : vectors) m.push_back(weight * v * v.adjoint());
    return m;
}

// The trine: (2/3)|t_k><t_k|, Bloch vectors 120 degrees apart in the x-z plane.
inline std::vector<Vector> trine_vectors() {
    std::vector<Vector> v;
    for (int k = 0; k < 3; ++k)
        v.push_back(bloch_state(std::sin(2 * pi * k / 3), 0, std::cos(2 * pi * k / 3)));
    return v;
}

// The tetrahedron (the qubit SIC): (1/2)|s_k><s_k|.
inline std::vector<Vector> tetrahedron_vectors() {
    const double s = 1 / std::sqrt(3.0);
    const double d[4][3] = {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
    std::vector<Vector> v;
    for (const auto& n : d) v.push_back(bloch_state(n[0], n[1], n[2]));
    return v;
}

// The octahedron: the eigenvectors of X, Y and Z, each weighted 1/3.
inline std::vector<Vector> octahedron_vectors() {
    const double d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Vector> v;
    for (const auto& n : d) v.push_back(bloch_state(n[0], n[1], n[2]));
    return v;
}

// The displacements X^a Z^b of dimension d (a, b from 0 to d - 1).
inline std::vector<Operator> weyl_heisenberg(int d) {
    Operator X = Operator::Zero(d, d), Z = Operator::Zero(d, d);
    for (int n = 0; n < d; ++n) {
        X((n + 1) % d, n) = 1;
        Z(n, n) = std::polar(1.0, 2 * pi * n / d);
    }
    std::vector<Operator> ops;
    Operator Xa = Operator::Identity(d, d);
    for (int a = 0; a < d; ++a, Xa = X * Xa) {
        Operator Zb = Operator::Identity(d, d);
        for (int b = 0; b < d; ++b, Zb = Z * Zb) ops.push_back(Xa * Zb);
    }
    return ops;
}

inline Operator kron(const Operator& a, const Operator& b) {
    Operator k(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index r = 0; r < a.rows(); ++r)
        for (Eigen::Index c = 0; c < a.cols(); ++c)
            k.block(r * b.rows(), c * b.cols(), b.rows(), b.cols()) = a(r, c) * b;
    return k;
}

// The Hesse SIC of a qutrit: the Weyl-Heisenberg orbit of (0, 1, -1)/sqrt(2), weights 1/3.
inline std::vector<Vector> hesse_vectors() {
    Vector fiducial(3);
    fiducial << 0, 1, -1;
    fiducial.normalize();
    std::vector<Vector> v;
    for (const Operator& D : weyl_heisenberg(3)) v.push_back(D * fiducial);
    return v;
}

// The Hoggar SIC: the orbit of (-1 + 2i, 1, ..., 1)/sqrt(12) under the three-qubit Pauli
// group, 64 vectors, weights 1/8.
inline std::vector<Vector> hoggar_vectors() {
    const std::vector<Operator> pauli = weyl_heisenberg(2);  // I, Z, X, XZ
    Vector fiducial = Vector::Ones(8);
    fiducial(0) = std::complex<double>(-1, 2);
    fiducial.normalize();
    std::vector<Vector> v;
    for (const Operator& a : pauli)
        for (const Operator& b : pauli)
            for (const Operator& c : pauli) v.push_back(kron(kron(a, b), c) * fiducial);
    return v;
}

// Every product of an effect of a with one of b.
inline Measurement product(const Measurement& a, const Measurement& b) {
    Measurement m;
    for (const Operator& x : a)
        for (const Operator& y : b) m.push_back(kron(x, y));
    return m;
}

// The effects in dual coordinates, N^2 x K.
inline Eigen::MatrixXd dual_coordinates(const Measurement& m) {
    const int N = static_cast<int>(m[0].rows());
    Eigen::MatrixXd effects(N * N, m.size());
    for (std::size_t k = 0; k < m.size(); ++k)
        coordinates_of_matrix(m[k], true, effects.col(k).data());
    return effects;
}

// Tarnel's containers of a list of matrices.
inline ComplexMatrix3D containers(const std::vector<Operator>& matrices) {
    ComplexMatrix3D out;
    for (const Operator& m : matrices) {
        ComplexMatrix c(m.rows(), m.cols());
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            for (Eigen::Index s = 0; s < m.cols(); ++s) c[r][s] = m(r, s);
        out.push_back(c);
    }
    return out;
}

}  // namespace structured
