/*
 * Turns doubles and complex matrices into JSON values. Any NaN or infinite part becomes a string,
 * so every element of a matrix still appears.
 */
#include "io/json_output.h"

#include <cmath>
#include <utility>

nlohmann::json json_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return x;
}

// Reads only indices below n, so the matrix must hold at least n x n elements. An n of 0 gives an
// empty list.
nlohmann::json json_matrix(const ComplexMatrix& matrix, int n) {
    nlohmann::json::array_t rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        nlohmann::json::array_t row;
        row.reserve(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            // Each element becomes [re, im], with both parts passed through json_number.
            nlohmann::json::array_t pair;
            pair.reserve(2);
            pair.push_back(json_number(matrix[r][c].real()));
            pair.push_back(json_number(matrix[r][c].imag()));
            row.emplace_back(std::move(pair));
        }
        rows.emplace_back(std::move(row));
    }
    return rows;
}
