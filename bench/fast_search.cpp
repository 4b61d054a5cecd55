// A multi-start search with the fast ascent on one of the yardstick script's channels, for the
// side-by-side comparison (bench/vs_peer): starts until `--agree` of them reach the best value
// within `--tolerance` bits, one thread. Prints one JSON line with the value, the counts and
// the CPU time of the search and of the whole process.
//
//   tarnel_fast_search --channel depol --par 0.2 --C 2 --J 4 --K 4 --seed 1
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/peer_channels.h"
#include "optimiser/fast_ascent.h"

namespace {

// Reads the CPU clock of the whole process, all threads included, as seconds; the JSON line's
// search time is the difference of two such readings.
double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Gives the text of an ascent's end for the verbose line; `failed` and any value outside the four
// listed ones both return "failed".
const char* end_name(AscentEnd end) {
    switch (end) {
        case AscentEnd::converged:
            return "converged";
        case AscentEnd::gave_up:
            return "gave_up";
        case AscentEnd::iteration_limit:
            return "iteration_limit";
        case AscentEnd::failed:
            break;
    }
    return "failed";
}

}  // namespace

// Parses the flags, builds the channel problem and one fast ascent, runs starts one after another
// until enough agree on the best value or the start limit is reached, then prints one JSON line on
// stdout; errors go to stderr with exit code 2.
int main(int argc, char** argv) {
    std::string channel = "depol";
    double par = 0.2, tolerance = 1e-6, give_up_margin = 0;
    double gain_tolerance = AscentSettings().gain_tolerance;
    int C = 1, J = 2, K = 2, seed = 1, agree = 3, max_starts = 100, give_up_after = 0;
    int state_rank = 1, revivals = AscentSettings().revivals;
    bool classic = false, product = true, verbose = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const char* value = a + 1 < argc ? argv[a + 1] : "";
        // A flag matches only when a value follows it, and `take` then moves `a` past that value
        // so it is never read as a flag; a valued flag given last falls through to the
        // unknown-argument branch.
        auto take = [&](const char* name) { return arg == name && a + 1 < argc && (++a, true); };
        if (take("--channel")) {
            channel = value;
        } else if (take("--par")) {
            par = std::atof(value);
        } else if (take("--C")) {
            C = std::atoi(value);
        } else if (take("--J")) {
            J = std::atoi(value);
        } else if (take("--K")) {
            K = std::atoi(value);
        } else if (take("--seed")) {
            seed = std::atoi(value);
        } else if (take("--agree")) {
            agree = std::atoi(value);
        } else if (take("--max-starts")) {
            max_starts = std::atoi(value);
        } else if (take("--tolerance")) {
            tolerance = std::atof(value);
        } else if (take("--give-up-margin")) {
            give_up_margin = std::atof(value);  // bits; 0 never gives a start up
        } else if (take("--give-up-after")) {
            give_up_after = std::atoi(value);  // iterations
        } else if (take("--gain-tolerance")) {
            gain_tolerance = std::atof(value);
        } else if (take("--revivals")) {
            revivals = std::atoi(value);
        } else if (take("--state-rank")) {
            state_rank = std::atoi(value);
        } else if (arg == "--classic") {
            classic = true;  // the first start is Tarnel's classic start
        } else if (arg == "--no-product") {
            product = false;  // no product start: spread starts only
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr, "unknown or incomplete argument: %s\n", arg.c_str());
            return 2;
        }
    }

    // Taken before the channel is built, so the search time includes building the problem and the
    // ascent.
    const double search_begin = process_cpu_seconds();
    AscentProblem problem;
    if (!peer_channel_kraus(channel, par, problem.kraus)) {
        std::fprintf(stderr, "unknown channel: %s\n", channel.c_str());
        return 2;
    }
    // D is the row count of the first Kraus operator and M their number; N = D^C, so depol with C
    // = 2 gives N = 4.
    problem.D = static_cast<int>(problem.kraus[0].size());
    problem.M = static_cast<int>(problem.kraus.size());
    problem.C = C;
    problem.N = MutInf::cal_power(problem.D, C);
    problem.J = J;
    // K is raised to at least N: `--K 2` with N = 4 runs with K = 4, and the JSON line reports the
    // raised K.
    problem.K = std::max(K, problem.N);
    const FastAscent ascent(problem);

    AscentSettings settings;
    settings.state_rank = state_rank;
    settings.revivals = revivals;
    settings.gain_tolerance = gain_tolerance;
    // Starts at -1 so the first non-failed value always replaces it; it is atomic because the
    // ascent reads it through `best_of_other_starts` and the give-up observer.
    std::atomic<double> best{-1.0};
    settings.best_of_other_starts = [&best] { return best.load(); };
    if (give_up_margin > 0)
        settings.observer = give_up_when_trailing(best, give_up_margin, give_up_after);

    std::vector<double> values;
    int agreeing = 0, iterations = 0, evaluations = 0;
    // Start 0 is the classic start with `--classic`, else the product start unless `--no-product`;
    // every other start is a spread start seeded with seed * 1000003 + s, so seed 1, start 2 uses
    // 1000005.
    for (int s = 0; s < max_starts && agreeing < agree; ++s) {
        AscentPoint start;
        if (s == 0 && classic) {
            // Only the classic start needs a MutInf (and pays for building its store).
            auto copy = std::make_unique<MutInf>(problem.D, problem.N, problem.J, problem.K,
                                                 problem.M, problem.C);
            start = classic_start(*copy, seed);
        } else if (s == 0 && product) {
            start = ascent.product_start(static_cast<std::uint64_t>(seed));
        } else {
            start = ascent.spread_start(static_cast<std::uint64_t>(seed) * 1000003u + s);
        }
        settings.revival_seed = static_cast<std::uint64_t>(seed) * 7919u + s;
        const AscentResult r = ascent.run(start, settings);
        // Iterations and evaluations are counted for failed starts too.
        iterations += r.iterations;
        evaluations += r.evaluations;
        // A failed start adds no value, does not change `best` or `agreeing`, and prints no
        // verbose line.
        if (r.end == AscentEnd::failed) continue;
        values.push_back(r.MI);
        if (r.MI > best) best = r.MI;
        // Recounted over all values each time, because a higher best can push earlier values out
        // of the tolerance: with 1.0 and 1.0 agreeing at 1e-6, a new 1.1 leaves one agreeing.
        agreeing = static_cast<int>(std::count_if(values.begin(), values.end(),
                                                  [&](double v) { return v >= best - tolerance; }));
        if (verbose)
            std::fprintf(stderr, "start %d: %.12f bits, %s, %d iterations, %d evaluations\n", s,
                         r.MI, end_name(r.end), r.iterations, r.evaluations);
    }
    const double search_seconds = process_cpu_seconds() - search_begin;
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time of the whole process, so it also covers start-up and argument parsing,
    // which the search time leaves out.
    const double process_seconds = usage.ru_utime.tv_sec + 1e-6 * usage.ru_utime.tv_usec +
                                   usage.ru_stime.tv_sec + 1e-6 * usage.ru_stime.tv_usec;
    // `starts` counts only the starts that did not fail; `best_bits` stays -1 when every start
    // failed.
    std::printf(
        "{\"channel\": \"%s\", \"par\": %g, \"C\": %d, \"N\": %d, \"J\": %d, \"K\": %d, "
        "\"best_bits\": %.12f, \"starts\": %d, \"agreeing\": %d, \"iterations\": %d, "
        "\"evals\": %d, \"search_cpu_seconds\": %.6f, \"process_cpu_seconds\": %.6f}\n",
        channel.c_str(), par, C, problem.N, J, problem.K, best.load(),
        static_cast<int>(values.size()), agreeing, iterations, evaluations, search_seconds,
        process_seconds);
    return 0;
}
