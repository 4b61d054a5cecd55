#pragma once

#include <string>

#include "optimiser/sweep.h"

// The command line's words for a sweep: --sweep FROM:TO:POINTS and --shard I/N.

// "FROM:TO:POINTS" into the plan: two numbers and a whole number of points from 1 to
// largest_sweep_points (a single point needs FROM = TO). False with one sentence in error.
bool parse_sweep_range(const std::string& text, SweepPlan& plan, std::string& error);
// "I/N" with 1 <= I <= N into the plan. False with one sentence in error.
bool parse_shard(const std::string& text, SweepPlan& plan, std::string& error);
