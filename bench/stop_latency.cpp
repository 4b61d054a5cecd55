// How soon a stop ends a long run: the identity channel on dimension N (J = K = N) with 32
// starts, stopped part-way, timed from the stop to the end. Two measures for each N:
//   search: the search in this process, stopped through the flag the front ends raise
//           (looked at between evaluations) or, for comparison, only through the progress
//           callback (between iterations); the end is the result in hand (what the window
//           shows at once), then its report written.
//   cli:    tarnel-cli sent SIGINT; the end is its exit, the point printed and reported.
// Each prints the median, lowest and highest wall time of the repeats and the median CPU time
// spent after the stop (all threads), which does not depend on how loaded the machine is. For
// the search, the report of its point is also timed alone: formatted, then written (synced).
// Usage: tarnel_stop_latency [TARNEL_CLI [REPEATS [N...]]]   (5 repeats, N = 8 16 32)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "io/report.h"
#include "io/standard_channels.h"
#include "model/mut_inf.h"
#include "optimiser/search.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Latency {
    double wall_ms;
    double cpu_ms;
};

double elapsed_ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

void print_row(const char* what, int n, std::vector<Latency> runs) {
    if (runs.empty()) {
        std::printf("%-22s %3d   every run ended before the stop\n", what, n);
        return;
    }
    std::sort(runs.begin(), runs.end(),
              [](const Latency& a, const Latency& b) { return a.wall_ms < b.wall_ms; });
    std::vector<double> cpu;
    for (const Latency& r : runs) cpu.push_back(r.cpu_ms);
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-22s %3d %9.1f %9.1f %9.1f %9.1f\n", what, n, runs[runs.size() / 2].wall_ms,
                runs.front().wall_ms, runs.back().wall_ms, cpu[cpu.size() / 2]);
}

MutInf identity_problem(int n) {
    ChannelFile channel;
    std::string error;
    if (!make_standard_channel({"identity", {double(n)}}, 1, 0, 0, channel, error)) {
        std::fprintf(stderr, "tarnel_stop_latency: %s\n", error.c_str());
        std::exit(2);
    }
    MutInf problem(channel.D, channel.N, channel.J, channel.K, channel.M, channel.C);
    apply_channel_file(problem, channel);
    return problem;
}

// One search in this process, stopped 20 ms after some start passed its third iteration: the
// time from the stop to the result in hand, and to its report written. The point it ends at is
// left in problem.
struct StoppedSearch {
    Latency result, reported;
};
StoppedSearch stopped_search(MutInf& problem, bool between_evaluations, const std::string& report) {
    std::atomic<bool> stop{false}, under_way{false};
    SearchRequest request;
    request.channel = requested_channel(problem);
    request.seed = 1;
    request.starts = 32;
    request.progress = [&](int, int, int iteration, double) {
        if (iteration >= 3) under_way = true;
        return !stop;
    };
    if (between_evaluations) request.stop = [&] { return stop.load(); };
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) {
        std::fprintf(stderr, "tarnel_stop_latency: %s\n", prepared.refusal->sentence.c_str());
        std::exit(2);
    }
    SearchResult result;
    Clock::time_point answered;
    double cpu_answered = 0;
    std::thread run([&] {
        result = search(*prepared.search);
        answered = Clock::now();
        cpu_answered = process_cpu_ms();
        write_search_report(result, report);
    });
    while (!under_way) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double cpu_before = process_cpu_ms();
    const Clock::time_point asked = Clock::now();
    stop = true;
    run.join();
    take_result(problem, result);
    return {{elapsed_ms(asked, answered), cpu_answered - cpu_before},
            {elapsed_ms(asked, Clock::now()), process_cpu_ms() - cpu_before}};
}

// What a run does after its starts end, alone: the report of the point in problem, formatted
// and, with `commit`, written (to a temporary file, synced, renamed).
Latency report_only(MutInf& problem, const std::string& path, bool commit) {
    const double cpu_before = process_cpu_ms();
    const Clock::time_point began = Clock::now();
    RunReport report(path);
    report.write_header(problem, 1);
    report.write_channel_and_states(problem, problem.rho);
    report.write_outcomes_before_merging(problem);
    report.write_outcomes_after_merging(problem);
    if (commit)
        report.commit();
    else
        report.text();
    return {elapsed_ms(began, Clock::now()), process_cpu_ms() - cpu_before};
}

// CPU time so far of every thread of a process (nanosecond counters of the scheduler).
double threads_cpu_ms(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* folder = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns) total += ns * 1e-6;
        }
        closedir(folder);
    }
    return total;
}

// One tarnel-cli run sent SIGINT after `delay`; nothing when it ended by itself first.
bool stopped_cli(const std::string& cli, int n, const std::string& report,
                 std::chrono::milliseconds delay, Latency& latency) {
    std::vector<std::string> words = {cli,        "--channel", "identity:" + std::to_string(n),
                                      "--starts", "32",        "--seed",
                                      "1",        "--report",  report};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int fault = posix_spawn(&child, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (fault != 0) {
        std::fprintf(stderr, "tarnel_stop_latency: cannot start %s\n", cli.c_str());
        std::exit(2);
    }
    std::this_thread::sleep_for(delay);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, WNOHANG, &usage) == child) return false;
    const double cpu_before = threads_cpu_ms(child);
    const Clock::time_point sent = Clock::now();
    kill(child, SIGINT);
    wait4(child, &status, 0, &usage);
    const double cpu_total = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
    latency = {elapsed_ms(sent, Clock::now()), cpu_total - cpu_before};
    return WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : "";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {8, 16, 32};

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarnel-stop-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string report = (folder / "report.txt").string();
    std::printf("stop to end, %d runs     N  median ms  lowest    highest   CPU ms after\n",
                repeats);
    for (int n : sizes) {
        MutInf problem = identity_problem(n);
        for (bool between_evaluations : {false, true}) {
            std::vector<Latency> results, reported;
            for (int r = 0; r < repeats; ++r) {
                problem = identity_problem(n);
                const StoppedSearch stopped = stopped_search(problem, between_evaluations, report);
                results.push_back(stopped.result);
                reported.push_back(stopped.reported);
            }
            print_row(between_evaluations ? "search, flag: result" : "search, observer: result", n,
                      results);
            print_row(between_evaluations ? "  and its report" : "  and its report", n, reported);
        }
        for (bool commit : {false, true}) {
            std::vector<Latency> runs;
            for (int r = 0; r < repeats; ++r) runs.push_back(report_only(problem, report, commit));
            print_row(commit ? "  its report, written" : "  its report, formatted", n, runs);
        }
        if (cli.empty()) continue;
        std::vector<Latency> runs;
        // Long enough for the run to be well inside its starts; shorter when it ends first.
        std::chrono::milliseconds delay(800);
        for (int tries = 0; static_cast<int>(runs.size()) < repeats && tries < 4 * repeats;
             ++tries) {
            Latency latency;
            if (stopped_cli(cli, n, report, delay, latency))
                runs.push_back(latency);
            else
                delay = std::max(delay / 2, std::chrono::milliseconds(5));
        }
        print_row("tarnel-cli, SIGINT", n, runs);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
