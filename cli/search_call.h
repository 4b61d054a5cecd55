#pragma once

#include <string>

#include "model/mut_inf.h"
#include "optimiser/fixed_side.h"
#include "optimiser/search.h"

// The one place where tarnel-cli starts a search, for a single run and for every point of a
// sweep: run_held_search when a side is held, else run_search.
RunSummary run_cli_search(MutInf& problem, const HeldMatrices& held, const RunOptions& options);

// Reads and checks the held sides named on the command line (an empty path: that side is
// searched) for the dimension N. False with one sentence in error, naming the file, when one
// cannot be used.
bool read_held_sides(const std::string& states_path, const std::string& outcomes_path, int N,
                     HeldMatrices& held, std::string& error);
