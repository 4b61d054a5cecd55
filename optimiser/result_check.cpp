#include "optimiser/result_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/hermitian_eigen.h"
#include "optimiser/capacity_bound.h"
#include "optimiser/measurement_bound.h"
#include "optimiser/outcome_condition.h"
#include "optimiser/pure_state_search.h"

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

std::string bits_of(double value) {
    return number("%.7f", value) + " bits";
}

// chi of the outputs E(rho_j) (columns of coordinates, traces p_j), and their sum.
double holevo_quantity(const Eigen::MatrixXd& images, int N, Eigen::MatrixXcd& average) {
    HermitianEigen eigen(N);
    average = Eigen::MatrixXcd::Zero(N, N);
    Eigen::MatrixXcd output(N, N);
    double conditional = 0;
    for (Eigen::Index j = 0; j < images.cols(); ++j) {
        matrix_of_coordinates(images.col(j).data(), N, false, output);
        average += output;
        const double prior = output.trace().real();
        if (!(prior > 0)) continue;
        eigen.compute(output / prior, Eigen::EigenvaluesOnly);
        conditional += prior * entropy(eigen.eigenvalues());
    }
    eigen.compute(average, Eigen::EigenvaluesOnly);
    return std::max(entropy(eigen.eigenvalues()) - conditional, 0.0);
}

// The sentence of the measurement bound for searched states: what the measurement allows.
std::string measurement_sentence(const ResultCheck& check, double bits, int J, double resolution) {
    const double B = check.measurement_bound, gap = B - bits;
    if (gap <= resolution)
        return check.measurement_bound_agreed
                   ? "no ensemble does better with this measurement (bound " + bits_of(B) + ")"
                   : "bound " + bits_of(B) + " found; the search over inputs did not agree";
    if (!check.measurement_bound_agreed)
        return "not verified: bound " + bits_of(B) + " found, " + number("%.3g", gap) +
               " bits above the value; the search over inputs did not agree";
    std::string sentence = "not verified: bound " + bits_of(B) + ", " + number("%.3g", gap) +
                           " bits above the value; ";
    // J states carry at most log2 J bits: where the value is there, only more states can gain.
    if (J == 1)
        return sentence + "one state carries no information: more states would allow up to " +
               bits_of(B) + " with this measurement";
    if (bits >= std::log2(static_cast<double>(J)) - resolution)
        return sentence + std::to_string(J) + " states carry at most " +
               number("%.7f", std::log2(static_cast<double>(J))) +
               " bits: more states would allow up to " + bits_of(B) + " with this measurement";
    return sentence + "an input state would add up to " + number("%.3g", gap) +
           " bits with this measurement";
}

}  // namespace

ResultCheck check_result(Objective& objective, const Point& point, double bits, double tolerance,
                         const CapacityBound* capacity) {
    ResultCheck check;
    std::vector<double> x;
    if (!objective.parameters(point, x)) return check;
    const StateBlock& states = objective.state_block();
    // States on N_in, their images and the outcomes on N_out.
    const int N = states.N(), N_out = objective.channel().N_out();
    const int J = objective.J(), K = objective.K();
    const double resolution = std::max(tolerance, bound_resolution);
    // No ensemble and measurement get more than log2 of the smaller dimension.
    const double log_N = std::log2(static_cast<double>(std::min(N, N_out)));

    const Eigen::MatrixXd images = objective.images(x.data());
    Eigen::MatrixXcd average;
    check.holevo_chi = holevo_quantity(images, N_out, average);
    const std::vector<Eigen::VectorXcd> anchors = top_eigenvectors(point.rho);

    // U at the average output: no ensemble and measurement get more.
    double cap = std::min(std::log2(static_cast<double>(K)), log_N);
    if (!states.all_held()) {
        const CapacityBound U =
            capacity
                ? *capacity
                : capacity_bound(objective.channel(), average / average.trace().real(), anchors, 1);
        check.capacity_bound = std::min(U.bits, log_N);
        check.capacity_bound_agreed = U.agreed || U.bits >= log_N;
        if (check.capacity_bound_agreed) cap = std::min(cap, *check.capacity_bound);
    }

    // B of the measurement, never above what holds anyway. Where the capacity bound already
    // meets the value it is B too, within the tolerance, and the measurement's own search is
    // spared.
    const bool capacity_met = check.capacity_bound_agreed && cap - bits <= resolution;
    if (capacity_met) {
        check.measurement_bound_agreed = true;
        check.measurement_bound = cap;
    } else {
        const Eigen::MatrixXd effects = objective.effects(x.data());
        const MeasurementBound bound =
            thorough_measurement_bound(effects, objective.table().outcome, N, anchors, 1);
        const double found = std::max(bound.bits, bits);
        check.measurement_bound_agreed = bound.agreed || cap <= found;
        check.measurement_bound = std::min(found, cap);
    }
    check.bound_met =
        check.measurement_bound_agreed && check.measurement_bound - bits <= resolution;

    if (states.all_held()) {
        // No input can be added to held states: what holds is chi, and, for a searched
        // measurement, Holevo's condition.
        if (!objective.outcome_block().is_held())
            check.outcome_gain =
                missing_outcome(images, outcome_coordinates(point.A_dagger, N_out), N_out, 1).bits;
        const double rate_resolution = outcome_rate_resolution(tolerance);
        if (check.outcome_gain > rate_resolution) {
            check.sentence = "not verified: another outcome would add " +
                             number("%.3g", check.outcome_gain) + " bits";
            if (K < N_out * N_out)
                check.sentence +=
                    "; up to N^2 = " + std::to_string(N_out * N_out) + " outcomes may be needed";
            return check;
        }
        check.proven = check.holevo_chi - bits <= resolution;
        check.sentence =
            "the states are held: no measurement gets more from them than their Holevo "
            "quantity (" +
            bits_of(check.holevo_chi) + ")" +
            (check.proven ? "; proven optimal"
                          : "; the optimum lies between " + number("%.7f", bits) + " and " +
                                bits_of(check.holevo_chi));
        return check;
    }
    check.sentence = measurement_sentence(check, bits, J, resolution);
    if (objective.outcome_block().is_held()) {
        // With the measurement held, its bound is the whole question.
        check.proven = check.bound_met;
        return check;
    }
    const double U = *check.capacity_bound;
    check.proven = check.capacity_bound_agreed && U - bits <= resolution;
    if (check.proven)
        check.sentence = "proven optimal: no states and measurement do better (capacity bound " +
                         bits_of(U) + ")";
    else if (check.capacity_bound_agreed)
        check.sentence +=
            "; the optimum lies between " + number("%.7f", bits) + " and " + bits_of(U);
    else
        check.sentence +=
            "; capacity bound " + bits_of(U) + " found; the search over inputs did not agree";
    return check;
}
