#include "optimiser/result_check.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "optimiser/measurement_bound.h"

namespace {

// The von Neumann entropy (bits) of a positive matrix of trace 1 given by its eigenvalues.
double entropy(const Eigen::VectorXd& eigenvalues) {
    double S = 0;
    for (Eigen::Index i = 0; i < eigenvalues.size(); ++i)
        if (eigenvalues(i) > 0) S -= eigenvalues(i) * std::log2(eigenvalues(i));
    return S;
}

std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

ResultCheck check_result(Objective& objective, const Point& point, double bits, double tolerance) {
    ResultCheck check;
    std::vector<double> x;
    if (!objective.parameters(point, x)) return check;
    const int N = objective.state_block().N();
    const MeasurementBound bound =
        measurement_bound(objective.effects(x.data()), objective.table().outcome, N, 1);
    check.measurement_bound = std::max(bound.bits, bits);

    // chi from the channel's outputs E(rho_j), each of trace p_j.
    const Eigen::MatrixXd& images = objective.images(x.data());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(N);
    Eigen::MatrixXcd average = Eigen::MatrixXcd::Zero(N, N), output(N, N);
    double conditional = 0;
    for (Eigen::Index j = 0; j < images.cols(); ++j) {
        const ComplexMatrix E = from_coordinates(images.col(j).data(), N, false);
        double prior = 0;
        for (int r = 0; r < N; ++r) {
            prior += E[r][r].real();
            for (int c = 0; c < N; ++c) output(r, c) = E[r][c];
        }
        average += output;
        if (!(prior > 0)) continue;
        eigen.compute(output / prior, Eigen::EigenvaluesOnly);
        conditional += prior * entropy(eigen.eigenvalues());
    }
    eigen.compute(average, Eigen::EigenvaluesOnly);
    check.holevo_chi = std::max(entropy(eigen.eigenvalues()) - conditional, 0.0);

    const double gap = check.measurement_bound - bits;
    check.bound_met = gap <= std::max(tolerance, bound_resolution);
    if (objective.state_block().all_held())
        // No input can be added to held states: what holds is the bound on every measurement.
        check.sentence =
            "the states are held: no measurement gets more from them than their "
            "Holevo quantity (" +
            number("%.7f", check.holevo_chi) + " bits)";
    else if (check.bound_met)
        check.sentence = "no ensemble does better with this measurement (bound " +
                         number("%.7f", check.measurement_bound) + " bits)";
    else
        check.sentence = "not verified: an input state would add " + number("%.3g", gap) +
                         " bits with this measurement";
    return check;
}
