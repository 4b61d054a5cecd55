// The problem model: sizes, stores sized to the problem, element setters and resize operations.
#include <algorithm>

#include "model/mut_inf.h"

namespace {

void set_part(Complex& entry, double value, int part) {
    if (part == 0)
        entry.real(value);
    else
        entry.imag(value);
}

// A copy of list[index] when the list holds it, otherwise a zero rows x cols matrix.
ComplexMatrix stored_or_zero(const ComplexMatrix3D& list, int index, int rows, int cols) {
    // A negative index, or one past the end of the list, gives a zero matrix rather than an
    // out-of-range read. A stored matrix is returned as a copy.
    if (index >= 0 && static_cast<std::size_t>(index) < list.size()) return list[index];
    return ComplexMatrix(rows, cols);
}

// Grows a list and all its matrices, as little as needed, so that [index][row][col] exists;
// what the list held keeps its place.
void grow_to_hold(ComplexMatrix3D& list, int index, int row, int col) {
    // The shape is read from the first matrix alone, which holds because resize_list gives every
    // matrix of a list the same extents. For example, two 3 x 3 matrices with a target of
    // [4][1][5] become five matrices of 3 x 6: the old entries keep their places, and new columns
    // and matrices are zero.
    const int rows = list.empty() ? 0 : static_cast<int>(list[0].size());
    const int cols = list.empty() ? 0 : static_cast<int>(list[0].cols());
    resize_list(list, std::max(index + 1, static_cast<int>(list.size())), std::max(row + 1, rows),
                std::max(col + 1, cols));
}

}  // namespace

// POVM gets max(K, N) slots, so there are at least as many outcomes as the dimension N, even when
// K is smaller.
MutInf::MutInf(int D, int N, int J, int K, int M, int C)
    : DG_percentage(0),
      MI(0),
      new_MI(0),
      alpha(0),
      epsilon(0),
      tolerance(1e-15),
      alpha_tolerance(1e-13),
      epsilon_tolerance(1e-13),
      output_file("output.txt"),
      D(D),
      N(N),
      J(J),
      K(K),
      M(M),
      C(C) {
    rho = Init3DMatrix(J, N, N);
    POVM = Init3DMatrix(std::max(K, N), N, N);
    Cap = Init4DMatrix(C, M, D, D);
    golden_ratio = 1.618033988749895;
}

ComplexMatrix MutInf::getrho(int j) const {
    return stored_or_zero(rho, j, N, N);
}

ComplexMatrix MutInf::getPOVM(int k) const {
    return stored_or_zero(POVM, k, N, N);
}

ComplexMatrix MutInf::getCap(int c, int m) const {
    // A channel index outside Cap gives a D x D zero matrix, just as a Kraus index outside the
    // channel does.
    if (c >= 0 && static_cast<std::size_t>(c) < Cap.size()) return stored_or_zero(Cap[c], m, D, D);
    return ComplexMatrix(D, D);
}

void MutInf::setrhoElement(int j, int row, int col, double value, int part) {
    grow_to_hold(rho, j, row, col);
    set_part(rho[j][row][col], value, part);
}

void MutInf::setPOVMElement(int k, int row, int col, double value, int part) {
    grow_to_hold(POVM, k, row, col);
    set_part(POVM[k][row][col], value, part);
}

void MutInf::setCapElement(int c, int m, int row, int col, double value, int part) {
    // Each new channel starts with as many zero D x D Kraus operators as channel 0 has, so all
    // channels keep one count.
    if (static_cast<std::size_t>(c) >= Cap.size()) {
        const std::size_t kraus = Cap.empty() ? 0 : Cap[0].size();
        Cap.resize(static_cast<std::size_t>(c) + 1, Init3DMatrix(static_cast<int>(kraus), D, D));
    }
    // Every channel is grown, not just channel c, so all channels keep the same number and shape
    // of operators. resize_list never shrinks a list here, because grow_to_hold passes at least
    // its size.
    for (ComplexMatrix3D& channel : Cap)
        grow_to_hold(channel, std::max(m, static_cast<int>(channel.size()) - 1), row, col);
    set_part(Cap[c][m][row][col], value, part);
}

void MutInf::UpdaterhoDimension(int J, int N) {
    // The store is resized before N and J change, and entries outside the new J x N x N are
    // dropped.
    resize_list(rho, J, N, N);
    this->N = N;
    this->J = J;
}

void MutInf::UpdatePOVMDimension(int K, int N) {
    this->K = std::max(K, N);
    POVM = Init3DMatrix(this->K, N, N);
}

void MutInf::UpdateCapDimension(int C, int M, int D) {
    // A negative C leaves Cap empty, and every remaining channel gets exactly M operators of D x
    // D.
    Cap.resize(static_cast<std::size_t>(std::max(C, 0)));
    for (ComplexMatrix3D& channel : Cap) resize_list(channel, M, D, D);
    this->D = D;
    this->C = C;
    this->M = M;
}

// This trims as well as grows. POVM slots beyond K, for example those that UpdatePOVMDimension
// added up to N, are dropped.
void MutInf::fit_stores() {
    resize_list(rho, J, N, N);
    resize_list(POVM, K, N, N);
    Cap.resize(static_cast<std::size_t>(C));
    for (ComplexMatrix3D& channel : Cap) resize_list(channel, M, D, D);
}
