#pragma once

#include <cstdint>

#include "model/channel_problem.h"
#include "model/point.h"

class MutInf;

// Where the starts of a search begin.

/// A start spread over the whole space: pure states and outcome vectors b_k with independent
/// complex Gaussian entries (states uniform on the unit sphere, priors drawn with them), the
/// same for the same seed on every platform.
Point spread_start(int J, int K, int N, std::uint64_t seed);
/// The same with states on N_in and outcome vectors on N_out (a channel between spaces of
/// different dimension); the same draws as spread_start where N_in = N_out.
Point spread_start(int J, int K, int N_in, int N_out, std::uint64_t seed);

/// For C >= 2 uses on N = D^C: the best single-use ensemble and measurement (J = D, K = D_out,
/// found by the ascent from three spread starts) taken C times over, states and outcomes as tensor
/// products; its value is C times the single-use one, the maximum whenever the information is
/// additive. States beyond N (J > N) and outcomes beyond N (K > N) are small spread ones, so
/// the ascent can still use them. A spread start for one use.
Point product_start(const ChannelProblem& problem, std::uint64_t seed);

/// Tarnel's classic start of a run with this seed: gen_A_dagger then gen_rho from the
/// problem's generator, seeded with it, on the problem's current states, as
/// calcMutualInformation begins. Changes only problem.generator; give each thread its own
/// copy of the problem.
Point classic_start(MutInf& problem, int seed);

/// The seed of start `index` (from 0) of a search seeded with `seed`.
std::uint64_t start_seed(int seed, int index);

/// Where start `index` (from 0) of a search begins: the classic start of `problem` (its sizes
/// those of the run) for the first (a spread start for a channel between spaces of different
/// dimension), the product start for the second when nothing is held, a spread start after
/// that; with nothing held and more than one use, the first two in the other order. `channel`
/// has the run's sizes.
Point start_point(int index, const MutInf& problem, const ChannelProblem& channel, bool held,
                  int seed);
