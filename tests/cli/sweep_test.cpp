// Sweeps: their points and shards, their table, and tarnel-cli's --channel, --sweep, --shard,
// --csv, --plot, --plot-csv and --write-channel end to end.
#include "optimiser/sweep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/sweep_grammar.h"

namespace fs = std::filesystem;

namespace {

SweepPlan plan_of(const std::string& range, const std::string& shard = "") {
    SweepPlan plan;
    std::string error;
    // ASSERT_* can only be used in functions returning void, so this value-returning helper uses
    // EXPECT_*. A refused range or shard is recorded as a test failure, the test keeps running,
    // and the plan is returned as far as it was filled.
    EXPECT_TRUE(parse_sweep_range(range, plan, error)) << range << ": " << error;
    // An empty shard string parses no shard, so the plan keeps whatever shard SweepPlan starts
    // with.
    if (!shard.empty()) {
        EXPECT_TRUE(parse_shard(shard, plan, error)) << shard << ": " << error;
    }
    return plan;
}

// Builds a table's text in the same way the CLI writes one: the header, then one formatted row per
// element. Rows can then be compared as text, at the table's ten-decimal precision rather than as
// raw doubles.
std::string table_of(const std::vector<SweepRow>& rows) {
    std::string text = sweep_table_header();
    for (const SweepRow& row : rows) text += sweep_table_row(row);
    return text;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes unchanged, which the PNG signature check relies on. A file that
    // cannot be opened copies no characters and gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Points are numbered from 1. For 0.1:0.7:4 the step is (0.7 - 0.1) / 3 = 0.2, giving 0.1, 0.3,
// 0.5 and 0.7. The two ends are checked exactly and the inner points within 1e-15.
TEST(SweepPlan, PointsAreEvenlySpacedWithBothEndsExact) {
    const SweepPlan plan = plan_of("0.1:0.7:4");
    EXPECT_EQ(plan.points, 4);
    EXPECT_EQ(sweep_parameter(plan, 1), 0.1);
    EXPECT_NEAR(sweep_parameter(plan, 2), 0.3, 1e-15);
    EXPECT_NEAR(sweep_parameter(plan, 3), 0.5, 1e-15);
    EXPECT_EQ(sweep_parameter(plan, 4), 0.7);
    // A falling range works the same way: 1:0:3 gives 1, 0.5 and 0. A one-point range whose ends
    // are equal gives its start.
    const SweepPlan falling = plan_of("1:0:3");
    EXPECT_EQ(sweep_parameter(falling, 2), 0.5);
    EXPECT_EQ(sweep_parameter(falling, 3), 0.0);
    EXPECT_EQ(sweep_parameter(plan_of("0.25:0.25:1"), 1), 0.25);
}

// Every point belongs to exactly one shard, and shard I holds I, I + N, I + 2N...
TEST(SweepPlan, ShardsSplitThePointsExactlyOnce) {
    // Tries 1 to 5 shards over the same 11 points. owners is indexed by point number 1..11, and
    // slot 0 is unused.
    for (int count = 1; count <= 5; ++count) {
        std::vector<int> owners(12, 0);
        for (int index = 1; index <= count; ++index) {
            const SweepPlan plan =
                plan_of("0:1:11", std::to_string(index) + "/" + std::to_string(count));
            for (int i = 1; i <= 11; ++i) {
                if (!in_shard(plan, i)) continue;
                ++owners[i];
                // For example, with count 3 and index 2 the shard holds points 2, 5, 8 and 11,
                // since (i - 2) % 3 is 0 only for those points.
                EXPECT_EQ((i - index) % count, 0) << "point " << i << " in shard " << index;
            }
        }
        // Summed over all shards of one count, each point must have been claimed once: none left
        // out and none claimed twice.
        for (int i = 1; i <= 11; ++i)
            EXPECT_EQ(owners[i], 1) << "point " << i << " with " << count << " shards";
    }
}

TEST(SweepPlan, RefusesBadRangesAndShardsInOneSentence) {
    // Refused ranges include: wrong field counts, a non-number, zero, fractional or negative point
    // counts, and one point with two different ends. Also refused are an infinite end, the empty
    // string, point counts above the largest allowed (100000 is run later, 100001 is not), and an
    // end that overflows a double.
    for (const char* range : {"0:1", "0:1:2:3", "a:1:3", "0:1:0", "0:1:2.5", "0:1:-3", "0:1:1",
                              "0:inf:3", "", "0:1:100001", "0:1:1000000000", "0:1e309:3"}) {
        SweepPlan plan;
        std::string error;
        EXPECT_FALSE(parse_sweep_range(range, plan, error)) << range;
        // The error must quote the input in single quotes, so for the empty range it must contain
        // ''.
        EXPECT_NE(error.find(std::string("'") + range + "'"), std::string::npos) << error;
    }
    // Refused shards include: an index of 0 or above the count, a count of 0, a missing or extra
    // slash, non-numbers, a negative index, a fractional index, and the empty string.
    for (const char* shard : {"0/3", "4/3", "1/0", "1", "1/2/3", "a/b", "-1/2", "1.5/3", ""}) {
        SweepPlan plan;
        std::string error;
        EXPECT_FALSE(parse_shard(shard, plan, error)) << shard;
        EXPECT_NE(error.find(std::string("'") + shard + "'"), std::string::npos) << error;
    }
}

TEST(SweepTable, RowsReadBackAsWritten) {
    SweepRow found;
    found.parameter = 0.125;
    found.mutual_information = 0.6182291118;
    found.seed = 4;
    found.starts = 8;
    found.agreeing_starts = 5;
    found.iterations = 22;
    found.outcome = "converged";
    // failed is copied before the three bounds are set on found, so it keeps their defaults. The
    // expected text shows those as empty trailing fields.
    SweepRow failed = found;
    failed.parameter = 1;
    failed.mutual_information.reset();
    failed.outcome = "no_valid_point";
    found.measurement_bound = 0.6182291120;
    found.holevo_chi = 0.75;
    found.capacity_bound = 0.8;
    const std::string text = table_of({found, failed});
    // The parameter is written in its short form (0.125, 1). The optional values are written with
    // ten decimals, so 0.75 becomes 0.7500000000, and an empty optional becomes an empty field.
    EXPECT_EQ(text,
              "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
              "measurement_bound,holevo_chi,capacity_bound\n"
              "0.125,0.6182291118,4,8,5,22,converged,0.6182291120,0.7500000000,0.8000000000\n"
              "1,,4,8,5,22,no_valid_point,,,\n");
    std::vector<SweepRow> rows;
    std::string error;
    // Reading the table and writing it again must reproduce the text byte for byte.
    ASSERT_TRUE(parse_sweep_table(text, rows, error)) << error;
    EXPECT_EQ(table_of(rows), text);

    // A table of the seven columns before the checks' is still read.
    ASSERT_TRUE(
        parse_sweep_table("parameter,mutual_information,seed,starts,agreeing_starts,"
                          "iterations,outcome\n0.125,0.6182291118,4,8,5,22,converged\n",
                          rows, error))
        << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].measurement_bound.has_value());
    // And one of the nine before the capacity bound's; its rows have nine fields, not ten.
    const std::string nine =
        "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
        "measurement_bound,holevo_chi\n";
    ASSERT_TRUE(
        parse_sweep_table(nine + "0.125,0.6182291118,4,8,5,22,converged,0.62,0.75\n", rows, error))
        << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].holevo_chi, 0.75);
    EXPECT_FALSE(rows[0].capacity_bound.has_value());
    // Each row must have as many fields as its header has columns. Ten fields under a nine-column
    // header are refused, and so are nine fields under the full ten-column header.
    EXPECT_FALSE(parse_sweep_table(nine + "0.125,0.6182291118,4,8,5,22,converged,0.62,0.75,0.8\n",
                                   rows, error));
    EXPECT_FALSE(parse_sweep_table(
        sweep_table_header() + "0.125,0.6182291118,4,8,5,22,converged,0.62,0.75\n", rows, error));

    // Refused here: an empty text, an unknown header, and a header of one unknown column.
    for (const char* bad : {"", "parameter,bits\n", "x\n0.1,0.5,1,1,1,3,converged\n"}) {
        EXPECT_FALSE(parse_sweep_table(bad, rows, error)) << bad;
    }
    EXPECT_FALSE(
        parse_sweep_table(sweep_table_header() + "0.1,abc,1,1,1,3,converged\n", rows, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// The shards' rows together are the whole sweep's rows, value for value.
TEST(Sweep, ShardsTogetherGiveTheRowsOfTheWholeSweep) {
    SweepSettings settings;
    std::string error;
    ASSERT_TRUE(parse_standard_channel_spec("depolarising", settings.channel, error)) << error;
    // The five points are 0, 0.2, 0.4, 0.6 and 0.8, all run with seed 3.
    settings.plan = plan_of("0:0.8:5");
    settings.request.seed = 3;
    ASSERT_TRUE(check_sweep(settings, error)) << error;
    std::vector<int> positions;
    // The progress callback gets the 1-based position and the point count, and its third argument
    // is ignored here. Encoding them as position * 10 + count makes 15 mean point 1 of 5.
    const std::vector<SweepRow> whole = run_sweep(
        settings,
        [&](int position, int count, double) { positions.push_back(position * 10 + count); },
        nullptr, nullptr);
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(positions, (std::vector<int>{15, 25, 35, 45, 55})) << "point i of n";
    for (const SweepRow& row : whole) {
        ASSERT_TRUE(row.mutual_information) << row.parameter;
        // The test expects 1 - H2(p / 2). For p = 0.4, q is 0.2 and H2 is about 0.7219, so the
        // mutual information should be about 0.2781. The q <= 0 branch avoids 0 * log2(0), which
        // would give NaN at p = 0.
        const double q = row.parameter / 2;
        const double h = q <= 0 ? 0 : -q * std::log2(q) - (1 - q) * std::log2(1 - q);
        EXPECT_NEAR(*row.mutual_information, 1 - h, 2e-5) << "depolarising " << row.parameter;
        EXPECT_EQ(row.seed, 3);
        EXPECT_EQ(row.outcome, "converged");
    }

    std::vector<SweepRow> joined;
    for (const char* shard : {"1/2", "2/2"}) {
        // Each part copies the whole settings, seed included, and only its plan's shard is
        // changed.
        SweepSettings part = settings;
        ASSERT_TRUE(parse_shard(shard, part.plan, error));
        for (const SweepRow& row : run_sweep(part, nullptr, nullptr, nullptr))
            joined.push_back(row);
    }
    // Shard 1/2 gives 0, 0.4 and 0.8, and shard 2/2 gives 0.2 and 0.6. Sorting by parameter
    // restores the whole sweep's order before the tables are compared as text.
    std::sort(joined.begin(), joined.end(),
              [](const SweepRow& a, const SweepRow& b) { return a.parameter < b.parameter; });
    EXPECT_EQ(table_of(joined), table_of(whole));
}

TEST(Sweep, RefusesAPointOutsideTheParameterRange) {
    SweepSettings settings;
    std::string error;
    ASSERT_TRUE(parse_standard_channel_spec("amplitude-damping", settings.channel, error));
    // The points are 0.5, 1 and 1.5, and only the third lies past 1. The error names it by its
    // 1-based position and its value.
    settings.plan = plan_of("0.5:1.5:3");
    EXPECT_FALSE(check_sweep(settings, error));
    EXPECT_NE(error.find("point 3 of the sweep"), std::string::npos) << error;
    EXPECT_NE(error.find("not 1.5"), std::string::npos) << error;
}

// ---- tarnel-cli end to end ----

namespace {

struct CliRun {
    // Stays -1 when the shell did not exit normally.
    int status = -1;
    std::string out, err;
};

// Each test runs tarnel-cli in a fresh folder of its own, removed afterwards.
class SweepCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-sweep-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place in pattern's buffer, so afterwards pattern holds
        // the created folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The CLI runs in work_, while the out and err files live one level up in root_. Any file
        // found in work_ therefore came from the CLI itself.
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    // remove_all deletes the whole tree: out, err, work_ and anything the CLI wrote.
    void TearDown() override { fs::remove_all(root_); }

    // Runs tarnel-cli in the work folder, its standard output to out (a file next to the work
    // folder when empty).
    CliRun run(const std::vector<std::string>& args, const std::string& out = "") {
        // TARNEL_CLI is a string literal pasted between the quoted pieces. Each argument is
        // wrapped in single quotes, so a path with spaces reaches the CLI as one word.
        std::string command = "cd '" + work_.string() + "' && '" TARNEL_CLI "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >'" + (out.empty() ? (root_ / "out").string() : out) + "' 2>'" +
                   (root_ / "err").string() + "'";
        // std::system returns a wait status. WIFEXITED and WEXITSTATUS turn it into the exit code.
        const int status = std::system(command.c_str());
        CliRun result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // result.out is always read from root_/out, even when out named another path.
        result.out = read_file(root_ / "out");
        result.err = read_file(root_ / "err");
        return result;
    }

    fs::path root_, work_;
};

}  // namespace

TEST_F(SweepCli, SweepWritesItsTableAndPlotsAndShardsJoinToTheSameTable) {
    const std::vector<std::string> sweep = {
        "--channel", "amplitude-damping", "--sweep", "0:1:5", "--seed", "4"};
    std::vector<std::string> whole = sweep;
    for (const char* extra : {"--csv", "whole.csv", "--plot", "curve.svg"}) whole.push_back(extra);
    const CliRun run_whole = run(whole);
    ASSERT_EQ(run_whole.status, 0) << run_whole.err;
    EXPECT_EQ(run_whole.err, "") << "no progress line when stderr is not a terminal";
    const std::string table = read_file(work_ / "whole.csv");
    std::vector<SweepRow> rows;
    std::string error;
    ASSERT_TRUE(parse_sweep_table(table, rows, error)) << error << "\n" << table;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front().parameter, 0);
    EXPECT_EQ(rows.back().parameter, 1);
    EXPECT_NEAR(*rows.front().mutual_information, 1, 1e-5) << "gamma 0 is the identity";
    EXPECT_NEAR(*rows.back().mutual_information, 0, 1e-9) << "gamma 1 forgets the input";
    const std::string svg = read_file(work_ / "curve.svg");
    // rfind with position 0 only matches at the start, so this checks that the SVG opens with an
    // XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 100);
    EXPECT_NE(svg.find("<svg"), std::string::npos);

    // The same sweep on standard output, and as three shards joined by --plot-csv.
    const CliRun streamed = run(sweep);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    // With no --csv option the table goes to standard output, and it must match the file written
    // by --csv.
    EXPECT_EQ(streamed.out, table);
    std::vector<std::string> shards;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        std::vector<std::string> args = sweep;
        // shard[0] is the index digit, so the names are shard-1.csv, shard-2.csv and shard-3.csv.
        const std::string name = std::string("shard-") + shard[0] + ".csv";
        for (const std::string& extra :
             {std::string("--shard"), std::string(shard), std::string("--csv"), name})
            args.push_back(extra);
        ASSERT_EQ(run(args).status, 0) << shard;
        shards.push_back(name);
    }
    std::vector<std::string> join = {"--plot-csv"};
    // The tables are passed in reverse order, so the join must sort the rows by parameter rather
    // than follow the order of its arguments.
    join.insert(join.end(), shards.rbegin(), shards.rend());
    for (const char* extra : {"--csv", "joined.csv", "--plot", "joined.png"}) join.push_back(extra);
    const CliRun joined = run(join);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(read_file(work_ / "joined.csv"), table);
    // These eight bytes are the PNG signature. The .png extension picks the format, just as .svg
    // did above.
    EXPECT_EQ(read_file(work_ / "joined.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The written channel file runs to the same value as the channel named on the command line.
TEST_F(SweepCli, AWrittenChannelFileRunsToTheSameValue) {
    // Writes the channel depolarising with p = 0.3 and d = 3 to a file, which the next run reads
    // as its positional argument.
    const CliRun written = run({"--channel", "depolarising:0.3:3", "--write-channel", "dep3.txt"});
    ASSERT_EQ(written.status, 0) << written.err;
    const CliRun from_file = run({"--seed", "3", "--report", "a.txt", "dep3.txt"});
    const CliRun named =
        run({"--seed", "3", "--report", "b.txt", "--channel", "depolarising:0.3:3"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("Maximal mutual information: 0.66303"), std::string::npos)
        << named.out;
    // Standard output is compared up to the "Report written" line, which names a different report
    // file in each run. If that line is missing, find returns npos and the whole output is
    // compared.
    EXPECT_EQ(from_file.out.substr(0, from_file.out.find("Report written")),
              named.out.substr(0, named.out.find("Report written")));
    EXPECT_EQ(read_file(work_ / "a.txt"), read_file(work_ / "b.txt"));
}

// Bad names, parameters, sweeps and shards: status 2, one sentence, nothing written.
TEST_F(SweepCli, RefusesBadInputWithStatusTwoAndWritesNothing) {
    // Each case must end with status 2, exactly one line on stderr, nothing on stdout, and an
    // empty work folder. Together they cover unknown names, parameters out of range, malformed
    // sweeps and shards, a shard with nothing to write to, an unknown plot format, --csv without a
    // sweep, and options the command cannot use.
    const std::vector<std::vector<std::string>> cases = {
        {"--channel", "depolarisation:0.1"},
        {"--channel", "dephasing:1.5", "--write-channel", "x.txt"},
        {"--channel", "identity:2.5"},
        {"--channel", "amplitude-damping", "--sweep", "0:2:3", "--csv", "x.csv"},
        {"--channel", "amplitude-damping", "--sweep", "0:1", "--csv", "x.csv"},
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--seed", "1", "--shard", "4/3",
         "--csv", "x.csv"},
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--shard", "1/3"},
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--plot", "x.pdf"},
        {"--channel", "identity", "--csv", "x.csv"},
        {"--uses", "2"},
        {"--plot-csv", "missing.csv", "--plot", "x.svg"},
        // Bounded before any work: the points of a sweep, the operators of a channel.
        {"--channel", "amplitude-damping", "--sweep", "0:1:1000000000"},
        {"--channel", "depolarising:0.2:64"},
        {"--channel", "amplitude-damping:1e309"},
        // Options a command has no use for.
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--report", "r.txt"},
        {"--channel", "amplitude-damping:0.3", "--write-channel", "x.txt", "--fixed-states",
         "x.txt"},
        {"--channel", "amplitude-damping:0.3", "--write-channel", "x.txt", "--starts", "2"},
        {"--plot-csv", "missing.csv", "--seed", "1"},
        {"--list-channels", "--json"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << "tarnel-cli" << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << "tarnel-cli" << shown << "\nstderr: " << result.err;
        EXPECT_EQ(result.out, "") << "tarnel-cli" << shown;
        // out and err are written outside work_, so any entry in it is a file the refused command
        // left behind.
        EXPECT_TRUE(fs::is_empty(work_)) << "tarnel-cli" << shown << " left a file";
    }
}

// --starts, --threads, held sides and --json apply to every point of a sweep.
TEST_F(SweepCli, RunOptionsApplyToEveryPointOfASweep) {
    // The held files are written to root_ and passed by absolute path, so they do not count
    // against the CLI's working folder.
    std::ofstream(root_ / "pure.txt") << "rho1={{1,0},{0,0}}\n";
    std::ofstream(root_ / "computational.txt") << "Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,1}}\n";
    const std::vector<std::string> sweep = {
        "--channel", "amplitude-damping", "--sweep", "0:1:3", "--seed", "2"};
    struct Case {
        std::vector<std::string> extra;
        std::function<void(const SweepRow&)> expect;
    };
    const Case cases[] = {
        {{"--starts", "2", "--threads", "1"},
         [](const SweepRow& row) { EXPECT_EQ(row.starts, 2) << row.parameter; }},
        // A single held state carries nothing, whatever the channel...
        {{"--fixed-states", (root_ / "pure.txt").string()},
         [](const SweepRow& row) { EXPECT_NEAR(*row.mutual_information, 0, 1e-9); }},
        // ...and the held computational measurement reads a bit through no damping, nothing
        // through full damping.
        {{"--fixed-povm", (root_ / "computational.txt").string()},
         [](const SweepRow& row) {
             // Two outcomes can carry at most one bit, so every point must stay at or below 1. At
             // gamma 0 the value must reach 1, and at gamma 1 it must drop to 0.
             EXPECT_LE(*row.mutual_information, 1 + 1e-9);
             if (row.parameter == 0) {
                 EXPECT_NEAR(*row.mutual_information, 1, 1e-5);
             } else if (row.parameter == 1) {
                 EXPECT_NEAR(*row.mutual_information, 0, 1e-9);
             }
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = sweep;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun result = run(args);
        // c.extra[0] names the case in failure messages.
        ASSERT_EQ(result.status, 0) << c.extra[0] << ": " << result.err;
        std::vector<SweepRow> rows;
        std::string error;
        ASSERT_TRUE(parse_sweep_table(result.out, rows, error)) << error;
        ASSERT_EQ(rows.size(), 3u) << c.extra[0];
        for (const SweepRow& row : rows) {
            ASSERT_TRUE(row.mutual_information) << c.extra[0];
            c.expect(row);
        }
    }

    // --json: one object a line, the table's columns, also with --csv writing the table.
    std::vector<std::string> args = sweep;
    // With --json the rows go to standard output as JSON objects while --csv still writes the
    // table. Each JSON line is then checked against the table row at the same position.
    for (const char* extra : {"--json", "--csv", "table.csv"}) args.push_back(extra);
    const CliRun json = run(args);
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<SweepRow> rows;
    std::string error;
    ASSERT_TRUE(parse_sweep_table(read_file(work_ / "table.csv"), rows, error)) << error;
    std::istringstream lines(json.out);
    std::string line;
    std::size_t count = 0;
    for (; std::getline(lines, line); ++count) {
        ASSERT_LT(count, rows.size()) << json.out;
        const SweepRow& row = rows[count];
        // Parsing with no callback and exceptions off returns a discarded value on bad input,
        // which is_object then rejects.
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(object.is_object()) << line;
        // Ten keys, one for each column of the table.
        EXPECT_EQ(object.size(), 10u) << line;
        EXPECT_EQ(object["parameter"].get<double>(), row.parameter) << line;
        // Full precision in JSON, ten decimals in the table.
        EXPECT_NEAR(object["mutual_information"].get<double>(), *row.mutual_information, 1e-10);
        EXPECT_EQ(object["seed"], row.seed);
        EXPECT_EQ(object["starts"], row.starts);
        EXPECT_EQ(object["agreeing_starts"], row.agreeing_starts);
        EXPECT_EQ(object["iterations"], row.iterations);
        EXPECT_EQ(object["outcome"], row.outcome);
    }
    EXPECT_EQ(count, rows.size());
    SweepRow missing;
    // A default SweepRow has no mutual information, and the JSON writes it as null.
    EXPECT_EQ(nlohmann::json::parse(sweep_json_row(missing))["mutual_information"], nullptr);
}

// Output that cannot be written to standard output (a full disk) is named, status 1.
TEST_F(SweepCli, LostStandardOutputIsNamedWithStatusOne) {
    // A seven-column table, used as input for the --plot-csv case.
    std::ofstream(work_ / "sweep.csv")
        << "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome\n"
           "0,1.0000000000,4,4,4,18,converged\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--seed", "1"},
        {"--channel", "amplitude-damping", "--sweep", "0:1:3", "--seed", "1", "--json"},
        {"--plot-csv", "sweep.csv"},
        {"--list-channels"},
        {"--channel", "identity", "--write-channel", "identity.txt"},
        {"--channel", "amplitude-damping:0.3", "--seed", "1"},
        {"--channel", "amplitude-damping:0.3", "--seed", "1", "--json"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        // Writes to /dev/full fail with ENOSPC. Each of these commands must detect the failed
        // write, exit with status 1, and name the system's message on stderr.
        const CliRun result = run(args, "/dev/full");
        EXPECT_EQ(result.status, 1) << "tarnel-cli" << shown;
        EXPECT_NE(result.err.find("tarnel-cli: the output could not be written to standard "
                                  "output: No space left on device.\n"),
                  std::string::npos)
            << "tarnel-cli" << shown << "\nstderr: " << result.err;
    }
}

// Tables joined whatever their order and size; a parameter in two rows is refused, naming both
// tables.
TEST_F(SweepCli, JoinedTablesAreSortedAndARepeatedParameterIsNamed) {
    const std::string header = sweep_table_header();
    // Builds a full ten-column row whose parameter is the integer i.
    const auto row = [](int i) {
        return std::to_string(i) +
               ",0.5000000000,4,4,4,18,converged,0.5000000000,0.7000000000,0.8000000000\n";
    };
    // Two shards of 10,000 rows each, interleaved (the time a join takes is measured, not tested:
    // 200,000 rows take about a second).
    std::string odd = header, even = header, whole = header;
    for (int i = 0; i < 20000; ++i) {
        (i % 2 ? odd : even) += row(i);
        whole += row(i);
    }
    std::ofstream(work_ / "odd.csv") << odd;
    std::ofstream(work_ / "even.csv") << even;
    // again.csv repeats parameter 7 from odd.csv, and twice.csv repeats 3 within a single table.
    std::ofstream(work_ / "again.csv") << header + row(7);
    std::ofstream(work_ / "twice.csv") << header + row(3) + row(1) + row(3);
    const CliRun joined = run({"--plot-csv", "odd.csv", "even.csv"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    // EXPECT_TRUE prints only the message on a mismatch, not two tables of 20,000 rows.
    EXPECT_TRUE(joined.out == whole) << "the joined table is not the whole sweep in order";
    // A table of the nine columns before the capacity bound's is still read, and written with
    // that column empty.
    std::ofstream(work_ / "nine.csv")
        << "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
           "measurement_bound,holevo_chi\n"
           "5,0.5000000000,4,4,4,18,converged,0.5000000000,0.7000000000\n";
    const CliRun nine = run({"--plot-csv", "nine.csv"});
    EXPECT_EQ(nine.status, 0) << nine.err;
    // The table is written back under the ten-column header, with a trailing empty capacity_bound
    // field.
    EXPECT_EQ(nine.out, header + "5,0.5000000000,4,4,4,18,converged,0.5000000000,0.7000000000,\n");

    struct Case {
        std::vector<std::string> tables;
        const char* err;
    };
    // The error names the table where the parameter was first read, then the table that repeats
    // it, in argument order. A repeat inside one table names that table twice.
    const Case cases[] = {
        {{"odd.csv", "even.csv", "again.csv"},
         "tarnel-cli: the parameter 7 appears in both 'odd.csv' and 'again.csv'.\n"},
        {{"again.csv", "odd.csv"},
         "tarnel-cli: the parameter 7 appears in both 'again.csv' and 'odd.csv'.\n"},
        {{"twice.csv"},
         "tarnel-cli: the parameter 3 appears in both 'twice.csv' and 'twice.csv'.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--plot-csv"};
        args.insert(args.end(), c.tables.begin(), c.tables.end());
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

// The largest sweep ends soon after a stop signal, its table whole up to the point stopped.
TEST_F(SweepCli, AStopSignalEndsTheLargestSweepAtOnce) {
    // The table is kept in root_, outside the CLI's working folder.
    const fs::path out = root_ / "table.csv";
    // fork and execl are used instead of std::system so the test holds the child's pid to signal
    // it. In the child, _exit(127) ends it if chdir or exec fails.
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(work_.c_str()) != 0) _exit(127);
        // Standard output goes to the table file and stderr to /dev/null. The sweep has 100000
        // points, the largest count accepted above.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(TARNEL_CLI, TARNEL_CLI, "--channel", "amplitude-damping", "--sweep", "0:1:100000",
              "--seed", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once rows come, the points are running.
    const auto began = std::chrono::steady_clock::now();
    // Every 10 ms the table file is reopened and its newlines counted, until there are three (the
    // header plus two rows) or 60 seconds have passed.
    while (std::count_if(std::istreambuf_iterator<char>(std::ifstream(out).rdbuf()),
                         std::istreambuf_iterator<char>(), [](char c) { return c == '\n'; }) < 3 &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(child, &status, 0);
    // The child must end within 10 seconds of SIGTERM.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    // The CLI must exit normally with 128 + SIGTERM, the shell's code for an end by signal, rather
    // than be killed by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    std::vector<SweepRow> rows;
    std::string error;
    ASSERT_TRUE(parse_sweep_table(read_file(out), rows, error)) << error;
    // At least the two rows seen before the signal must remain, the table must be shorter than the
    // full sweep, and its last row must carry the outcome "stopped".
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LT(rows.size(), 100000u);
    EXPECT_EQ(rows.back().outcome, "stopped");
}

TEST_F(SweepCli, ListsTheChannels) {
    const CliRun result = run({"--list-channels"});
    ASSERT_EQ(result.status, 0);
    // Each name is listed with its parameters, and an optional parameter is shown in brackets, as
    // in depolarising:p[:d].
    for (const char* name :
         {"identity", "depolarising:p[:d]", "amplitude-damping:gamma",
          "generalized-amplitude-damping:gamma:n", "dephasing:p", "bit-flip:p", "erasure:e"})
        EXPECT_NE(result.out.find(name), std::string::npos) << name << " in\n" << result.out;
}
