/*
 * Checks MutInf's static helpers and the member matrix operations, which work only on the leading
 * N x N block of storage that may be larger. Each test builds a problem with problem_of_dimension,
 * fills a matrix with a marker value, sets the leading block by hand and compares exact results.
 * Any read past N changes a sum, and any write past N changes a marker, so both show up as a
 * failed equality.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/mut_inf.h"

namespace {

// The imaginary unit, used to give the hand-set blocks complex entries.
const Complex i1(0, 1);

// A problem whose stores are full capacity while N is small: the shape the operations meet.
MutInf problem_of_dimension(int n) {
    // By the argument order (D, N, J, K, M, C) that the ProblemModel tests check, this gives D = N
    // = K = n, J = 2 and M = C = 1.
    return MutInf(n, n, 2, n, 1, 1);
}

// A rows x cols matrix with every entry set to value; the tests use it to plant markers outside
// the leading block.
ComplexMatrix filled(int rows, int cols, Complex value) {
    return ComplexMatrix(rows, ComplexVector(cols, value));
}

}  // namespace

TEST(Log2, ZeroIsGuardedAndOtherValuesGoToTheLogarithm) {
    EXPECT_EQ(MutInf::LOG2(0.0), 0.0);
    EXPECT_EQ(MutInf::LOG2(1.0), 0.0);
    EXPECT_NEAR(MutInf::LOG2(8.0), 3.0, 1e-15);
    EXPECT_TRUE(std::isnan(MutInf::LOG2(-1.0)));
    EXPECT_TRUE(std::isnan(MutInf::LOG2(std::nan(""))));
}

TEST(Scalars, ModulusPowerAndTrace) {
    EXPECT_EQ(MutInf::cal_modulus(Complex(3, 4)), 5.0);
    EXPECT_EQ(MutInf::cal_power(2, 1), 2);
    EXPECT_EQ(MutInf::cal_power(3, 4), 81);
    MutInf p = problem_of_dimension(2);
    // Only the first N = 2 diagonal entries are summed: (1 + 2i) + (3 - i) = 4 + i. Counting the 7
    // at [2][2] would give 11 + i.
    ComplexMatrix X = filled(3, 3, 7.0);  // the third diagonal entry lies outside N
    X[0][0] = Complex(1, 2);
    X[1][1] = Complex(3, -1);
    EXPECT_EQ(p.cal_trace(X), Complex(4, 1));
}

TEST(InnerProduct, ConjugatesItsFirstArgument) {
    MutInf p = problem_of_dimension(2);
    // conj(1 + 2i)(3 - i) = 1 - 7i and conj(-i)(2 + 2i) = -2 + 2i, so uv = -1 - 5i. For u with
    // itself, 5 + 1 = 6; reading the third entries would add 10000.
    const ComplexVector u{Complex(1, 2), Complex(0, -1), 100.0};  // entry 2 lies outside N
    const ComplexVector v{Complex(3, -1), Complex(2, 2), 100.0};
    const Complex uv = p.inner_product(u, v);
    EXPECT_EQ(
        uv, std::conj(Complex(1, 2)) * Complex(3, -1) + std::conj(Complex(0, -1)) * Complex(2, 2));
    EXPECT_EQ(uv, std::conj(p.inner_product(v, u)));
    const Complex uu = p.inner_product(u, u);
    EXPECT_EQ(uu.imag(), 0.0);
    EXPECT_EQ(uu.real(), 6.0);
}

TEST(MatrixTimesMatrix, TouchesOnlyTheLeadingBlockOfCapacitySizedStorage) {
    MutInf p = problem_of_dimension(2);
    const int cap = MutInf::capacity;
    ComplexMatrix A = filled(cap, cap, 9.0), B = filled(cap, cap, 9.0), P = filled(cap, cap, -5.0);
    // With A = [[1, 2], [3, 4]] and B = [[i, 1], [0, -1]], the product is [[i, -1], [3i, -1]].
    // Summing past column 1 would add the 9s to every entry.
    A[0][0] = 1.0, A[0][1] = 2.0, A[1][0] = 3.0, A[1][1] = 4.0;
    B[0][0] = i1, B[0][1] = 1.0, B[1][0] = 0.0, B[1][1] = -1.0;
    p.matrix_times_matrix(P, A, B);
    EXPECT_EQ(P[0][0], Complex(0, 1));
    EXPECT_EQ(P[0][1], Complex(-1, 0));
    EXPECT_EQ(P[1][0], Complex(0, 3));
    EXPECT_EQ(P[1][1], Complex(-1, 0));
    int untouched = 0;
    for (int r = 0; r < cap; ++r)
        for (int c = 0; c < cap; ++c)
            if ((r >= 2 || c >= 2) && P[r][c] == Complex(-5.0)) ++untouched;
    EXPECT_EQ(untouched, cap * cap - 4) << "entries outside the 2 x 2 block were written";
}

TEST(MatrixTimesVector, UsesTheLeadingBlockOnly) {
    MutInf p = problem_of_dimension(2);
    ComplexMatrix A = filled(3, 3, 100.0);
    // y0 = 1*1 + i*2 = 1 + 2i and y1 = 2*1 + 0*2 = 2. The 100s in A and x must not be read, and
    // y[2] = 42 must not be written.
    A[0][0] = 1.0, A[0][1] = i1, A[1][0] = 2.0, A[1][1] = 0.0;
    const ComplexVector x{1.0, 2.0, 100.0};
    ComplexVector y{0.0, 0.0, 42.0};
    p.matrix_times_vector(y, A, x);
    EXPECT_EQ(y[0], Complex(1, 2));
    EXPECT_EQ(y[1], Complex(2, 0));
    EXPECT_EQ(y[2], Complex(42.0));
}

TEST(OuterProductAdd, ConjugatesTheSecondVectorAndAccumulates) {
    MutInf p = problem_of_dimension(2);
    ComplexMatrix X = MutInf::Init2DMatrix(2, 2);
    // u u^dagger for u = (1, i) has off-diagonals 1*conj(i) = -i and i*1 = i. The second call
    // checks that the result accumulates.
    const ComplexVector u{1.0, i1};
    p.outer_product_add(X, u, u);
    EXPECT_EQ(X[0][0], Complex(1, 0));
    EXPECT_EQ(X[0][1], Complex(0, -1));
    EXPECT_EQ(X[1][0], Complex(0, 1));
    EXPECT_EQ(X[1][1], Complex(1, 0));
    p.outer_product_add(X, u, u);
    EXPECT_EQ(X[0][1], Complex(0, -2)) << "a second call must add, not overwrite";
}

TEST(TransposeConjugate, ReplacesTheBlockByItsAdjointAndIsAnInvolution) {
    MutInf p = problem_of_dimension(2);
    ComplexMatrix X = filled(3, 3, 8.0);
    // The adjoint puts conj(X[1][0]) = -3i at [0][1] and conj(X[0][1]) = 2 - i at [1][0]. Applying
    // it twice must restore the original, including the 8s outside the block.
    X[0][0] = 1.0, X[0][1] = Complex(2, 1), X[1][0] = Complex(0, 3), X[1][1] = Complex(4, 0.5);
    const ComplexMatrix original = X;
    p.transpose_conjugate(X);
    EXPECT_EQ(X[0][0], Complex(1, 0));
    EXPECT_EQ(X[0][1], Complex(0, -3));
    EXPECT_EQ(X[1][0], Complex(2, -1));
    EXPECT_EQ(X[1][1], Complex(4, -0.5));
    EXPECT_EQ(X[2][0], Complex(8.0));
    p.transpose_conjugate(X);
    EXPECT_EQ(X, original);
}

// The output and input are the same object, so each operation runs in place. Inside the block, (1
// + i) becomes 2 + 2i, then (2 + 2i)i = -2 + 2i, then adding 1 gives -1 + 2i. Outside the block
// the entries stay 1 + i.
TEST(ScalingAndAdding, WorkInPlaceOverTheLeadingBlock) {
    MutInf p = problem_of_dimension(2);
    ComplexMatrix A = filled(3, 3, Complex(1, 1));
    p.scalar_times_matrix(A, 2.0, A);
    EXPECT_EQ(A[1][1], Complex(2, 2));
    EXPECT_EQ(A[2][2], Complex(1, 1));
    p.complex_times_matrix(A, i1, A);
    EXPECT_EQ(A[0][1], Complex(-2, 2));
    EXPECT_EQ(A[0][2], Complex(1, 1));
    p.matrix_add_matrix(A, filled(3, 3, 1.0));
    EXPECT_EQ(A[1][0], Complex(-1, 2));
    EXPECT_EQ(A[2][1], Complex(1, 1));
    ComplexVector v{1.0, i1, 5.0};
    p.scalar_times_vector(v, 0.5, v);
    EXPECT_EQ(v, (ComplexVector{0.5, Complex(0, 0.5), 5.0}));
}

TEST(Swap, ExchangesShapesAsWellAsValues) {
    const int cap = MutInf::capacity;
    ComplexMatrix big = filled(cap, cap, 1.0), small = filled(3, 5, 2.0);
    // The address of the first row's buffer; after the swap it must be found in small, which shows
    // the storage moved rather than being copied.
    const Complex* big_storage = big[0].data();
    MutInf::swap2D(big, small);
    ASSERT_EQ(big.size(), 3u);
    ASSERT_EQ(big[0].size(), 5u);
    EXPECT_EQ(big[2][4], Complex(2.0));
    ASSERT_EQ(small.size(), static_cast<size_t>(cap));
    EXPECT_EQ(small[cap - 1][cap - 1], Complex(1.0));
    EXPECT_EQ(small[0].data(), big_storage) << "swap2D must exchange storage, not copy";

    // X holds one matrix and Y two. The swap exchanges the matrices at matching positions but
    // leaves each list's length alone, so Y keeps its second matrix.
    ComplexMatrix3D X{filled(2, 2, 1.0)}, Y{filled(4, 4, 3.0), filled(1, 1, 5.0)};
    MutInf::swap3D(X, Y);
    EXPECT_EQ(X[0].size(), 4u);
    EXPECT_EQ(Y[0].size(), 2u);
    EXPECT_EQ(Y.size(), 2u) << "only the matrices are exchanged, not the lists";
}

TEST(Constructors, AreZeroFilledWithTheirArgumentsExtents) {
    // The extents follow the argument order, outermost first, and every entry starts at zero.
    const ComplexMatrix4D m = MutInf::Init4DMatrix(2, 3, 4, 5);
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(m[1].size(), 3u);
    ASSERT_EQ(m[1][2].size(), 4u);
    ASSERT_EQ(m[1][2][3].size(), 5u);
    EXPECT_EQ(m[1][2][3][4], Complex(0.0));
    const RealMatrix r = MutInf::Init2DRealMatrix(3, 2);
    EXPECT_EQ(r, (RealMatrix{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(MutInf::InitVector(3), ComplexVector(3));
}
