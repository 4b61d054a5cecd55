// The mutual information of a table and its derivatives: the one place the search takes
// logarithms.
#include "model/information.h"

#include <algorithm>
#include <cmath>

namespace {
// Dividing a natural logarithm by ln 2 turns nats into bits, both for the information and for each
// weight.
constexpr double ln2 = 0.6931471805599453;
}

double InformationTable::mutual_information(bool weights) {
    const Eigen::Index J = P.rows(), K = P.cols();
    for (Eigen::Index k = 0; k < K; ++k)
        for (Eigen::Index j = 0; j < J; ++j) P(j, k) = std::max(P(j, k), smallest_probability);
    // The marginals are taken after the clamp, so they include the raised entries and every
    // ratio's denominator is positive.
    prior = P.rowwise().sum();
    outcome = P.colwise().sum().transpose();
    double information = 0;
    for (Eigen::Index k = 0; k < K; ++k)
        for (Eigen::Index j = 0; j < J; ++j) {
            const double log_ratio = std::log(P(j, k) / (prior(j) * outcome(k)));
            information += P(j, k) * log_ratio;
            if (weights) W(j, k) = (log_ratio - 1) / ln2;
        }
    return information / ln2;
}

// This reads prior and outcome as mutual_information last left them, so call that first. The
// corner entry [J][K] stays 0 from the zeroed new matrix.
RealMatrix InformationTable::tarnel_table() const {
    const int J = static_cast<int>(P.rows()), K = static_cast<int>(P.cols());
    RealMatrix table(J + 1, K + 1);
    for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) table[j][k] = P(j, k);
        table[j][K] = prior(j);
    }
    for (int k = 0; k < K; ++k) table[J][k] = outcome(k);
    return table;
}
