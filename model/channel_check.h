#pragma once

#include <string>
#include <vector>

#include "model/matrix.h"

class MutInf;
struct ChannelProblem;

// What a channel's check found: a refusal, or the sentences to give with the result.
struct ChannelCheck {
    std::string refusal;                // one sentence when the channel must not run; else empty
    std::vector<std::string> warnings;  // sentences about a channel that runs; usually none
};

// Largest entry modulus of sum_m K_m^dagger K_m - I above which a channel is refused, and from
// which on a channel that runs is warned about (typed decimals: 0.2236 for sqrt(0.05)).
inline constexpr double trace_preservation_refused = 1e-3;
inline constexpr double trace_preservation_warned = 1e-9;

// Checks the channel a run would use (Cap[0][m], m < M, leading D x D block), in this order:
// every entry is a finite number; N = D^C; the operators are trace preserving, sum_m K_m^dagger
// K_m = I, to within trace_preservation_refused (a warning from trace_preservation_warned on).
// The sizes themselves must already be within 1 to MutInf::capacity.
ChannelCheck check_channel(const MutInf& problem);
// The same of a problem's channel between spaces of different dimension: every Kraus operator
// D_out x D, its entries finite, N = D^C, and sum_m K_m^dagger K_m = I_D.
ChannelCheck check_channel(const ChannelProblem& channel);

// Why the sizes cannot be run, or an empty text: every size must be within 1 to
// MutInf::capacity, and the channel used C times must have few enough Kraus operators to be held
// (M^C of them).
std::string problem_size_fault(const MutInf& problem);

// The Kraus operators (D_out x D, D_out their rows) made exactly trace preserving, K_m S^-1/2 with
// S = sum_m K_m^dagger K_m: what a channel within the warning band is run as, since values found
// with a channel that is so only approximately are not mutual information (and may exceed
// log2 N).
ComplexMatrix3D exactly_trace_preserving(ComplexMatrix3D kraus, int D);
