// Runs the built tarnel-cli end to end: known answers, the JSON object, reports, exit statuses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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

    // Runs tarnel-cli with the arguments in the work folder. With stderr_on_terminal, stderr is
    // a pseudo-terminal, so the program draws its progress line.
    CliRun run(const std::vector<std::string>& args, bool stderr_on_terminal = false) {
        const fs::path out_path = root_ / "stdout", err_path = root_ / "stderr";
        int terminal = -1, terminal_side = -1;
        if (stderr_on_terminal && openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr)) {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(work_.c_str()) != 0) _exit(127);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = stderr_on_terminal
                                ? terminal_side
                                : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(TARNEL_CLI)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARNEL_CLI, argv.data());
            _exit(127);
        }
        CliRun result;
        if (stderr_on_terminal) {
            close(terminal_side);
            char buffer[4096];
            ssize_t n;
            while ((n = read(terminal, buffer, sizeof buffer)) > 0) result.err.append(buffer, n);
            close(terminal);
        }
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out_path);
        if (!stderr_on_terminal) result.err = read_file(err_path);
        return result;
    }

    fs::path root_;  // holds the work folder and the captured output
    fs::path work_;  // the program's current folder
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
    for (const char* text :
         {"Seed 7", "state 1, prior", "outcome 1:", "Report written to output.txt"}) {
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
