#pragma once

#include <string>
#include <vector>

#include "io/channel_file.h"

// The library of standard channels: each is a family with one or two parameters whose Kraus
// operators are built here in the same form the channel-file reader produces, so that a
// standard channel runs, writes and imports exactly as a file would.

struct StandardParameter {
    const char* name;     // as the user writes it: "p", "gamma", "d"
    const char* meaning;  // a noun phrase for --list-channels and the dialog: "the dimension"
    double lowest;        // the range, both ends included
    double highest;
    bool whole;     // a whole number (a dimension)
    bool optional;  // may be left out; then it takes default_value
    double default_value;
};

struct StandardChannel {
    const char* name;
    const char* summary;     // the action on a state, in one line
    const char* dimensions;  // input to output dimension of one use: "d to d", "d to d + 1"
    std::vector<StandardParameter> parameters;
};

// "a number from 0 to 1", "a whole number from 1 to 30".
std::string range_text(const StandardParameter& parameter);

// Every standard channel, in the order --list-channels prints them.
const std::vector<StandardChannel>& standard_channels();

// The channel of that name, or nullptr. Case, '_' for '-' and the spelling -ize for -ise do not
// matter: "depolarizing" and "amplitude_damping" find "depolarising" and "amplitude-damping".
const StandardChannel* find_standard_channel(const std::string& name);

// A standard channel as a user names it: NAME[:P1[:P2]]. A parameter left empty ("name::0.1")
// or left out is absent (NaN), to be filled by a sweep or by its default.
struct StandardChannelSpec {
    std::string name;
    std::vector<double> parameters;  // as written, NaN where absent
};

// Splits "NAME[:P1[:P2]]", the name made the channel's own ("depolarizing" becomes
// "depolarising"); false with one sentence in error for an unknown name, too many
// parameters or a parameter that is not a number. Ranges are checked by make_standard_channel.
bool parse_standard_channel_spec(const std::string& text, StandardChannelSpec& spec,
                                 std::string& error);

// Builds the channel used `uses` times in parallel, with J states and K outcomes (0 for each
// chooses N = D^uses, and N_out = D_out^uses for the outcomes of a channel between spaces of
// different dimension). Absent optional parameters take their defaults. False with one sentence
// in error when a parameter is absent or out of its range, or a size exceeds what a run holds.
bool make_standard_channel(const StandardChannelSpec& spec, int uses, int states, int outcomes,
                           ChannelFile& channel, std::string& error);

// The checks of make_standard_channel alone, done before it builds anything and without building
// anything (a moment's work whatever the sizes): true when make_standard_channel would succeed.
// The dimension D, the Kraus operators M and N = D^C must each be at most MutInf::capacity and
// M^C at most 100000, what a run holds.
bool check_standard_channel(const StandardChannelSpec& spec, int uses, int states, int outcomes,
                            std::string& error);

// The text of --list-channels: one block per channel, its parameters and their meaning.
std::string standard_channel_list();

// The spec back as text, NAME:P1[:P2], with the parameters that were given.
std::string standard_channel_spec_text(const StandardChannelSpec& spec);

// The complementary channel: its output is the environment, of dimension M (the channel's
// Kraus operators). Its Kraus operators are (K~_i)[m][j] = (K_m)[i][j], one for each output
// index i of the channel (those that are all zero left out), each M x D. Sizes: N, J and C
// kept, K = M^C, the outputs' dimension. The complement of erasure e is erasure 1 - e.
ChannelFile complementary_channel(const ChannelFile& channel);
