#pragma once

#include <string>

#include "model/mut_inf.h"
#include "optimiser/search.h"

// Reads and checks the held sides named on the command line (an empty path: that side is
// searched) for the dimension N, the outcomes for N_out where it is given (0: N). False with
// one sentence in error, naming the file, when one cannot be used.
bool read_held_sides(const std::string& states_path, const std::string& outcomes_path, int N,
                     HeldMatrices& held, std::string& error, int N_out = 0);
