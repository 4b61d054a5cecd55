#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/standard_channels.h"
#include "io/sweep_table.h"
#include "optimiser/search.h"

// The most points a sweep may have, checked before anything runs: a sweep of that many default
// runs of a qubit takes hours already, and its table some megabytes.
inline constexpr int largest_sweep_points = 100000;

// A sweep: the first parameter of a standard channel over evenly spaced values, one default run
// each with the same seed, optionally only the share of one shard of a job array.
struct SweepPlan {
    double from = 0, to = 0;  // both included
    int points = 0;
    int shard_index = 1;  // this shard runs the points whose index i (from 1) has
    int shard_count = 1;  // (i - shard_index) divisible by shard_count
};

// Why the range cannot be swept, as the end of a sentence that names it ("has a bound that is
// not a number", "needs a whole number of points from 1 to 100000", "has one point, so FROM and
// TO must be equal"); "" when it can.
std::string sweep_range_fault(const SweepPlan& plan);
// Why I/N is not a shard ("is not I/N with whole numbers 1 <= I <= N"); "" when it is.
std::string sweep_shard_fault(int index, int count);

// The parameter of point i (from 1): FROM at 1 and exactly TO at the last point.
double sweep_parameter(const SweepPlan& plan, int index);
bool in_shard(const SweepPlan& plan, int index);

struct SweepSettings {
    StandardChannelSpec channel;  // its first parameter is replaced at every point
    int uses = 1, states = 0, outcomes = 0;
    SweepPlan plan;
    // Every point's request but its channel: the settings, the seed (the same at every point),
    // the starts, the threads and the held sides (their N must be every point's).
    SearchRequest request;
    // Each row also gives the Holevo capacity, searched with the request's seed and tolerance.
    bool holevo_capacity = false;
};

// Checks every point's channel before anything runs, without building any (a moment's work for
// the largest sweep); false with one sentence in error for the first point that cannot be made
// (a parameter out of range, a dimension not whole, a dimension that differs from the held
// matrices'...).
bool check_sweep(const SweepSettings& settings, std::string& error);

// Called before the run of each point with its position in this shard (from 1), the shard's
// point count and the parameter.
using SweepProgress = std::function<void(int position, int count, double parameter)>;

// The row of one point's result.
SweepRow sweep_row(double parameter, const SearchResult& result);

// Runs this shard's points in order, each a search of the settings' request with the point's
// channel and no report; each row goes to on_row as soon as its run ends. stop_requested is
// asked at every evaluation: when it says true the run in progress ends at its best point and
// the sweep ends after its row. check_sweep must have accepted the settings. Returns the rows.
std::vector<SweepRow> run_sweep(const SweepSettings& settings, const SweepProgress& progress,
                                const std::function<void(const SweepRow&)>& on_row,
                                const std::function<bool()>& stop_requested);
