#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/standard_channels.h"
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

// "FROM:TO:POINTS" into the plan: two numbers and a whole number of points from 1 to
// largest_sweep_points (a single point needs FROM = TO). False with one sentence in error.
bool parse_sweep_range(const std::string& text, SweepPlan& plan, std::string& error);
// "I/N" with 1 <= I <= N into the plan. False with one sentence in error.
bool parse_shard(const std::string& text, SweepPlan& plan, std::string& error);

// The parameter of point i (from 1): FROM at 1 and exactly TO at the last point.
double sweep_parameter(const SweepPlan& plan, int index);
bool in_shard(const SweepPlan& plan, int index);

// One row of the sweep table.
struct SweepRow {
    double parameter = 0;
    std::optional<double> mutual_information;  // bits; empty when the run found no valid point
    int seed = 0;
    int starts = 0;
    int agreeing_starts = 0;
    int iterations = 0;
    std::string outcome;  // as outcome_name gives it
    // The checks beside the result (bits): the bound of its measurement on every ensemble and
    // the Holevo quantity of its ensemble; empty without a result or for the classic search.
    std::optional<double> measurement_bound, holevo_chi;
};

// A parameter as the table writes it (ten significant digits).
std::string sweep_parameter_text(double x);

// "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,
// measurement_bound,holevo_chi" and a line end.
std::string sweep_table_header();
// One line of the table; a missing value is an empty field.
std::string sweep_table_row(const SweepRow& row);
// The row as one line of JSON (an object with the table's column names as keys, the missing
// value as null) and a line end.
std::string sweep_json_row(const SweepRow& row);
// The rows of a table that sweep_table_header and sweep_table_row wrote, or of one of the seven
// columns before measurement_bound and holevo_chi. False with one sentence naming the line in
// error when the text is not such a table.
bool parse_sweep_table(const std::string& text, std::vector<SweepRow>& rows, std::string& error);

struct SweepSettings {
    StandardChannelSpec channel;  // its first parameter is replaced at every point
    int uses = 1, states = 0, outcomes = 0;
    SweepPlan plan;
    int seed = 0;
    double tolerance = 0.000001;
    int dg_percentage = 0;
    int starts = 0;     // as RunOptions::starts: 0 until enough starts agree
    int threads = 0;    // as RunOptions::threads: 0 for every core
    HeldMatrices held;  // held sides, the same at every point (their N must be every point's)
};

// Checks every point's channel before anything runs, without building any (a moment's work for
// the largest sweep); false with one sentence in error for the first point that cannot be made
// (a parameter out of range, a dimension not whole, a dimension that differs from the held
// matrices'...).
bool check_sweep(const SweepSettings& settings, std::string& error);

// Called before the run of each point with its position in this shard (from 1), the shard's
// point count and the parameter.
using SweepProgress = std::function<void(int position, int count, double parameter)>;

// Runs this shard's points in order, each a search as a single run makes it (run_search:
// with the held sides, the starts and the threads of the settings) and no report file; each row
// goes to on_row as soon as its run ends. stop_requested is asked at every evaluation: when it
// says true the run in progress ends at its best point and the sweep ends after its row.
// check_sweep must have accepted the settings. Returns the rows.
std::vector<SweepRow> run_sweep(const SweepSettings& settings, const SweepProgress& progress,
                                const std::function<void(const SweepRow&)>& on_row,
                                const std::function<bool()>& stop_requested);
