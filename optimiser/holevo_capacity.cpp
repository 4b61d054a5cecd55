// The Holevo capacity: ascents of the Holevo quantity over ensembles, each checked by the capacity
// bound at its average output.
#include "optimiser/holevo_capacity.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/hermitian_eigen.h"
#include "optimiser/capacity_bound.h"
#include "optimiser/lbfgs.h"
#include "optimiser/objective.h"
#include "optimiser/random.h"
#include "optimiser/starts.h"

HolevoCapacity holevo_capacity(const HermitianChannel& channel, int J, double tolerance,
                               std::uint64_t seed, int most_starts,
                               const std::function<bool()>& stop) {
    const int N = channel.N_in(), N_out = channel.N_out();
    // Pure states enough for an optimal ensemble: as many as the outputs' or the inputs'
    // Hermitian operators have dimensions.
    const int smaller = std::min(N, N_out);
    if (J <= 0) J = std::min(smaller * smaller, 64);
    HolevoCapacity best;
    best.bits = -HUGE_VAL;
    Objective objective = Objective::holevo(channel, StateBlock::searched(J, N, 1));
    LbfgsOptions lbfgs;
    StopRules rules;
    // chi is flat to second order in the average output, U moves with it to first order: the
    // ascent goes on to the rounding of chi, so that U at its average output can meet it.
    rules.small_gains.gain = 1e-15;
    const IterationObserver observer = [&](int, double) {
        best.stopped = best.stopped || (stop && stop());
        return !best.stopped;
    };
    for (int s = 0; s < most_starts && !best.met && !best.stopped; ++s) {
        const std::uint64_t start_seed = mixed_seed(seed, static_cast<std::uint64_t>(s));
        lbfgs.seed = start_seed;
        std::vector<double> x;
        if (!objective.parameters(spread_start(J, N, N, start_seed), x)) continue;
        const LocalResult local = maximise(objective, x, lbfgs, rules, stop ? observer : nullptr);
        ++best.starts;
        if (local.end == StopReason::invalid_point || !(local.value > best.bits + 1e-4 * tolerance))
            continue;
        const Point point = objective.point(local.x.data());
        best.bits = local.value;
        best.ensemble = point.rho;

        // U at the ensemble's average output, from its states first.
        Eigen::MatrixXcd sigma = Eigen::MatrixXcd::Zero(N_out, N_out);
        std::vector<Eigen::VectorXcd> anchors;
        HermitianEigen eigen(N);
        Eigen::MatrixXcd rho(N, N), output(N_out, N_out);
        Eigen::MatrixXd in(N * N, 1), out(N_out * N_out, 1), work(N * N, 1);
        for (const ComplexMatrix& state : point.rho) {
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) rho(r, c) = state[r][c];
            coordinates_of_matrix(rho, false, in.data());
            channel.apply(in, out, work, false);
            matrix_of_coordinates(out.data(), N_out, false, output);
            sigma += output;
            eigen.compute(rho);
            anchors.push_back(eigen.eigenvectors().col(N - 1));
        }
        const CapacityBound U = capacity_bound(channel, sigma / sigma.trace().real(), anchors,
                                               mixed_seed(start_seed, 1));
        best.upper_bound = std::max(U.bits, best.bits);
        best.bound_agreed = U.agreed;
        best.met = U.agreed && best.upper_bound - best.bits <= tolerance;
    }
    return best;
}
