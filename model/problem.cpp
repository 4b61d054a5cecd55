// The problem model: sizes, fixed-capacity stores, element setters and resize operations.
#include <algorithm>

#include "model/mut_inf.h"

namespace {

void set_part(Complex& entry, double value, int part) {
    if (part == 0)
        entry.real(value);
    else
        entry.imag(value);
}

}  // namespace

MutInf::MutInf(int D, int N, int J, int K, int M, int C)
    : rho_display_dim(N),
      POVM_display_dim(N),
      DG_percentage(0),
      max_dim(capacity),
      max_count(capacity),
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
    rho = Init3DMatrix(max_count, max_dim, max_dim);
    POVM = Init3DMatrix(max_count, max_dim, max_dim);
    Cap = Init4DMatrix(max_count, max_count, max_dim, max_dim);
    golden_ratio = 1.618033988749895;
}

void MutInf::setrhoElement(int j, int row, int col, double value, int part) {
    set_part(rho[j][row][col], value, part);
}

void MutInf::setPOVMElement(int k, int row, int col, double value, int part) {
    set_part(POVM[k][row][col], value, part);
}

void MutInf::setCapElement(int c, int m, int row, int col, double value, int part) {
    set_part(Cap[c][m][row][col], value, part);
}

void MutInf::UpdaterhoDimension(int J, int N) {
    for (int j = 0; j < max_count; ++j)
        for (int row = 0; row < max_dim; ++row)
            for (int col = 0; col < max_dim; ++col)
                if (!(j < J && row < N && col < N)) rho[j][row][col] = 0;
    this->N = N;
    this->J = J;
    rho_display_dim = N;
}

void MutInf::UpdatePOVMDimension(int K, int N) {
    for (int k = 0; k < max_count; ++k)
        for (int row = 0; row < max_dim; ++row)
            for (int col = 0; col < max_dim; ++col) POVM[k][row][col] = 0;
    this->K = std::max(K, N);
    POVM_display_dim = N;
}

void MutInf::UpdateCapDimension(int C, int M, int D) {
    for (int c = 0; c < max_count; ++c)
        for (int m = 0; m < max_count; ++m)
            for (int row = 0; row < max_dim; ++row)
                for (int col = 0; col < max_dim; ++col)
                    if (!(c < C && m < M && row < D && col < D)) Cap[c][m][row][col] = 0;
    this->D = D;
    this->C = C;
    this->M = M;
}
