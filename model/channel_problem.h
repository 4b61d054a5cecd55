#pragma once

#include "model/matrix.h"

class MutInf;

// What a search needs of a problem: its sizes and the single-use Kraus operators (M of them,
// D_out x D). The channel is used C times in parallel: its states live on N = D^C and its
// outputs and POVM outcomes on N_out = D_out^C. A square channel (D_out = 0 or D) has
// N_out = N, and any N other than D^C uses the composite Kraus operators' leading N x N
// blocks, as MutInf builds them; a channel between spaces of different dimension needs
// N = D^C.
struct ChannelProblem {
    int D = 0, N = 0, J = 0, K = 0, M = 0, C = 0;
    int D_out = 0;          // dimension of one use's outputs; 0 for D (a square channel)
    ComplexMatrix3D kraus;  // M x D_out x D: Kraus operator m of one use

    int output_D() const { return D_out > 0 ? D_out : D; }
    bool rectangular() const { return output_D() != D; }
    // The dimension of the outputs of C uses, and of the POVM outcomes.
    int output_N() const;
};

// The sizes and Cap[0] of a problem, K raised to N (the searched outcomes are rank one and
// must span).
ChannelProblem channel_problem(const MutInf& problem);
