// The complex matrix toolkit. Every operation works over the leading N entries of a vector or
// the leading N x N block of a matrix, N being the problem's current N; entries beyond that are
// neither read nor written. Only the Init* constructors allocate.
#include <cmath>
#include <utility>

#include "model/mut_inf.h"

ComplexVector MutInf::InitVector(int n) {
    return ComplexVector(n);
}

ComplexMatrix MutInf::Init2DMatrix(int r, int c) {
    return ComplexMatrix(r, c);
}

RealMatrix MutInf::Init2DRealMatrix(int r, int c) {
    return RealMatrix(r, c);
}

ComplexMatrix3D MutInf::Init3DMatrix(int n, int r, int c) {
    // Each of the n matrices is a copy of one zero r x c matrix, so the matrices share no storage.
    return ComplexMatrix3D(n, Init2DMatrix(r, c));
}

ComplexMatrix4D MutInf::Init4DMatrix(int a, int n, int r, int c) {
    return ComplexMatrix4D(a, Init3DMatrix(n, r, c));
}

// Conjugating the first argument makes inner_product(u, u) the real squared norm of u. Both views
// must hold at least N entries.
Complex MutInf::inner_product(ConstComplexRow u, ConstComplexRow v) const {
    Complex sum = 0;
    for (int i = 0; i < N; ++i) sum += std::conj(u[i]) * v[i];
    return sum;
}

Complex MutInf::cal_trace(const ComplexMatrix& X) const {
    Complex sum = 0;
    for (int i = 0; i < N; ++i) sum += X[i][i];
    return sum;
}

double MutInf::cal_modulus(Complex z) {
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

// Returning 0 at 0 lets a p log p term with p = 0 add nothing. A negative x gives NaN from
// std::log.
double MutInf::LOG2(double x) {
    if (x == 0) return 0;
    return std::log(x) / std::log(2.0);
}

// The result starts at base and is multiplied exponent - 1 more times: cal_power(2, 3) = 2 * 2 * 2
// = 8.
int MutInf::cal_power(int base, int exponent) {
    int result = base;
    for (int i = 1; i < exponent; ++i) result *= base;
    return result;
}

void MutInf::matrix_add_matrix(ComplexMatrix& A, const ComplexMatrix& B) const {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) A[i][j] += B[i][j];
}

// P must be a different matrix from A and B. Row i of P is zeroed before row i of A is read, and
// row k of B is read after earlier rows of P are written.
void MutInf::matrix_times_matrix(ComplexMatrix& P, const ComplexMatrix& A,
                                 const ComplexMatrix& B) const {
    for (int i = 0; i < N; ++i) {
        const ComplexRow p = P[i];
        const ConstComplexRow a = A[i];
        for (int j = 0; j < N; ++j) p[j] = 0;
        // Row i of P accumulates a[k] times row k of B, in ascending k for every entry.
        for (int k = 0; k < N; ++k) {
            const Complex aik = a[k];
            const ConstComplexRow b = B[k];
            for (int j = 0; j < N; ++j) p[j] += aik * b[j];
        }
    }
}

// y must not share storage with x, because y[i] is written while x is still read for the later
// rows.
void MutInf::matrix_times_vector(ComplexRow y, const ComplexMatrix& A, ConstComplexRow x) const {
    for (int i = 0; i < N; ++i) {
        Complex sum = 0;
        for (int j = 0; j < N; ++j) sum += A[i][j] * x[j];
        y[i] = sum;
    }
}

void MutInf::outer_product_add(ComplexMatrix& X, ConstComplexRow u, ConstComplexRow v) const {
    for (int r = 0; r < N; ++r)
        for (int s = 0; s < N; ++s) X[r][s] += u[r] * std::conj(v[s]);
}

void MutInf::scalar_times_vector(ComplexRow y, double s, ConstComplexRow x) const {
    for (int i = 0; i < N; ++i) y[i] = s * x[i];
}

void MutInf::scalar_times_matrix(ComplexMatrix& B, double s, const ComplexMatrix& A) const {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) B[i][j] = s * A[i][j];
}

void MutInf::complex_times_matrix(ComplexMatrix& B, Complex c, const ComplexMatrix& A) const {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) B[i][j] = c * A[i][j];
}

// This works in place over the lower triangle, diagonal included, so each off-diagonal pair is
// exchanged once. On the diagonal, saved is read before the write, so the entry ends up simply
// conjugated.
void MutInf::transpose_conjugate(ComplexMatrix& X) const {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j) {
            const Complex saved = X[i][j];
            X[i][j] = std::conj(X[j][i]);
            X[j][i] = std::conj(saved);
        }
}

// This exchanges the storage and extents in constant time, with no entry copied.
void MutInf::swap2D(ComplexMatrix& A, ComplexMatrix& B) {
    A.swap(B);
}

void MutInf::swap3D(ComplexMatrix3D& X, ComplexMatrix3D& Y) {
    // Matrices are swapped pairwise over X's length, so Y must hold at least as many matrices. Any
    // extra matrices in Y stay where they are.
    for (std::size_t i = 0; i < X.size(); ++i) swap2D(X[i], Y[i]);
}
