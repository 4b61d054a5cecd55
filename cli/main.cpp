// tarnel-cli: the headless front end. Reads a channel file, runs the search for the maximal
// accessible information, writes the run report and prints the optimum. It also makes standard
// channels and sweeps their first parameter into a table and a plot (cli/channel_command.h).
// With --fixed-states or --fixed-povm one side is read from a file and held; with both, the pair
// is evaluated once.
//
// Exit status: 0 on success; 1 when the run found no valid point or ran out of memory, the
// report could not be
// written (the result is still printed when there is one) or standard output could not be
// written; 2 for bad arguments, a channel file
// that cannot be read, or a channel that cannot run (check_channel; nothing written);
// 128 + the signal's number when Ctrl+C (130), SIGTERM (143) or SIGHUP (129) stopped the run
// (the point reached is printed and reported whole; a second signal ends the program at once).

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/channel_command.h"
#include "cli/exit_status.h"
#include "cli/search_call.h"
#include "cli/signals.h"
#include "cli/standard_output.h"
#include "cli/terminal_line.h"
#include "io/channel_file.h"
#include "io/message_text.h"
#include "io/settings_text.h"
#include "model/mut_inf.h"
#include "model/run_outcome.h"
#include "optimiser/result_output.h"
#include "optimiser/run_settings.h"
#include "optimiser/search.h"

namespace {

constexpr const char* program = "tarnel-cli";
struct Settings {
    std::string channel_path;
    int seed = 0;
    // The search asked for: the options write its settings, starts and threads (and the seed,
    // when given) straight into it; the channel and the held sides are read into it later.
    SearchRequest request;
    std::string report_path = RunSettings{}.report_name;
    bool json = false;
    ChannelCommand command;         // standard channels, sweeps and their tables
    std::string fixed_states_path;  // held input states, when given
    std::string fixed_povm_path;    // held POVM outcomes, when given
    bool holevo_capacity = false;   // --holevo-capacity: the question asked is chi*
};

// One line on stderr, prefixed with the program's name; line breaks inside become blanks and
// other control bytes are shown escaped.
void complain(std::string sentence) {
    for (char& c : sentence) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!sentence.empty() && sentence.back() == ' ') sentence.pop_back();
    std::cerr << program << ": " << escape_for_message(sentence) << '\n';
}

// An argument parser's sentence with every word longer than a quote (a value the user gave)
// shortened to one.
std::string with_short_words(const std::string& sentence) {
    std::string shortened, word;
    for (std::size_t i = 0; i <= sentence.size(); ++i) {
        if (i < sentence.size() && sentence[i] != ' ') {
            word += sentence[i];
            continue;
        }
        shortened += quote_for_message(word);
        if (i < sentence.size()) shortened += ' ';
        word.clear();
    }
    return shortened;
}

std::string bits_text(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", x);
    return text;
}

// Shows the run's progress on one line of a terminal, rewritten in place at most ten times a
// second, and clears it at the end. Draws nothing when stderr is not a terminal. Its observer
// ends the run after a Ctrl+C.
class ProgressLine {
  public:
    std::function<bool(int, int, int, double)> observer() {
        return [this](int start, int attempt, int iteration, double mutual_information) {
            if (stop_signal() != 0) return false;
            if (!line_.active()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (line_.drawn() && now - last_ < std::chrono::milliseconds(100)) return true;
            last_ = now;
            line_.show("start " + std::to_string(start) + ", attempt " + std::to_string(attempt) +
                       ", iteration " + std::to_string(iteration) + ", mutual information " +
                       bits_text(mutual_information) + " bits");
            return true;
        };
    }
    void clear() { line_.clear(); }

  private:
    TerminalLine line_;
    std::chrono::steady_clock::time_point last_;
};

// A refused setting names itself; any other refusal is about the channel or a held file.
std::string refusal_text(const Refusal& refusal, const std::string& channel_path) {
    switch (refusal.code) {
        case RefusalCode::tolerance:
        case RefusalCode::plain_gradient_percentage:
        case RefusalCode::starts:
        case RefusalCode::threads:
        case RefusalCode::question:
            return refusal.sentence;
        case RefusalCode::sizes:
        case RefusalCode::channel:
        case RefusalCode::held_states:
        case RefusalCode::held_outcomes:
            break;
    }
    return channel_path + ": " + refusal.sentence;
}

int run(const Settings& settings) {
    ChannelReadResult read = settings.command.channel.empty()
                                 ? read_channel_file(settings.channel_path)
                                 : standard_channel_for_run(settings.command);
    if (read.ok && settings.command.channel.empty())
        read.channel = channel_for_run(settings.command, read.channel);
    if (!read.ok) {
        // A fault inside the file names its line; add the file so the sentence stands alone.
        complain((read.names_line ? settings.channel_path + ": " : "") + read.error + ".");
        return exit_bad_input;
    }
    const ChannelFile& channel = read.channel;
    SearchRequest request = settings.request;
    request.channel = channel_problem_of(channel);
    // --channel's sizes are given only by --states and --outcomes; a file's J is for the
    // accessible information, not the Holevo capacity's ensemble.
    const bool standard = !settings.command.channel.empty();
    request.states_given = standard ? settings.command.states > 0 : !settings.holevo_capacity;
    request.outcomes_given = !standard || settings.command.outcomes > 0;

    // Held states or outcomes are read before anything runs.
    std::string held_error;
    if (!read_held_sides(settings.fixed_states_path, settings.fixed_povm_path, channel.N,
                         request.held, held_error, request.channel.output_N())) {
        complain(held_error);
        return exit_bad_input;
    }
    if (!request.seed) request.seed = static_cast<int>(std::time(nullptr));
    ProgressLine progress;
    request.progress = progress.observer();
    // A stop signal reaches the search's starts between evaluations, not only the observer
    // after an iteration.
    request.stop = [] { return stop_signal() != 0; };
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) {
        complain(refusal_text(*prepared.refusal, settings.channel_path));
        return exit_bad_input;
    }
    stop_on_signals();
    SearchResult result = search(*prepared.search);
    progress.clear();

    for (const std::string& warning : result.warnings) complain("warning: " + warning);
    // The result's value comes first, then its report is written, then the matrices.
    if (!settings.json && result.has_result()) {
        write_result_head(std::cout, result);
        standard_output_fault();  // out now; a failure is remembered and said at the end
    }
    // The Holevo capacity writes no run report.
    const bool reported = !settings.holevo_capacity;
    if (reported) write_search_report(result, settings.report_path);
    if (settings.json) {
        // A path that is not UTF-8 shows with replacement characters instead of failing.
        std::cout << result_json(result).dump(2, ' ', false,
                                              nlohmann::json::error_handler_t::replace)
                  << '\n';
    } else if (result.has_result()) {
        write_result_matrices(std::cout, result);
        if (result.report_written) std::cout << "Report written to " << result.report_path << '\n';
    }
    const std::string output_fault = standard_output_fault();
    if (!output_fault.empty()) complain(output_fault + ".");
    // A stop before the run had a point ends it without one, as a stop all the same.
    const bool stopped =
        result.outcome == RunOutcome::stopped || (!result.has_result() && stop_signal() != 0);
    if (!result.has_result() && !stopped) {
        complain(result.message);
    } else if (result.has_result() && reported && !result.report_written) {
        complain("the report was not written to '" + result.report_path +
                 "': " + result.report_error + ".");
    }
    if (stopped) {
        complain(std::string("stopped by ") + signal_name(stop_signal()) + ": " + result.message);
        return exit_stopped_by_signal + stop_signal();
    }
    return result.has_result() && (result.report_written || !reported) && output_fault.empty()
               ? exit_success
               : exit_run_failed;
}

// The first option given that the Holevo capacity of a single run has no use for, as the
// command line's sentence; "" when there is none.
std::string holevo_capacity_refusal(const CLI::App& app, const Settings& settings) {
    struct Unused {
        const char* name;
        const char* why;
    };
    for (const Unused& option : {Unused{"--fixed-states", "searches ensembles of states only"},
                                 Unused{"--fixed-povm", "searches ensembles of states only"},
                                 Unused{"--outcomes", "searches ensembles of states only"},
                                 Unused{"--dg-percentage", "takes no plain-gradient steps"},
                                 Unused{"--threads", "runs its starts on one thread"},
                                 Unused{"--report", "writes no run report"}})
        if (app.get_option(option.name)->count() > 0)
            return std::string("--holevo-capacity ") + option.why + ", so " + option.name +
                   " has no use with it (see --help).";
    if (app.get_option("--starts")->count() > 0 && settings.request.starts == 1)
        return "--holevo-capacity has no classic single search, so --starts 1 has no use with "
               "it (see --help).";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    CLI::App app{
        "Searches for the maximal accessible information of a quantum channel read from "
        "CHANNEL_FILE, writes the run report and prints the optimal input states and "
        "POVM outcomes.",
        program};
    CLI::Option* channel_file =
        app.add_option("CHANNEL_FILE", settings.channel_path,
                       "channel file: six size lines (D, N, J, K, M, C), then M Kraus operators");
    CLI::Option* seed =
        app.add_option("--seed", settings.seed, "seed of the first attempt (default: the clock)");
    const RunSettings defaults;
    app.add_option("--tolerance", settings.request.settings.tolerance,
                   "accuracy of the value: starts within it (bits) agree, and each converges "
                   "to well within it; with --starts 1, the relative tolerance of the convergence "
                   "test (default " +
                       setting_text(defaults.tolerance) + ")")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                double x;
                std::string fault;
                return read_tolerance(text, x, fault) ? "" : "not a number from 0 up: " + text;
            },
            "NUMBER>=0"));
    app.add_option("--dg-percentage", settings.request.settings.DG_percentage,
                   "chance in percent that an iteration takes the plain gradient instead of the "
                   "quasi-Newton (or, with --starts 1, conjugate-gradient) direction (default " +
                       std::to_string(defaults.DG_percentage) + ")")
        ->check(CLI::Range(0, 100));
    CLI::Option* report =
        app.add_option("--report", settings.report_path,
                       "path of the run report (default " + defaults.report_name + ")");
    app.add_flag("--json", settings.json,
                 "print the result as one JSON object; with --sweep, each row as one JSON object "
                 "on a line of its own, as it comes (also when --csv writes the table)");
    add_channel_command_options(app, settings.command, channel_file, seed);
    app.add_option("--fixed-states", settings.fixed_states_path,
                   "file of input states rho1={{...}}, ... (or a run report) to hold: only the "
                   "POVM is searched");
    app.add_option("--fixed-povm", settings.fixed_povm_path,
                   "file of POVM outcomes Pi1={{...}}, ... (or a run report) to hold: only the "
                   "states are searched; with --fixed-states, one evaluation");
    app.add_option("--starts", settings.request.starts,
                   "independent starts; 1 is the classic single search (default 0: added until "
                   "enough starts agree on the best value)")
        ->check(CLI::Range(0, most_starts));
    app.add_flag("--holevo-capacity", settings.holevo_capacity,
                 "search for the Holevo capacity of the channel used C times instead: ensembles "
                 "of min(N^2, 64) pure states (--states J with --channel), until the Holevo "
                 "quantity of one meets the capacity bound at its average output within the "
                 "tolerance or --starts ascents (default 16) were made; prints the value, both "
                 "bounds and the ensemble, writes no report. With --sweep, a column "
                 "holevo_capacity at the end of the table");
    app.add_option("--threads", settings.request.threads,
                   "threads the starts run on, at most one a core (default 0: every core, at most "
                   "three with the count automatic, one for a small problem)")
        ->check(CLI::Range(0, most_threads));

    app.footer(
        "With --sweep, --starts, --threads, --fixed-states and --fixed-povm apply to the run of "
        "every point, and --report is refused (a sweep writes no run report). --list-channels, "
        "--write-channel and --plot-csv run no search: they refuse --seed, --tolerance, "
        "--dg-percentage, --report, --json, --fixed-states, --fixed-povm, --starts, --threads and "
        "--holevo-capacity. "
        "Input files (channel, held, sweep tables) may be files, pipes or character devices: "
        "at most 64 MB, and at most 30 s without a byte arriving. Standard output that cannot "
        "be written gives exit status 1. Stop signals within 100 ms of the first are one "
        "request; a later one ends the program at once.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help
            const int status = app.exit(e);
            const std::string output_fault = standard_output_fault();
            if (output_fault.empty()) return status;
            complain(output_fault + ".");
            return exit_run_failed;
        }
        complain(with_short_words(e.what()) + " (see --help)");
        return exit_bad_input;
    }
    if (seed->count() > 0) settings.request.seed = settings.seed;
    if (settings.holevo_capacity) {
        settings.request.question = SearchRequest::Question::holevo_capacity;
        // A sweep searches the accessible information too: the options are its search's.
        const std::string refusal =
            settings.command.sweep.empty() ? holevo_capacity_refusal(app, settings) : "";
        if (!refusal.empty()) {
            complain(refusal);
            return exit_bad_input;
        }
    }
    if (!settings.command.channel.empty()) settings.channel_path = settings.command.channel;

    CommandContext context;
    context.channel_file_given = channel_file->count() > 0;
    context.request = settings.request;
    context.fixed_states_path = settings.fixed_states_path;
    context.fixed_povm_path = settings.fixed_povm_path;
    context.json = settings.json;
    context.report_given = report->count() > 0;
    for (const char* name :
         {"--seed", "--tolerance", "--dg-percentage", "--report", "--json", "--fixed-states",
          "--fixed-povm", "--starts", "--threads", "--holevo-capacity"})
        if (app.get_option(name)->count() > 0) context.run_options_given.push_back(name);
    context.stop_requested = [] { return stop_signal() != 0; };
    context.complain = [](const std::string& sentence) { complain(sentence); };
    // An allocation the system refuses (prepare() refuses the runs estimated to need too much,
    // but not every allocation is estimated) ends the program with one line, never an abort.
    try {
        if (const std::optional<int> status = run_channel_command(settings.command, context))
            return *status;
        return run(settings);
    } catch (const std::bad_alloc&) {
        complain("out of memory: an allocation failed, and the program ended there.");
        return exit_run_failed;
    }
}
