#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/channel_file.h"
#include "optimiser/search_request.h"

// The command line's standard channels, sweeps and their tables and plots.
struct ChannelCommand {
    std::string channel;              // --channel NAME[:P1[:P2]]
    int uses = 1;                     // --uses C
    int states = 0;                   // --states J; 0 when not given
    int outcomes = 0;                 // --outcomes K; 0 when not given
    bool complement = false;          // --complement: the complementary channel of the one given
    bool list = false;                // --list-channels
    std::string write_path;           // --write-channel FILE
    std::string sweep;                // --sweep FROM:TO:POINTS
    std::string shard;                // --shard I/N
    std::string csv_path;             // --csv FILE; standard output when empty
    std::string plot_path;            // --plot FILE (.svg or .png)
    std::vector<std::string> tables;  // --plot-csv FILE...: sweep tables to join
};

// Registers the options above. They exclude the positional channel file where they replace it;
// --shard needs --seed, so that the shards of one sweep search with the same seed.
void add_channel_command_options(CLI::App& app, ChannelCommand& command, CLI::Option* channel_file,
                                 CLI::Option* seed);

// What the rest of the command line gives a command.
struct CommandContext {
    bool channel_file_given = false;
    // The search every point of a sweep asks for, but its channel and held sides: --seed (the
    // clock when empty), --tolerance, --dg-percentage, --starts, --threads.
    SearchRequest request;
    std::string fixed_states_path;  // --fixed-states, held at every point of a sweep
    std::string fixed_povm_path;    // --fixed-povm, the same
    bool json = false;              // --json: a sweep's rows as JSON lines on standard output
    bool report_given = false;      // --report, which a sweep refuses
    // The options given that only a search uses (--seed, --starts, --fixed-states...), as
    // written: a command that runs no search refuses them.
    std::vector<std::string> run_options_given;
    std::function<bool()> stop_requested;              // after a Ctrl+C, SIGTERM or SIGHUP
    std::function<void(const std::string&)> complain;  // one sentence on stderr
};

// Runs --list-channels, --write-channel, --sweep or --plot-csv when one is asked for and returns
// the exit status (0 done, 1 a run, a file or standard output failed, 2 bad input with nothing
// written, 128 plus the signal after a stop signal: 130 for Ctrl+C); also refuses a command line
// with neither a channel file nor --channel, and an option the command has no use for. Empty
// when the command line asks for a single run, of a file or of --channel.
std::optional<int> run_channel_command(const ChannelCommand& command,
                                       const CommandContext& context);

// The --channel channel for a single run, as read_channel_file returns a file; its complement
// with --complement.
ChannelReadResult standard_channel_for_run(const ChannelCommand& command);

// The channel a run uses: the one read or made, or with --complement its complementary channel
// (K = M^C unless --outcomes gives it).
ChannelFile channel_for_run(const ChannelCommand& command, const ChannelFile& channel);
