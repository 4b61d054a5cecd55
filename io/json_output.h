#pragma once

#include <nlohmann/json.hpp>

#include "model/matrix.h"

// A JSON number, or for values JSON cannot hold the strings "NaN", "Infinity" and "-Infinity"
// (the library would write them as null, which a reader cannot tell from a missing value).
nlohmann::json json_number(double x);

// The leading n x n block of a matrix as a list of rows, each a list of [re, im] pairs.
nlohmann::json json_matrix(const ComplexMatrix& matrix, int n);
