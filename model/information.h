#pragma once

#include <Eigen/Dense>

#include "model/matrix.h"

// The information quantities of a probability table p(j,k) (J x K, summing to 1), in bits.
// Entries are first raised to at least smallest_probability, so that every logarithm and
// weight is finite: an entry of exactly 0 then adds 1e-300 log(1e-300), far below a double's
// resolution of I. A not-a-number stays one.
inline constexpr double smallest_probability = 1e-300;

struct InformationTable {
    Eigen::MatrixXd P;       // J x K: p(j,k)
    Eigen::VectorXd prior;   // J: p_j = sum_k p(j,k)
    Eigen::VectorXd outcome; // K: q_k = sum_j p(j,k)
    Eigen::MatrixXd W;       // J x K: dI/dp(j,k) = (log2(p(j,k) / (p_j q_k)) - 1/ln 2), bits

    InformationTable(int J, int K) : P(J, K), prior(J), outcome(K), W(J, K) {}

    /// I = sum p(j,k) log2(p(j,k) / (p_j q_k)) of P, in bits.
    /// Changes P (raised to smallest_probability), prior, outcome and, with `weights`, W.
    double mutual_information(bool weights);

    // Tarnel's (J+1) x (K+1) table: p(j,k), the row marginals in column K, the column
    // marginals in row J.
    RealMatrix tarnel_table() const;
};
