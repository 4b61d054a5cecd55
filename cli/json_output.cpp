/*
 * Turns doubles and complex matrices into JSON, writing NaN and infinities as strings, since JSON
 * numbers cannot hold them.
 */
#include "cli/json_output.h"

#include <cmath>

nlohmann::json json_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return x;
}

nlohmann::json json_matrix(const ComplexMatrix& matrix, int n) {
    nlohmann::json rows = nlohmann::json::array();
    for (int r = 0; r < n; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < n; ++c) {
            // Each entry becomes a pair [real, imaginary].
            row.push_back({json_number(matrix[r][c].real()), json_number(matrix[r][c].imag())});
        }
        rows.push_back(row);
    }
    return rows;
}
