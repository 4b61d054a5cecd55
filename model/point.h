#pragma once

#include "model/matrix.h"

// A point of the search in Tarnel's containers: an ensemble and a measurement.
struct Point {
    ComplexMatrix3D rho;     // J x N x N input states; their traces are the priors, sum 1
    ComplexMatrix A_dagger;  // K x N; row k gives the rank-one outcome a_k a_k^dagger
};
