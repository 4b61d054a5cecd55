#include <gtest/gtest.h>

#include "model/mut_inf.h"

namespace {

// Counts the non-zero entries of a list of stored matrices.
int nonzero_entries(const ComplexMatrix3D& list) {
    int count = 0;
    for (const ComplexMatrix& m : list)
        for (std::size_t i = 0; i < m.size() * m.cols(); ++i) count += m.data()[i] != Complex(0.0);
    return count;
}

// Fills the leading n x n block of every matrix of a list with a value that names its place.
void fill_block(ComplexMatrix3D& list, int count, int n) {
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) list[i][r][c] = Complex(1 + i, r * 10 + c + 1);
}

}  // namespace

TEST(ProblemModel, FreshObjectHasTheDefaultsAndZeroStores) {
    const MutInf p(2, 3, 4, 5, 6, 1);
    EXPECT_EQ(p.D, 2);
    EXPECT_EQ(p.N, 3);
    EXPECT_EQ(p.getJ(), 4);
    EXPECT_EQ(p.getK(), 5);
    EXPECT_EQ(p.getM(), 6);
    EXPECT_EQ(p.getC(), 1);
    EXPECT_EQ(p.output_file, "output.txt");
    EXPECT_EQ(p.DG_percentage, 0);
    EXPECT_EQ(p.tolerance, 1e-15);
    EXPECT_EQ(p.alpha_tolerance, 1e-13);
    EXPECT_EQ(p.epsilon_tolerance, 1e-13);
    EXPECT_EQ(p.golden_ratio, 1.618033988749895);
    // The stores hold what the sizes use, no more: J states and K outcomes of N x N, C x M
    // Kraus operators of D x D.
    ASSERT_EQ(p.rho.size(), 4u);
    ASSERT_EQ(p.POVM.size(), 5u);
    ASSERT_EQ(p.Cap.size(), 1u);
    ASSERT_EQ(p.Cap[0].size(), 6u);
    EXPECT_EQ(p.getCap(0, 5).size(), 2u);
    EXPECT_EQ(p.getCap(0, 5).cols(), 2u);
    EXPECT_EQ(p.getrho(3).size(), 3u);
    EXPECT_EQ(p.getrho(3)[2].size(), 3u);
    EXPECT_EQ(p.getPOVM(4).cols(), 3u);
    // Beyond the stores a getter gives zeros of the matrix's size.
    EXPECT_EQ(p.getrho(9), MutInf::Init2DMatrix(3, 3));
    EXPECT_EQ(p.getCap(3, 9), MutInf::Init2DMatrix(2, 2));
    EXPECT_EQ(nonzero_entries(p.rho) + nonzero_entries(p.POVM), 0);
    int cap_nonzero = 0;
    for (const ComplexMatrix3D& channel : p.Cap) cap_nonzero += nonzero_entries(channel);
    EXPECT_EQ(cap_nonzero, 0);
}

TEST(ProblemModel, ElementSettersReplaceOnePart) {
    MutInf p(2, 2, 2, 2, 1, 1);
    p.setrhoElement(0, 1, 0, 0.5, 0);
    p.setrhoElement(0, 1, 0, -0.25, 1);
    EXPECT_EQ(p.rho[0][1][0], Complex(0.5, -0.25));
    p.setPOVMElement(3, 0, 1, 2.0, 2);  // any non-zero part means the imaginary part
    EXPECT_EQ(p.POVM[3][0][1], Complex(0, 2));
    p.setCapElement(1, 2, 1, 1, 7.0, 0);
    p.setCapElement(1, 2, 1, 1, 3.0, 1);
    p.setCapElement(1, 2, 1, 1, 8.0, 0);
    EXPECT_EQ(p.Cap[1][2][1][1], Complex(8, 3));
    ComplexMatrix copy = p.getCap(1, 2);
    copy[1][1] = 0.0;
    EXPECT_EQ(p.Cap[1][2][1][1], Complex(8, 3)) << "getCap must return a copy";
}

TEST(ProblemModel, UpdaterhoDimensionKeepsTheNewBlockOnly) {
    MutInf p(4, 4, 3, 4, 1, 1);
    fill_block(p.rho, 3, 4);
    p.UpdaterhoDimension(2, 3);
    EXPECT_EQ(p.N, 3);
    EXPECT_EQ(p.getJ(), 2);
    ASSERT_EQ(p.rho.size(), 2u) << "the store shrinks with J";
    ASSERT_EQ(p.rho[1].size(), 3u) << "and with N";
    EXPECT_EQ(nonzero_entries(p.rho), 2 * 9);
    // Growing back finds zeros where the smaller sizes dropped entries.
    p.UpdaterhoDimension(3, 4);
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const Complex expected =
                    (j < 2 && r < 3 && c < 3) ? Complex(1 + j, r * 10 + c + 1) : 0.0;
                EXPECT_EQ(p.rho[j][r][c], expected) << "rho[" << j << "][" << r << "][" << c << "]";
            }
}

TEST(ProblemModel, UpdatePOVMDimensionClearsEverythingAndRaisesKToN) {
    MutInf p(2, 4, 2, 2, 1, 1);
    fill_block(p.POVM, 4, 4);
    p.UpdatePOVMDimension(2, 4);
    EXPECT_EQ(p.getK(), 4);
    EXPECT_EQ(nonzero_entries(p.POVM), 0);
    p.UpdatePOVMDimension(6, 4);
    EXPECT_EQ(p.getK(), 6);
    EXPECT_EQ(p.POVM.size(), 6u);
    EXPECT_EQ(nonzero_entries(p.POVM), 0);
    EXPECT_EQ(p.N, 4) << "N is not changed by the POVM sizes";
}

TEST(ProblemModel, UpdateCapDimensionKeepsTheNewBlockOnly) {
    MutInf p(3, 3, 2, 2, 3, 2);
    for (int c = 0; c < 2; ++c) fill_block(p.Cap[c], 3, 3);
    p.UpdateCapDimension(1, 2, 2);
    EXPECT_EQ(p.getC(), 1);
    EXPECT_EQ(p.getM(), 2);
    EXPECT_EQ(p.D, 2);
    EXPECT_EQ(p.Cap[0][0][1][1], Complex(1, 12));
    EXPECT_EQ(p.Cap[0][1][0][1], Complex(2, 2));
    ASSERT_EQ(p.Cap.size(), 1u) << "the store shrinks with C";
    ASSERT_EQ(p.Cap[0].size(), 2u) << "with M";
    ASSERT_EQ(p.Cap[0][0].size(), 2u) << "and with D";
    EXPECT_EQ(nonzero_entries(p.Cap[0]), 2 * 4);
    // Growing back finds zeros where the smaller sizes dropped entries.
    p.UpdateCapDimension(2, 3, 3);
    EXPECT_EQ(p.Cap[0][0][1][1], Complex(1, 12));
    EXPECT_EQ(p.Cap[0][0][2][2], Complex(0.0));
    EXPECT_EQ(nonzero_entries(p.Cap[0]), 2 * 4);
    EXPECT_EQ(nonzero_entries(p.Cap[1]), 0);
}

TEST(ProblemModel, TheLargestSizesFitAndTheStoresHoldOnlyWhatTheyUse) {
    const int n = MutInf::largest_size;
    MutInf p(n, n, n, n, 1, 1);
    ASSERT_EQ(p.rho.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(p.POVM.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(p.Cap[0].size(), 1u);
    p.setrhoElement(n - 1, n - 1, n - 1, 0.5, 0);
    EXPECT_EQ(p.rho[n - 1][n - 1][n - 1], Complex(0.5));
    // Shrinking gives the memory back: the stores are the size of what remains in use.
    p.UpdaterhoDimension(2, 2);
    p.UpdatePOVMDimension(2, 2);
    p.UpdateCapDimension(1, 1, 2);
    EXPECT_EQ(p.rho.size() * p.rho[0].size() * p.rho[0].cols(), 2u * 2 * 2);
    EXPECT_EQ(p.POVM.size() * p.POVM[0].size() * p.POVM[0].cols(), 2u * 2 * 2);
    EXPECT_EQ(p.Cap[0][0].size() * p.Cap[0][0].cols(), 2u * 2);
}
