#pragma once

#include <cstdint>
#include <functional>

#include "model/hermitian_channel.h"
#include "model/matrix.h"

// The Holevo capacity of the channel (used C times: the HermitianChannel's N_in and N_out),
//   chi* = max over ensembles of chi = min over states sigma of U(sigma),
// found by the search's own ascent on the Holevo quantity (Objective::holevo) from several
// starts, and proven by the capacity bound at the best ensemble's average output
// (optimiser/capacity_bound.h): the two meet within the tolerance where the ensemble is optimal.
struct HolevoCapacity {
    double bits = 0;            // chi of the best ensemble found: at most chi*
    double upper_bound = 0;     // U at that ensemble's average output: at least chi* when agreed
    bool bound_agreed = false;  // the search for U agreed
    bool met = false;           // agreed, and upper_bound - bits within the tolerance
    ComplexMatrix3D ensemble;   // J x N_in x N_in; traces are the priors
    int starts = 0;             // ascents made
    bool stopped = false;       // `stop` said true: the ensemble is the best reached
};

/// chi* from ensembles of J pure states (J = 0: min(N_in, N_out)^2, at most 64; an optimal
/// ensemble needs no more pure states), starts drawn from `seed`, until one start's ensemble meets
/// its bound or `most_starts` ascents were made. \param tolerance  bits. \param stop  asked at
/// every iteration (optional): true ends the search at its best so far.
HolevoCapacity holevo_capacity(const HermitianChannel& channel, int J, double tolerance,
                               std::uint64_t seed, int most_starts = 16,
                               const std::function<bool()>& stop = {});
