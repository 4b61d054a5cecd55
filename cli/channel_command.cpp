/*
 * Handles the channel options of the command line: it registers them, then either lists the
 * standard channels, joins sweep tables from shards, writes a standard channel to a file, or runs
 * a parameter sweep. run_channel_command tests the options in a fixed order and returns no value
 * when none of these applies, so the caller goes on to its own run. A sweep's rows are streamed to
 * standard output, as a table or as JSON lines, or collected for a CSV file and an optional plot.
 * Every refusal goes through context.complain and maps to an exit status. standard_channel_for_run
 * and channel_for_run build the channel a run uses, swapping in its complement when --complement
 * is given.
 */
#include "cli/channel_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/search_call.h"
#include "cli/signals.h"
#include "cli/standard_output.h"
#include "cli/sweep_grammar.h"
#include "cli/sweep_plot.h"
#include "cli/terminal_line.h"
#include "io/atomic_file.h"
#include "io/channel_writer.h"
#include "io/standard_channels.h"
#include "io/text_file.h"
#include "model/mut_inf.h"
#include "optimiser/sweep.h"

namespace {

// The y-axis label of every plot drawn here, both for a sweep and for joined tables.
constexpr const char* mutual_information_label = "maximal mutual information (bits)";

// Returns the file's text, or an empty string with error set; callers test error rather than the
// text, because a readable table may itself be empty.
std::string read_table_file(const std::string& path, std::string& error) {
    std::string text, why;
    if (!read_small_text_file(path, text, why)) {
        error = "cannot read the sweep table '" + path + "': " + why;
        return {};
    }
    return text;
}

// True when all that went to standard output has gone out; else says why (once).
bool output_written(const CommandContext& context) {
    const std::string fault = standard_output_fault();
    if (fault.empty()) return true;
    // The fault is reported with a full stop added, the form every complaint here takes.
    context.complain(fault + ".");
    return false;
}

// The table to the file, or to standard output when there is no file.
bool write_table(const std::string& path, const std::vector<SweepRow>& rows, bool holevo_capacity,
                 const CommandContext& context) {
    // The whole text is built before anything is written, so the file gets it in a single
    // write_report_file call.
    std::string text = sweep_table_header(holevo_capacity);
    for (const SweepRow& row : rows) text += sweep_table_row(row, holevo_capacity);
    if (path.empty()) {
        std::cout << text;
        return output_written(context);
    }
    std::string error;
    if (write_report_file(path, text, error)) return true;
    context.complain("the table was not written to '" + path + "': " + error + ".");
    return false;
}

bool write_plot(const std::string& path, const std::vector<SweepRow>& rows,
                const std::string& x_label, const std::string& title,
                const CommandContext& context) {
    CurvePlot plot;
    plot.x_label = x_label;
    plot.y_label = mutual_information_label;
    plot.title = title;
    // Rows with no mutual information (no valid point found) are left out, so x and y keep the
    // same length and the curve has gaps instead of false values.
    for (const SweepRow& row : rows) {
        if (!row.mutual_information) continue;
        plot.x.push_back(row.parameter);
        plot.y.push_back(*row.mutual_information);
    }
    std::string error;
    if (write_curve_plot(path, plot, error)) return true;
    context.complain(error + ".");
    return false;
}

bool plot_name_refused(const ChannelCommand& command, const CommandContext& context) {
    // Refuses only when a plot is asked for and plot_device finds no device for its name; with no
    // --plot there is nothing to check.
    if (command.plot_path.empty() || !plot_device(command.plot_path).empty()) return false;
    context.complain("the plot '" + command.plot_path + "' must be named .svg or .png.");
    return true;
}

int join_tables(const ChannelCommand& command, const CommandContext& context) {
    // Checked before any table is read, so a bad plot name costs no reading.
    if (plot_name_refused(command, context)) return exit_bad_input;
    // Every row with the number of its table, sorted by parameter; among equal parameters the
    // order of the tables and of their rows is kept, so the first of a pair is the one read first.
    std::vector<std::pair<SweepRow, std::size_t>> joined;
    bool holevo_capacity = false;  // a table had the column: the joined table has it
    for (std::size_t t = 0; t < command.tables.size(); ++t) {
        const std::string& path = command.tables[t];
        std::string error;
        const std::string text = read_table_file(path, error);
        if (!error.empty()) {  // the sentence names the file
            context.complain(error + ".");
            return exit_bad_input;
        }
        std::vector<SweepRow> table;
        bool with_column = false;
        if (!parse_sweep_table(text, table, error, &with_column)) {  // the sentence names the line
            context.complain(path + ": " + error + ".");
            return exit_bad_input;
        }
        // Any one table with the Holevo column gives the joined table that column.
        holevo_capacity = holevo_capacity || with_column;
        for (SweepRow& row : table) joined.emplace_back(std::move(row), t);
    }
    std::stable_sort(joined.begin(), joined.end(), [](const auto& a, const auto& b) {
        return a.first.parameter < b.first.parameter;
    });
    std::vector<SweepRow> rows;
    rows.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // After sorting, equal parameters are adjacent, so one look back finds every duplicate.
        // Example: table a holds 0.1 and 0.2, table b holds 0.2 and 0.3; sorted, rows 1 and 2 are
        // 0.2 from a then from b, and the complaint names a before b. A duplicate inside one table
        // names that file twice; any duplicate refuses the whole join.
        if (i > 0 && joined[i - 1].first.parameter == joined[i].first.parameter) {
            context.complain("the parameter " + sweep_parameter_text(joined[i].first.parameter) +
                             " appears in both '" + command.tables[joined[i - 1].second] +
                             "' and '" + command.tables[joined[i].second] + "'.");
            return exit_bad_input;
        }
        rows.push_back(std::move(joined[i].first));
    }
    // The table is written first. Because write_plot stands on the left of &&, the plot is still
    // attempted when the table failed.
    bool written = write_table(command.csv_path, rows, holevo_capacity, context);
    if (!command.plot_path.empty())
        written = write_plot(command.plot_path, rows, "parameter", "", context) && written;
    // A failure of either output gives exit_run_failed, not exit_bad_input, since the input was
    // accepted.
    return written ? exit_success : exit_run_failed;
}

bool parse_channel(const ChannelCommand& command, StandardChannelSpec& spec,
                   const CommandContext& context) {
    std::string error;
    if (parse_standard_channel_spec(command.channel, spec, error)) return true;
    context.complain(error + ".");
    return false;
}

int write_channel(const ChannelCommand& command, const CommandContext& context) {
    // Goes through standard_channel_for_run, so --complement also applies to the written file.
    const ChannelReadResult made = standard_channel_for_run(command);
    if (!made.ok) {
        context.complain(made.error + ".");
        return exit_bad_input;
    }
    std::string error;
    if (!write_channel_file(command.write_path, made.channel, error)) {
        context.complain("the channel was not written to '" + command.write_path + "': " + error +
                         ".");
        return exit_run_failed;
    }
    // Success needs this confirmation line to have reached standard output as well as the file to
    // be written.
    std::cout << "Channel file written to " << command.write_path << '\n';
    return output_written(context) ? exit_success : exit_run_failed;
}

// "generalized-amplitude-damping, n = 0.1, 2 uses": the channel and what the sweep holds fixed.
std::string sweep_title(const StandardChannel& channel, const SweepSettings& settings) {
    // Parameter 0 is skipped because it is the swept one. Each later parameter shows its given
    // value, unless it is absent or NaN, which is read here as unset and replaced by the channel's
    // default.
    std::ostringstream title;
    title << channel.name;
    for (std::size_t i = 1; i < channel.parameters.size(); ++i) {
        const auto& given = settings.channel.parameters;
        const double x = i < given.size() && !std::isnan(given[i])
                             ? given[i]
                             : channel.parameters[i].default_value;
        title << ", " << channel.parameters[i].name << " = " << x;
    }
    // "1 use" but "2 uses".
    title << ", " << settings.uses << (settings.uses == 1 ? " use" : " uses");
    return title.str();
}

int sweep(const ChannelCommand& command, const CommandContext& context) {
    SweepSettings settings;
    std::string error;
    if (!parse_channel(command, settings.channel, context)) return exit_bad_input;
    // The shard is parsed only when given, into the same plan, after the range.
    if (!parse_sweep_range(command.sweep, settings.plan, error) ||
        (!command.shard.empty() && !parse_shard(command.shard, settings.plan, error))) {
        context.complain(error + ".");
        return exit_bad_input;
    }
    settings.uses = command.uses;
    settings.states = command.states;
    settings.outcomes = command.outcomes;
    settings.request = context.request;
    // Every point searches the accessible information; --holevo-capacity adds chi* to its row.
    settings.holevo_capacity =
        settings.request.question == SearchRequest::Question::holevo_capacity;
    settings.request.question = SearchRequest::Question::accessible_information;
    settings.request.states_given = command.states > 0;
    settings.request.outcomes_given = command.outcomes > 0;
    // With no seed given, the clock picks one; that single seed is then shared by every point of
    // this sweep.
    if (!settings.request.seed) settings.request.seed = static_cast<int>(std::time(nullptr));
    if (!context.fixed_states_path.empty() || !context.fixed_povm_path.empty()) {
        // The held files are read for the first point's dimension; check_sweep refuses a
        // sweep whose dimension changes.
        ChannelFile first;
        StandardChannelSpec spec = settings.channel;
        // A channel named without parameters has an empty list; one entry is added so the first
        // point's value (index 1 of the plan) can be set.
        if (spec.parameters.empty()) spec.parameters.push_back(0);
        spec.parameters[0] = sweep_parameter(settings.plan, 1);
        // read_held_sides runs only when the first point's channel was built. A failure to build
        // it is not reported here, and the sweep goes on to check_sweep.
        if (make_standard_channel(spec, settings.uses, settings.states, settings.outcomes, first,
                                  error) &&
            !read_held_sides(context.fixed_states_path, context.fixed_povm_path, first.N,
                             settings.request.held, error)) {
            context.complain(error);
            return exit_bad_input;
        }
    }
    if (!check_sweep(settings, error)) {
        context.complain(error + ".");
        return exit_bad_input;
    }
    // The plot name is the last input check, done before any signal handling is changed.
    if (plot_name_refused(command, context)) return exit_bad_input;

    // From here on a stop signal ends the sweep after its point in progress; until here it
    // ends the program at once, as nothing has been written.
    stop_on_signals();
    const StandardChannel& channel = *find_standard_channel(settings.channel.name);
    // The first parameter is the swept one; its name labels the progress line and the plot's
    // x-axis.
    const std::string parameter = channel.parameters.front().name;
    TerminalLine progress;  // "point i of n: gamma = x"
    // Rows go to standard output as they come: as JSON lines with --json, else as the table
    // when it has no file of its own.
    const bool streaming = command.csv_path.empty() || context.json;
    bool output_lost = false;
    // Only the table form has a header; JSON lines have none.
    if (streaming && !context.json) {
        std::cout << sweep_table_header(settings.holevo_capacity);
        output_lost = !output_written(context);
    }
    // Losing standard output counts as a stop request, so no further points are searched once rows
    // can no longer be shown.
    const auto stop_requested = [&] {
        return output_lost || (context.stop_requested && context.stop_requested());
    };
    std::vector<SweepRow> rows;
    // If even the header could not be written, no point is run.
    if (!output_lost) {
        rows = run_sweep(
            settings,
            [&](int position, int count, double x) {
                std::ostringstream text;
                text << "point " << position << " of " << count << ": " << parameter << " = " << x;
                progress.show(text.str());
            },
            [&](const SweepRow& row) {
                if (!streaming) return;
                // The progress line is cleared first so a row is not printed onto it.
                progress.clear();
                std::cout << (context.json ? sweep_json_row(row, settings.holevo_capacity)
                                           : sweep_table_row(row, settings.holevo_capacity));
                // A sweep whose rows cannot be shown ends here.
                output_lost = !output_written(context);
            },
            stop_requested);
    }
    progress.clear();
    // With output lost, neither the CSV file nor the plot is written.
    if (output_lost) return exit_run_failed;

    // With no CSV path the table has already been streamed, so only the file case writes here.
    bool written = command.csv_path.empty() ||
                   write_table(command.csv_path, rows, settings.holevo_capacity, context);
    if (!command.plot_path.empty()) {
        const std::string title = sweep_title(channel, settings);
        written = write_plot(command.plot_path, rows, parameter, title, context) && written;
    }
    // A stop shows up as the outcome of the last row collected.
    const bool stopped = !rows.empty() && rows.back().outcome == "stopped";
    if (stopped) {
        // The signal that stopped it; a stop asked for some other way counts as Ctrl+C.
        const int signal = stop_signal() != 0 ? stop_signal() : SIGINT;
        context.complain(std::string("stopped by ") + signal_name(signal) + " after " +
                         std::to_string(rows.size()) + (rows.size() == 1 ? " point." : " points."));
        // The exit status adds the signal number to exit_stopped_by_signal; for SIGINT (2) it is
        // that base plus 2.
        return exit_stopped_by_signal + signal;
    }
    // all_of gives true on no rows, so an empty sweep is not reported as missing points.
    const bool all_found = std::all_of(rows.begin(), rows.end(), [](const SweepRow& row) {
        return row.mutual_information.has_value();
    });
    if (!all_found) context.complain("some points of the sweep found no valid point.");
    return written && all_found ? exit_success : exit_run_failed;
}

// A command that runs no search refuses the options that only a search uses, rather than
// ignoring them.
bool unused_run_option_refused(const char* command_name, const CommandContext& context) {
    // Only the first of the run options given is named in the complaint.
    if (context.run_options_given.empty()) return false;
    context.complain(std::string(command_name) + " runs no search, so " +
                     context.run_options_given.front() + " has no use with it (see --help).");
    return true;
}

}  // namespace

void add_channel_command_options(CLI::App& app, ChannelCommand& command, CLI::Option* channel_file,
                                 CLI::Option* seed) {
    // The same upper bound applies to --uses, --states and --outcomes.
    const int capacity = MutInf::capacity;
    // --channel excludes the channel file, and the options that follow need it, so they are
    // refused with a file.
    CLI::Option* channel =
        app.add_option("--channel", command.channel,
                       "a standard channel instead of a file: NAME[:P1[:P2]] (see "
                       "--list-channels)")
            ->excludes(channel_file);
    app.add_option("--uses", command.uses, "parallel uses C of the standard channel (default 1)")
        ->check(CLI::Range(1, capacity))
        ->needs(channel);
    app.add_option("--states", command.states,
                   "input states J (default N = D^C; with --fixed-povm, its outcome count; with "
                   "--holevo-capacity, min(N^2, 64))")
        ->check(CLI::Range(1, capacity))
        ->needs(channel);
    app.add_option("--outcomes", command.outcomes,
                   "POVM outcomes K (default N = D^C, or the outputs' N_out = D_out^C for a "
                   "channel between spaces of different dimension; with --fixed-states, "
                   "min(N_out^2, 64): an optimal measurement may need N_out^2)")
        ->check(CLI::Range(1, capacity))
        ->needs(channel);
    app.add_flag("--complement", command.complement,
                 "use the complementary channel of the one given (a file or --channel): its "
                 "output is the environment, of dimension M, the number of Kraus operators");
    app.add_flag("--list-channels", command.list,
                 "print the standard channels, their parameters and their meaning");
    CLI::Option* write = app.add_option("--write-channel", command.write_path,
                                        "write the standard channel as a channel file and exit")
                             ->needs(channel);
    CLI::Option* sweep =
        app.add_option("--sweep", command.sweep,
                       "FROM:TO:POINTS: one run for each of POINTS (1 to " +
                           std::to_string(largest_sweep_points) +
                           ") evenly spaced values of the channel's first parameter, FROM and TO "
                           "included, all with the same seed")
            ->needs(channel)
            ->excludes(write);
    // Needing --seed keeps the shards of one sweep on the same explicit seed, instead of each
    // shard taking its own seed from the clock.
    app.add_option("--shard", command.shard,
                   "I/N: run only the sweep's points whose index (from 1) is I modulo N")
        ->needs(sweep)
        ->needs(seed);
    // Joining tables takes no channel, so both ways of giving one are excluded.
    app.add_option("--plot-csv", command.tables,
                   "join sweep tables (the shards of a sweep) in the order of the parameter, "
                   "write them as one table and plot them with --plot")
        ->excludes(channel)
        ->excludes(channel_file);
    app.add_option("--csv", command.csv_path,
                   "the sweep's table goes to this file (default: standard output)");
    app.add_option("--plot", command.plot_path,
                   "draw the maximal mutual information against the parameter (.svg or .png; "
                   "written whole or not at all)");
}

std::optional<int> run_channel_command(const ChannelCommand& command,
                                       const CommandContext& context) {
    if (command.list) {
        // --list-channels is tested first and ignores every other channel option except the run
        // options it refuses.
        if (unused_run_option_refused("--list-channels", context)) return exit_bad_input;
        std::cout << standard_channel_list();
        return output_written(context) ? exit_success : exit_run_failed;
    }
    const bool table_options = !command.csv_path.empty() || !command.plot_path.empty();
    // --csv or --plot without --sweep or --plot-csv is refused before any other work.
    if (table_options && command.sweep.empty() && command.tables.empty()) {
        context.complain("--csv and --plot need --sweep or --plot-csv (see --help).");
        return exit_bad_input;
    }
    if (!command.tables.empty()) {
        if (unused_run_option_refused("--plot-csv", context)) return exit_bad_input;
        return join_tables(command, context);
    }
    // This check comes after --plot-csv because joining tables needs no channel.
    if (command.channel.empty() && !context.channel_file_given) {
        context.complain("a CHANNEL_FILE or --channel is required (see --help).");
        return exit_bad_input;
    }
    if (!command.write_path.empty()) {
        if (unused_run_option_refused("--write-channel", context)) return exit_bad_input;
        return write_channel(command, context);
    }
    if (!command.sweep.empty()) {
        if (context.report_given) {
            context.complain(
                "--report has no use with --sweep: a sweep writes no run report, "
                "its table goes to standard output or --csv.");
            return exit_bad_input;
        }
        if (command.complement) {
            context.complain(
                "--complement has no use with --sweep yet: run each point, or "
                "write its complement with --write-channel.");
            return exit_bad_input;
        }
        return sweep(command, context);
    }
    // No channel command applies here; the caller decides what runs next.
    return std::nullopt;
}

ChannelReadResult standard_channel_for_run(const ChannelCommand& command) {
    ChannelReadResult result;
    StandardChannelSpec spec;
    // ok stays false unless both the parse and the build succeed, and error is set by whichever of
    // them failed.
    if (parse_standard_channel_spec(command.channel, spec, result.error))
        result.ok = make_standard_channel(spec, command.uses, command.states, command.outcomes,
                                          result.channel, result.error);
    // The complement, when asked for, is taken from the built channel.
    if (result.ok) result.channel = channel_for_run(command, result.channel);
    return result;
}

ChannelFile channel_for_run(const ChannelCommand& command, const ChannelFile& channel) {
    // Without --complement the channel is returned unchanged.
    if (!command.complement) return channel;
    ChannelFile complement = complementary_channel(channel);
    // The complement's outputs are the environment, of dimension M, so a given --outcomes is
    // applied to it again here.
    if (command.outcomes > 0) complement.K = command.outcomes;
    return complement;
}
