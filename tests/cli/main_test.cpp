// Runs the built tarnel-cli end to end: known answers, the JSON object, reports, exit statuses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/mut_inf.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // stdout
    std::string err;  // stderr
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string example(const char* name) {
    return std::string(TARNEL_EXAMPLES "/") + name;
}
std::string test_data(const char* name) {
    return std::string(TARNEL_TEST_DATA "/") + name;
}

// The value of the line "Maximal mutual information: <value> bits", or -1 when it is missing.
double printed_bits(const std::string& out) {
    const std::string label = "Maximal mutual information: ";
    const auto at = out.find(label);
    if (at == std::string::npos || out.find(" bits\n", at) == std::string::npos) return -1;
    return std::atof(out.c_str() + at + label.size());
}

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Each test works in a fresh folder of its own: the program runs there, so a report written to
// the default path lands there, and what it prints is captured next to it.
class TarnelCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tarnel-cli started in the work folder, its stdout and stderr going to files named with
    // `tag` next to the work folder (or stderr to `terminal`, when given).
    struct Started {
        pid_t pid;
        fs::path out, err;
    };
    Started start(const std::vector<std::string>& args, const std::string& tag = "",
                  int terminal = -1) {
        Started started{-1, root_ / ("stdout" + tag), root_ / ("stderr" + tag)};
        started.pid = fork();
        if (started.pid == 0) {
            if (chdir(work_.c_str()) != 0) _exit(127);
            const int out = open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = terminal >= 0
                                ? terminal
                                : open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (address_space_ > 0) {
                const rlimit limit{address_space_, address_space_};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
            }
            std::vector<char*> argv{const_cast<char*>(TARNEL_CLI)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARNEL_CLI, argv.data());
            _exit(127);
        }
        return started;
    }
    // Waits for a started program to end and collects what it wrote.
    static CliRun finish(const Started& started) {
        CliRun result;
        int status = 0;
        waitpid(started.pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(started.out);
        result.err = read_file(started.err);
        return result;
    }

    // Runs tarnel-cli with the arguments in the work folder. With stderr_on_terminal, stderr is
    // a pseudo-terminal, so the program draws its progress line.
    CliRun run(const std::vector<std::string>& args, bool stderr_on_terminal = false) {
        if (!stderr_on_terminal) return finish(start(args));
        int terminal = -1, terminal_side = -1;
        if (openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr)) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }
        const Started started = start(args, "", terminal_side);
        close(terminal_side);
        std::string err;
        char buffer[4096];
        ssize_t n;
        while ((n = read(terminal, buffer, sizeof buffer)) > 0) err.append(buffer, n);
        close(terminal);
        CliRun result = finish(started);
        result.err = err;
        return result;
    }

    fs::path root_;             // holds the work folder and the captured output
    fs::path work_;             // the program's current folder
    rlim_t address_space_ = 0;  // bytes the program may map (ulimit -v), or 0: no limit
};

nlohmann::json parse_json(const CliRun& run) {
    nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << "stdout is not JSON:\n" << run.out;
    return out;
}

// Entry [r][c] of a matrix in the JSON form: rows of [re, im] pairs.
std::complex<double> element(const nlohmann::json& matrix, int r, int c) {
    return {matrix[r][c][0].get<double>(), matrix[r][c][1].get<double>()};
}

}  // namespace

// ---- known answers ----

struct KnownChannel {
    const char* name;
    const char* file;
    double bits;
    const char* seed;
};

void PrintTo(const KnownChannel& c, std::ostream* out) {
    *out << c.name;
}

class KnownAnswer : public TarnelCli, public ::testing::WithParamInterface<KnownChannel> {};

// The run stops when an iteration gains less than the relative tolerance (1e-6) of the value;
// the gap left to the maximum then measures a few 1e-6 of the value, so 1e-5 of the value is
// allowed (at least 1e-5 absolute).
TEST_P(KnownAnswer, FindsTheMaximalMutualInformation) {
    const KnownChannel& c = GetParam();
    const CliRun run = this->run({"--seed", c.seed, "--json", "--report", "report.txt", c.file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "stderr is not a terminal, so no progress line";
    const nlohmann::json out = parse_json(run);
    EXPECT_NEAR(out["mutual_information"].get<double>(), c.bits, 1e-5 * std::max(1.0, c.bits));
    EXPECT_EQ(out["outcome"], "converged");
    EXPECT_TRUE(fs::exists(work_ / "report.txt"));
}

// Each seed reaches the maximum; some seeds end in a local maximum (log2 3 bits for two uses of
// the identity, log2 1.25 bits for amplitude damping from orthogonal inputs), which is the
// nature of a local search. For amplitude damping the runs agree on the inputs |+>, |->
// measured in that basis: a binary symmetric channel with crossover (1 - sqrt(1 - gamma))/2,
// 1 - h(0.1464466...) bits per use.
INSTANTIATE_TEST_SUITE_P(
    Channels, KnownAnswer,
    ::testing::Values(KnownChannel{"identity_qubit", TARNEL_EXAMPLES "/identity2.txt", 1.0, "1"},
                      KnownChannel{"depolarising_0_2", TARNEL_EXAMPLES "/depolarising-0.2.txt",
                                   0.5310044064, "1"},
                      KnownChannel{"identity_qubit_two_uses",
                                   TARNEL_EXAMPLES "/identity2-two-uses.txt", 2.0, "1"},
                      KnownChannel{"depolarising_0_2_two_uses",
                                   TARNEL_EXAMPLES "/depolarising-0.2-two-uses.txt",
                                   2 * 0.5310044064, "1"},
                      KnownChannel{"amplitude_damping_0_5",
                                   TARNEL_EXAMPLES "/amplitude-damping-0.5.txt", 0.3991239633, "4"},
                      KnownChannel{"amplitude_damping_0_5_two_uses",
                                   TARNEL_EXAMPLES "/amplitude-damping-0.5-two-uses.txt",
                                   2 * 0.3991239633, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what it prints ----

TEST_F(TarnelCli, JsonHoldsTheResultStatesAndOutcomes) {
    const CliRun run = this->run({"--json", "--seed", "3", example("depolarising-0.2.txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json out = parse_json(run);
    for (const char* field : {"mutual_information", "seed", "J", "K", "N", "attempts", "iterations",
                              "states", "povm", "report", "outcome"}) {
        EXPECT_TRUE(out.contains(field)) << "no field " << field << " in\n" << run.out;
    }
    EXPECT_EQ(out["seed"], 3);
    EXPECT_EQ(out["outcome"], "converged");
    EXPECT_EQ(out["report"], "output.txt");
    EXPECT_TRUE(fs::exists(work_ / "output.txt")) << "report in the current folder";
    const int N = out["N"], J = out["J"], K = out["K"];
    ASSERT_EQ(N, 2);
    ASSERT_EQ(out["states"].size(), static_cast<size_t>(J));
    ASSERT_EQ(out["povm"].size(), static_cast<size_t>(K));
    const double mi = out["mutual_information"];
    EXPECT_GE(mi, 0.0);
    EXPECT_LE(mi, std::log2(std::min(J, K)) + 1e-12);
    // Depolarising 0.2 is proven: the capacity bound meets the value.
    ASSERT_TRUE(out.contains("capacity_bound")) << run.out;
    EXPECT_NEAR(out["capacity_bound"].get<double>(), mi, 1e-6);
    EXPECT_EQ(out["check"].get<std::string>().rfind("proven optimal", 0), 0u) << out["check"];

    // The priors (traces of the states) sum to 1 and the outcomes sum to the identity.
    double trace_sum = 0;
    for (const auto& state : out["states"]) {
        ASSERT_EQ(state.size(), static_cast<size_t>(N));
        for (int r = 0; r < N; ++r) {
            ASSERT_EQ(state[r].size(), static_cast<size_t>(N));
            trace_sum += element(state, r, r).real();
        }
    }
    EXPECT_NEAR(trace_sum, 1.0, 1e-12) << "sum of the traces";
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c) {
            std::complex<double> sum = 0;
            for (const auto& outcome : out["povm"]) sum += element(outcome, r, c);
            EXPECT_NEAR(std::abs(sum - std::complex<double>(r == c)), 0.0, 1e-9)
                << "POVM sum at [" << r << "][" << c << "] is " << sum;
        }
    }
}

TEST_F(TarnelCli, PlainOutputShowsTheValueSeedAndReport) {
    const CliRun run = this->run({"--seed", "7", example("identity2.txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(printed_bits(run.out), 1.0, 1e-5) << run.out;
    for (const char* text : {"Seed 7", "state 1, prior",
                             "outcome 1:", "capacity bound 1.0000000000 bits: proven optimal",
                             "Report written to output.txt"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << "no '" << text << "' in\n" << run.out;
    }
    EXPECT_TRUE(fs::exists(work_ / "output.txt"));
}

TEST_F(TarnelCli, TheSameSeedWritesTheSameReport) {
    const std::string channel = example("depolarising-0.2.txt");
    ASSERT_EQ(run({"--seed", "11", "--report", "first.txt", channel}).status, 0);
    ASSERT_EQ(run({"--seed", "11", "--report", "second.txt", channel}).status, 0);
    const std::string first = read_file(work_ / "first.txt");
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == read_file(work_ / "second.txt")) << "reports of seed 11 differ";
}

TEST_F(TarnelCli, SaysHowManyStartsReachedTheBestValue) {
    const std::string channel = example("amplitude-damping-0.5.txt");
    const CliRun run =
        this->run({"--json", "--seed", "2", "--starts", "5", "--threads", "2", channel});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json out = parse_json(run);
    ASSERT_EQ(out["starts"], 5);
    ASSERT_EQ(out["start_values"].size(), 5u);
    const int agreeing = out["agreeing_starts"];
    EXPECT_GE(agreeing, 1);
    EXPECT_LE(agreeing, 5);
    const double best = out["mutual_information"];
    EXPECT_NEAR(best, 0.3991239633071376, 1e-6);
    for (const auto& value : out["start_values"]) EXPECT_LE(value.get<double>(), best + 1e-12);
    EXPECT_NE(out["message"].get<std::string>().find("best of 5 starts; " +
                                                     std::to_string(agreeing) + " reached it"),
              std::string::npos)
        << out["message"];

    const CliRun text = this->run({"--seed", "2", "--starts", "5", channel});
    EXPECT_NE(text.out.find("Best of 5 starts; " + std::to_string(agreeing) + " reached it\n"),
              std::string::npos)
        << text.out;
    const CliRun single = this->run({"--json", "--seed", "2", "--starts", "1", channel});
    EXPECT_EQ(parse_json(single)["starts"], 1);
    EXPECT_EQ(parse_json(single)["start_values"].size(), 1u);
}

TEST_F(TarnelCli, DrawsProgressOnlyOnATerminalAndClearsIt) {
    const CliRun run = this->run({"--seed", "1", example("depolarising-0.2.txt")}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("iteration"), std::string::npos) << "stderr: " << run.err;
    EXPECT_EQ(run.err.back(), '\r') << "the line is cleared and the cursor back at its start";
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << "progress stays on one line";
}

TEST_F(TarnelCli, HelpExitsCleanly) {
    const CliRun run = this->run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--seed"), std::string::npos) << run.out;
}

// ---- refusals ----

// Bad arguments or a bad channel: status 2, one sentence on stderr, nothing else written.
TEST_F(TarnelCli, RefusesBadInputWithStatusTwoAndWritesNothing) {
    const std::string channel = example("identity2.txt");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--seed", "abc", channel},
        {"--dg-percentage", "101", channel},
        {"--tolerance", "-1", channel},
        {"--tolerance", "nan", channel},
        {"--starts", "-1", channel},
        {"--threads", "two", channel},
        {"--frobnicate", channel},
        {channel, channel},
        {test_data("bad-size.txt")},
        {test_data("no-such-file.txt")},
        {test_data("not-a-number-entry.txt")},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        const CliRun run = this->run(args);
        EXPECT_EQ(run.status, 2) << "tarnel-cli" << shown;
        EXPECT_EQ(line_count(run.err), 1) << "tarnel-cli" << shown << "\nstderr: " << run.err;
        EXPECT_EQ(run.out, "") << "tarnel-cli" << shown;
        EXPECT_TRUE(fs::is_empty(work_)) << "tarnel-cli" << shown << " left a file";
    }
}

TEST_F(TarnelCli, BadFileSentenceNamesTheFileAndLine) {
    const CliRun run = this->run({test_data("bad-size.txt")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("bad-size.txt: line 3: the size 'two' is not a whole number"),
              std::string::npos)
        << run.err;
}

TEST_F(TarnelCli, UnwritableReportGivesStatusOneAndStillPrintsTheResult) {
    const std::string report = (work_ / "no-such-folder" / "report.txt").string();
    const CliRun plain = run({"--seed", "1", "--report", report, example("identity2.txt")});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NEAR(printed_bits(plain.out), 1.0, 1e-5) << plain.out;
    EXPECT_NE(plain.err.find(report), std::string::npos) << "stderr: " << plain.err;

    const CliRun json =
        run({"--json", "--seed", "1", "--report", report, example("identity2.txt")});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json out = parse_json(json);
    EXPECT_TRUE(out["report"].is_null()) << json.out;
    EXPECT_TRUE(out.contains("report_error")) << json.out;
    EXPECT_NEAR(out["mutual_information"].get<double>(), 1.0, 1e-5);
}

// ---- channels that are not channels, reports in odd places, signals ----

namespace {

// A channel file's text: sizes D, N, J = K = N, M operators, C = 1 unless given.
std::string channel_text(int D, int N, const std::vector<std::string>& kraus, int C = 1,
                         const std::string& after = "") {
    std::ostringstream text;
    text << "D = " << D << "\nN = " << N << "\nJ = " << N << "\nK = " << N
         << "\nM = " << kraus.size() << "\nC = " << C << "\n";
    for (const std::string& k : kraus) text << k << "\n";
    return text.str() + after;
}

const std::string identity = "Cap1={{1,0},{0,1}}";
// Depolarising p = 0.2 typed to four decimals: sum K^dagger K = 1.00007488 I.
const std::vector<std::string> depolarising_four_decimals = {
    "Cap1={{0.9220,0},{0,0.9220}}", "Cap2={{0,0.2236},{0.2236,0}}",
    "Cap3={{0,0-0.2236I},{0+0.2236I,0}}", "Cap4={{0.2236,0},{0,-0.2236}}"};

struct InputCase {
    const char* name;
    std::string text;     // the channel file
    int status;           // expected exit status
    std::string stderr_;  // expected stderr after "tarnel-cli: <file>: " (refused) or
                          // "tarnel-cli: " (a warning); "" for none
};

void PrintTo(const InputCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string not_trace_preserving =
    "The Kraus operators are not trace preserving: sum K^dagger K differs from the identity by ";

class ChannelInput : public TarnelCli, public ::testing::WithParamInterface<InputCase> {};

}  // namespace

// A channel runs when it is one, with a warning when typed decimals keep it from being exact;
// otherwise one sentence, status 2, and nothing written: no report, no temporary file.
TEST_P(ChannelInput, RunsOrRefusesWithOneSentence) {
    const InputCase& c = GetParam();
    const fs::path channel = root_ / "channel.txt";
    std::ofstream(channel, std::ios::binary) << c.text;
    const CliRun run =
        this->run({"--json", "--seed", "4", "--report", "report.txt", channel.string()});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
        EXPECT_EQ(run.err, "tarnel-cli: " + channel.string() + ": " + c.stderr_ + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_empty(work_)) << "a report or a temporary file was left";
        return;
    }
    // An approximate channel is searched made exact, and a second warning says so.
    const std::string made_exact =
        "The search used the Kraus operators made exactly trace preserving, K_m S^-1/2 with S = "
        "sum K^dagger K.";
    EXPECT_EQ(run.err, c.stderr_.empty() ? ""
                                         : "tarnel-cli: warning: " + c.stderr_ +
                                               "\ntarnel-cli: warning: " + made_exact + "\n");
    const nlohmann::json out = parse_json(run);
    EXPECT_EQ(out["warnings"], c.stderr_.empty() ? nlohmann::json::array()
                                                 : nlohmann::json::array({c.stderr_, made_exact}));
    EXPECT_LE(out["mutual_information"].get<double>(), 1.0 + 1e-4) << "above 1 bit for a qubit";
    EXPECT_EQ(fs::directory_iterator(work_)->path().filename(), "report.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelInput,
    ::testing::Values(
        InputCase{"identity", channel_text(2, 2, {identity}), 0, ""},
        InputCase{"depolarising_exact", read_file(example("depolarising-0.2.txt")), 0, ""},
        InputCase{"depolarising_four_decimals", channel_text(2, 2, depolarising_four_decimals), 0,
                  "The Kraus operators are trace preserving only approximately: sum K^dagger K "
                  "differs from the identity by 7.5e-05 at row 1, column 1; the result carries "
                  "an error of that order."},
        InputCase{"identity_0_9", channel_text(2, 2, {"Cap1={{0.9,0},{0,0.9}}"}), 2,
                  not_trace_preserving + "0.19 at row 1, column 1."},
        InputCase{"identity_1_1", channel_text(2, 2, {"Cap1={{1.1,0},{0,1.1}}"}), 2,
                  not_trace_preserving + "0.21 at row 1, column 1."},
        InputCase{"wrong_digit",
                  channel_text(2, 2,
                               {"Cap1={{1,0},{0,0.7171067811865476}}",
                                "Cap2={{0,0.7071067811865476},{0,0}}"}),
                  2, not_trace_preserving + "0.014 at row 2, column 2."},
        InputCase{"entry_1e200", channel_text(2, 2, {"Cap1={{1e200,0},{0,1}}"}), 2,
                  not_trace_preserving + "more than 1e308 at row 1, column 1."},
        InputCase{"N_4_with_D_2", channel_text(2, 4, {identity}), 2,
                  "The dimension N = 4 differs from D^C = 2^1 = 2, the dimension of C uses of a "
                  "channel of dimension D."},
        // What the reader once let pass without a word.
        InputCase{"third_row", channel_text(2, 2, {"Cap1={{1,0},{0,1},{5,5}}"}), 2,
                  "line 7: 3 rows, expected 2."},
        InputCase{"line_after_the_operators", channel_text(2, 2, {identity}, 1, identity), 2,
                  "line 8: text after the 6 + M = 7 lines of the channel (is M right?)."},
        InputCase{"text_after_I", channel_text(2, 2, {"Cap1={{1+0Ijunk,0},{0,1}}"}), 2,
                  "line 7: row 1, element 1: '1+0Ijunk' has text after its I."},
        // Refused text is quoted short, control bytes escaped.
        InputCase{"10_MB_line", "D = " + std::string(10 << 20, '9') + "\n", 2,
                  "line 1: the size " + std::string(40, '9') + "... is outside 1 to 64."},
        InputCase{"escape_sequence", "D = \x1b[2J\x07\n", 2,
                  "line 1: the size '\\x1b[2J\\x07' is not a whole number."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarnelCli, ALongArgumentIsQuotedShort) {
    const CliRun run = this->run({"--seed", std::string(100000, '5') + "\x1b[2J", "x.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_LT(run.err.size(), 200u) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape byte reached stderr";
}

TEST_F(TarnelCli, ADeviceOrAFifoAsTheReportIsWrittenIntoAndStays) {
    const fs::path device = work_ / "null", fifo = work_ / "fifo";
    // The null device, made in the test's folder, so that a fault cannot touch the system's.
    const bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    if (have_device) {
        const CliRun run = this->run({"--seed", "1", "--report", device, example("identity2.txt")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_character_file(device)) << "the device was replaced";
    }
    // The FIFO has its reader before the program looks for one (a reader that opens it on a
    // thread of its own may come too late); the report, a few kB, waits in the pipe.
    const int reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reading, 0);
    const CliRun run = this->run({"--seed", "1", "--report", fifo, example("identity2.txt")});
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(reading, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    close(reading);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received.rfind("Number of possible Quantum States J = 2\n", 0), 0u) << received;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()),
              have_device ? 2 : 1)
        << "a temporary file was left";
}

TEST_F(TarnelCli, TwoRunsOnOnePathEachLeaveOneWholeReport) {
    const std::string channel = example("depolarising-0.2-two-uses.txt");
    const Started first = start({"--seed", "1", "--report", "shared.txt", channel}, "1");
    const Started second = start({"--seed", "2", "--report", "shared.txt", channel}, "2");
    for (const CliRun& run : {finish(first), finish(second)}) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Report written to shared.txt"), std::string::npos) << run.out;
    }
    // The report left is one of the two, whole: byte for byte what its seed writes alone.
    const std::string left = read_file(work_ / "shared.txt");
    const auto seed_at = left.find("Starting seed for number generator = ");
    ASSERT_NE(seed_at, std::string::npos) << left;
    const std::string seed = left.substr(seed_at + 37, 1);
    ASSERT_EQ(run({"--seed", seed, "--report", "alone.txt", channel}).status, 0);
    EXPECT_TRUE(read_file(work_ / "alone.txt") == left) << "the report left is not whole";
    fs::remove(work_ / "alone.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

// Waits (up to a minute) until the process catches SIGINT, SIGTERM and SIGHUP, which tarnel-cli
// does from just before its run starts; false when it never did.
bool catches_stop_signals(pid_t pid) {
    const unsigned long long wanted =
        (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    for (int tries = 0; tries < 6000; ++tries) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// SIGTERM and SIGHUP end a run as Ctrl+C does: the best point so far, printed and reported
// whole, status 128 + the signal. A second signal ends the program at once with one line.
TEST_F(TarnelCli, SignalsEndALongRunAtItsBestPoint) {
    // Three uses of amplitude damping 0.5 with a tolerance of 0: many seconds of iterations (the
    // depolarising channel's first start is proven optimal in a fraction of a second, and ends
    // the run before a signal arrives).
    const fs::path channel = root_ / "long.txt";
    std::ofstream(channel) << channel_text(
        2, 8, {"Cap1={{1,0},{0,0.7071067811865476}}", "Cap2={{0,0.7071067811865476},{0,0}}"}, 3);
    struct Case {
        std::vector<int> signals;
        int gap_ms;  // between two signals
        int status;
        std::string err;  // the start of stderr
        bool report;
    };
    const Case cases[] = {
        {{SIGTERM}, 0, 128 + SIGTERM, "tarnel-cli: stopped by SIGTERM: Stopped at ", true},
        {{SIGHUP}, 0, 128 + SIGHUP, "tarnel-cli: stopped by SIGHUP: Stopped at ", true},
        {{SIGINT}, 0, 128 + SIGINT, "tarnel-cli: stopped by Ctrl+C: Stopped at ", true},
        // Two at once are one request sent twice (GNU timeout signals the program and its
        // group): the first is answered.
        {{SIGTERM, SIGTERM}, 0, 128 + SIGTERM, "tarnel-cli: stopped by SIGTERM: Stopped at ", true},
        // Two kinds at once: whichever is delivered first is answered (status 0: either).
        {{SIGTERM, SIGINT}, 0, 0, "tarnel-cli: stopped by ", true},
        // (A second request, later, ends the program at once: tests/cli/signals_test.cpp.)
    };
    for (const Case& c : cases) {
        const Started started =
            start({"--seed", "1", "--tolerance", "0", "--report", "report.txt", channel});
        ASSERT_TRUE(catches_stop_signals(started.pid)) << "the run never started";
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
            kill(started.pid, c.signals[i]);
        }
        const CliRun run = finish(started);
        if (c.status != 0) {
            EXPECT_EQ(run.status, c.status) << run.err;
        } else {
            EXPECT_TRUE(run.status == 128 + SIGINT || run.status == 128 + SIGTERM) << run.status;
        }
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(line_count(run.err), 1) << run.err;
        const std::string report = read_file(work_ / "report.txt");
        if (c.report) {
            EXPECT_NE(run.out.find("Mutual information when stopped: "), std::string::npos);
            EXPECT_NE(report.find("After eliminating the extra POVM outcomes"), std::string::npos)
                << "the report is not whole";
        }
        EXPECT_EQ(fs::exists(work_ / "report.txt"), c.report);
        fs::remove(work_ / "report.txt");
        EXPECT_TRUE(fs::is_empty(work_)) << "a temporary file was left";
    }
}

// ---- one side held ----

// Held files and channels of the held-side tests, written next to the work folder so that the
// work folder shows what the program wrote.
class HeldCli : public TarnelCli {
  protected:
    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The qubit identity with the given J and K.
    std::string identity(int J, int K) {
        return write("identity-" + std::to_string(J) + "-" + std::to_string(K) + ".txt",
                     "D = 2\nN = 2\nJ = " + std::to_string(J) + "\nK = " + std::to_string(K) +
                         "\nM = 1\nC = 1\nCap1={{1,0},{0,1}}\n");
    }
};

// The trine: states (I + n.sigma)/6 with n = (sin, 0, cos) of 0, 120 and 240 degrees.
const char* const trine_states =
    "rho1={{0.3333333333333333,0},{0,0}}\n"
    "rho2={{0.08333333333333333,0.14433756729740643},{0.14433756729740643,0.25}}\n"
    "rho3={{0.08333333333333333,-0.14433756729740643},{-0.14433756729740643,0.25}}\n";

// The qubit SIC measurement: (I + n.sigma)/4 for the corners n of a regular tetrahedron.
const char* const sic_outcomes =
    "Pi1={{0.3943375672974064,0.1443375672974064-0.1443375672974064I},"
    "{0.1443375672974064+0.1443375672974064I,0.1056624327025936}}\n"
    "Pi2={{0.1056624327025936,0.1443375672974064+0.1443375672974064I},"
    "{0.1443375672974064-0.1443375672974064I,0.3943375672974064}}\n"
    "Pi3={{0.1056624327025936,-0.1443375672974064-0.1443375672974064I},"
    "{-0.1443375672974064+0.1443375672974064I,0.3943375672974064}}\n"
    "Pi4={{0.3943375672974064,-0.1443375672974064+0.1443375672974064I},"
    "{-0.1443375672974064-0.1443375672974064I,0.1056624327025936}}\n";

TEST_F(HeldCli, FixedStatesGiveTheTrinesAccessibleInformationAndAReportIsMeasuredAgain) {
    const std::string states = write("trine.txt", trine_states);
    const CliRun run =
        this->run({"--seed", "1", "--json", "--fixed-states", states, identity(2, 3)});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json out = parse_json(run);
    EXPECT_NEAR(out["mutual_information"].get<double>(), std::log2(1.5), 1e-6);
    EXPECT_EQ(out["held_states"], true);
    EXPECT_EQ(out["held_povm"], false);
    EXPECT_EQ(out["J"], 3);
    EXPECT_EQ(out["warnings"][0], "The states file holds 3 states, in place of J = 2.");
    EXPECT_EQ(run.err, "tarnel-cli: warning: The states file holds 3 states, in place of J = 2.\n");
    EXPECT_NEAR(element(out["states"][1], 0, 1).real(), 0.14433756729740643, 1e-16);

    // A standard channel is no file: the warning names no channel file.
    const CliRun named = this->run({"--seed", "1", "--fixed-states", states, "--report",
                                    "named.txt", "--channel", "identity", "--states", "2"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err,
              "tarnel-cli: warning: The states file holds 3 states, in place of J = 2.\n");

    // The report's optimised states and merged outcomes, both held: one evaluation, close to
    // the value (the report has six significant digits).
    const CliRun again = this->run({"--fixed-states", "output.txt", "--fixed-povm", "output.txt",
                                    "--report", "again.txt", identity(2, 3)});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string label = "Mutual information: ";
    ASSERT_EQ(again.out.rfind(label, 0), 0u) << again.out;
    EXPECT_NEAR(std::atof(again.out.c_str() + label.size()), std::log2(1.5), 1e-5) << again.out;
    EXPECT_NE(again.err.find("checked to the rounding of a run report's numbers"),
              std::string::npos)
        << again.err;
    EXPECT_TRUE(fs::exists(work_ / "again.txt"));
}

// --tolerance reaches the search: the printed agreement and the report's header name it.
TEST_F(HeldCli, TheToleranceGivenIsTheOnePrintedAndReported) {
    const std::string states = write("trine.txt", trine_states);
    struct Case {
        std::vector<std::string> option;
        const char* printed;   // "within ... bits of the best"
        const char* reported;  // the report's header
    };
    for (const Case& c :
         {Case{{}, "1e-6", "1e-06"}, Case{{"--tolerance", "0.001"}, "0.001", "0.001"},
          Case{{"--tolerance", "2e-8"}, "2e-8", "2e-08"}}) {
        std::vector<std::string> args = {"--seed", "1", "--fixed-states", states};
        args.insert(args.end(), c.option.begin(), c.option.end());
        args.push_back(identity(2, 3));
        const CliRun run = this->run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string(" within ") + c.printed + " bits of the best"),
                  std::string::npos)
            << run.out;
        // The value comes before the matrices.
        EXPECT_LT(run.out.find("Maximal mutual information: "), run.out.find("state 1, prior"));
        EXPECT_NE(read_file(work_ / "output.txt")
                      .find(std::string("Tolerance in Mutual Information = ") + c.reported + "\n"),
                  std::string::npos)
            << c.reported;
    }
}

TEST_F(HeldCli, FixedPovmGivesTheSicMeasurementsInformationalPower) {
    const std::string povm = write("sic.txt", sic_outcomes);
    const CliRun run = this->run({"--seed", "2", "--fixed-povm", povm, identity(4, 4)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NEAR(printed_bits(run.out), std::log2(4.0 / 3), 1e-6) << run.out;
    EXPECT_NE(run.out.find("Held POVM outcomes (K = 4)"), std::string::npos) << run.out;
    // The report holds the held outcomes as read, twice (before and after merging).
    const std::string report = read_file(work_ / "output.txt");
    const std::string line =
        "\xA6\xB0"
        "2={{0.105662,0.144338+0.144338I},{0.144338-0.144338I,0.394338}}\n";
    const auto first = report.find(line);
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_NE(report.find(line, first + 1), std::string::npos) << report;
}

struct RefusedHeld {
    const char* name;
    const char* option;
    const char* text;
    const char* says;  // part of the one sentence on stderr
};

class RefusedHeldFile : public HeldCli, public ::testing::WithParamInterface<RefusedHeld> {};

TEST_P(RefusedHeldFile, ExitsWithStatusTwoBeforeAnythingRunsAndWritesNoReport) {
    const RefusedHeld& c = GetParam();
    const std::string held = write("held.txt", c.text);
    const CliRun run = this->run({c.option, held, identity(2, 2)});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(line_count(run.err), 1) << c.name << "\nstderr: " << run.err;
    EXPECT_NE(run.err.find(held + ": "), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(fs::is_empty(work_)) << c.name << ": a report was written";
}

std::string many_outcomes() {
    std::string text;
    for (int k = 1; k <= MutInf::largest_size + 1; ++k)
        text += "Pi" + std::to_string(k) + "={{0,0},{0,0}}\n";
    return text;
}
const std::string too_many_outcomes = many_outcomes();

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedHeldFile,
    ::testing::Values(
        RefusedHeld{"not_hermitian", "--fixed-states",
                    "rho1={{0.5,0.1},{0.2,0}}\nrho2={{0,0},{0,0.5}}\n", "rho1 is not Hermitian"},
        RefusedHeld{"negative_eigenvalue", "--fixed-states",
                    "rho1={{0.6,0.5},{0.5,0}}\nrho2={{0,0},{0,0.4}}\n",
                    "rho1 has the eigenvalue -0.283, below -1e-9"},
        RefusedHeld{"traces_not_one", "--fixed-states",
                    "rho1={{0.5,0},{0,0}}\nrho2={{0,0},{0,0.4}}\n",
                    "The traces of the states (their priors) sum to 0.9"},
        RefusedHeld{"povm_not_identity", "--fixed-povm", "Pi1={{1,0},{0,0}}\nPi2={{0.1,0},{0,1}}\n",
                    "The POVM outcomes do not sum to the identity: entry (1,1)"},
        RefusedHeld{"wrong_dimension", "--fixed-povm", "Pi1={{1,0,0},{0,0,0},{0,0,0}}\n",
                    "line 1: Pi1: 3 rows, expected 2"},
        RefusedHeld{"count_beyond_the_stores", "--fixed-povm", too_many_outcomes.c_str(),
                    "line 65: more than 64 POVM outcomes"},
        RefusedHeld{"numbering", "--fixed-states", "rho1={{0.5,0},{0,0}}\nrho3={{0,0},{0,0.5}}\n",
                    "line 2: rho3 comes where rho2 was expected"},
        RefusedHeld{"outcomes_as_states", "--fixed-states",
                    "Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,1}}\n",
                    "line 1: 'Pi1' is not the name of a state"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sizes that need more than the machine gives ----

namespace {

// Two dense qubit Kraus operators, exactly trace preserving to the digits given.
const std::vector<std::string> two_dense_kraus = {
    "Cap1={{0.27558919427147932+0.56554661103350601I,0.37721221733110144+0.27073436624728903I},{0."
    "25210274066517824-0.26975869877714398I,-0.65145789892799189+0.32597991664458825I}}",
    "Cap2={{0.2406193002509498-0.52480272633105995I,0.21129211349869498-0.069009943035910404I},{0."
    "06680628559682833-0.36069855879870849I,0.32423394194013572+0.31499074165273749I}}"};
// Six dense qubit Kraus operators, the same.
const std::vector<std::string> six_dense_kraus = {
    "Cap1={{0.013082854882139359+0.40349791572132632I,-0.049303911275587781+0.20879868589489672I},{"
    "-0.094900599911258182-0.17382327365765404I,-0.51596716548969523+0.18029158579731383I}}",
    "Cap2={{0.10300184813179521-0.088559046407380965I,-0.13082414887703661-0.17093228693088452I},{"
    "0.24473787146009432+0.10093283873663923I,-0.061989319022358144-0.060620302283799957I}}",
    "Cap3={{0.13379249918496042+0.18064821762793162I,-0.10486936311448208+0.0092934541383050753I},{"
    "0.028293899895187401+0.043862754762651036I,-0.17664025567876093+0.077018257331069984I}}",
    "Cap4={{-0.20339297677530049-0.37265797472570256I,0.11698175633519038-0.25658758236431112I},{0."
    "51617965861586856+0.1456661650369831I,-0.3402529207290948-0.055513741626545252I}}",
    "Cap5={{0.2220259894192167-0.027580747371228301I,0.13085291807659746+0.14629884309800648I},{0."
    "061982641098781308-0.25871809834630644I,0.01739689447944217-0.080563382089500771I}}",
    "Cap6={{0.0016050160769612437-0.086980709481149859I,0.35365731903928199+0.20151710532531067I},{"
    "-0.21720769072591462-0.11189052129023414I,-0.22353910954861497+0.30631707016096943I}}"};

}  // namespace

// The classic single search of six dense Kraus operators used six times would keep 13 GB of
// composite Kraus operators: it is refused at once with the estimate, before anything is
// allocated, where it once grew to 8 GB and aborted.
TEST_F(TarnelCli, ARunThatWouldNeedTooMuchMemoryIsRefusedBeforeItStarts) {
    const fs::path channel = root_ / "six-kraus-six-uses.txt";
    std::ofstream(channel) << channel_text(2, 64, six_dense_kraus, 6);
    const CliRun run = this->run({"--starts", "1", "--seed", "1", channel.string()});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("tarnel-cli: " + channel.string() + ": The run would need about ", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("GB a run may use."), std::string::npos) << run.err;
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(work_));
}

// Threads the system will not start (here: no address space for their stacks) leave the
// starts to the threads that did start; the run ends as it would on fewer threads.
TEST_F(TarnelCli, ThreadsThatCannotBeStartedLeaveTheStartsToTheOthers) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    const fs::path channel = root_ / "identity.txt";
    std::ofstream(channel) << channel_text(2, 2, {identity});
    address_space_ = rlim_t{1} << 30;  // 1 GB: about a hundred 8 MB thread stacks
    const CliRun run = this->run({"--json", "--seed", "1", "--starts", "1000", "--threads", "1000",
                                  "--report", "report.txt", channel.string()});
    address_space_ = 0;
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json out = parse_json(run);
    EXPECT_EQ(out["starts"], 1000);
    EXPECT_NEAR(out["mutual_information"].get<double>(), 1.0, 1e-6);
}

// Ctrl+C reaches the classic single search inside an evaluation: two dense Kraus operators used
// six times (J = K = 64) take seconds an evaluation and minutes a run, and the stop is answered
// well before one evaluation could end. The bound is generous: this is not a measure of speed.
TEST_F(TarnelCli, CtrlCStopsTheClassicSearchInsideAnEvaluation) {
    const fs::path channel = root_ / "two-kraus-six-uses.txt";
    std::ofstream(channel) << channel_text(2, 64, two_dense_kraus, 6);
    const Started started =
        start({"--starts", "1", "--seed", "1", "--report", "report.txt", channel.string()});
    ASSERT_TRUE(catches_stop_signals(started.pid)) << "the run never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto raised = std::chrono::steady_clock::now();
    kill(started.pid, SIGINT);
    const CliRun run = finish(started);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count();
    std::printf("Ctrl+C was answered after %.3f s\n", seconds);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    EXPECT_EQ(run.err.rfind("tarnel-cli: stopped by Ctrl+C: ", 0), 0u) << run.err;
    EXPECT_EQ(line_count(run.err), 1) << run.err;
}
