#pragma once

#include "model/matrix.h"

class MutInf;

// What a search needs of a problem: its sizes and the single-use Kraus operators (M of them,
// D x D). The channel is used C times in parallel on N = D^C; any other N uses the composite
// Kraus operators' leading N x N blocks, as MutInf builds them.
struct ChannelProblem {
    int D = 0, N = 0, J = 0, K = 0, M = 0, C = 0;
    ComplexMatrix3D kraus;  // M x D x D: Kraus operator m of one use
};

// The sizes and Cap[0] of a problem, K raised to N (the searched outcomes are rank one and
// must span).
ChannelProblem channel_problem(const MutInf& problem);
