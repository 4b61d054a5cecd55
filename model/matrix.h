#pragma once

#include <complex>
#include <vector>

// Containers of the computation. All have value semantics: assignment and passing by value
// copy every entry; std::swap (swap2D) exchanges two containers' storage in constant time.
// Entry [r][c] is row r, column c, counted from 0. A matrix need not be square.
using Complex = std::complex<double>;
using ComplexVector = std::vector<Complex>;
using ComplexMatrix = std::vector<ComplexVector>;
using ComplexMatrix3D = std::vector<ComplexMatrix>;
using ComplexMatrix4D = std::vector<ComplexMatrix3D>;
using RealMatrix = std::vector<std::vector<double>>;
