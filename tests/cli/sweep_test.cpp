// Sweeps: their points and shards, their table, and tarnel-cli's --channel, --sweep, --shard,
// --csv, --plot, --plot-csv and --write-channel end to end.
#include "optimiser/sweep.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

SweepPlan plan_of(const std::string& range, const std::string& shard = "") {
    SweepPlan plan;
    std::string error;
    EXPECT_TRUE(parse_sweep_range(range, plan, error)) << range << ": " << error;
    if (!shard.empty()) {
        EXPECT_TRUE(parse_shard(shard, plan, error)) << shard << ": " << error;
    }
    return plan;
}

std::string table_of(const std::vector<SweepRow>& rows) {
    std::string text = sweep_table_header();
    for (const SweepRow& row : rows) text += sweep_table_row(row);
    return text;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(SweepPlan, PointsAreEvenlySpacedWithBothEndsExact) {
    const SweepPlan plan = plan_of("0.1:0.7:4");
    EXPECT_EQ(plan.points, 4);
    EXPECT_EQ(sweep_parameter(plan, 1), 0.1);
    EXPECT_NEAR(sweep_parameter(plan, 2), 0.3, 1e-15);
    EXPECT_NEAR(sweep_parameter(plan, 3), 0.5, 1e-15);
    EXPECT_EQ(sweep_parameter(plan, 4), 0.7);
    const SweepPlan falling = plan_of("1:0:3");
    EXPECT_EQ(sweep_parameter(falling, 2), 0.5);
    EXPECT_EQ(sweep_parameter(falling, 3), 0.0);
    EXPECT_EQ(sweep_parameter(plan_of("0.25:0.25:1"), 1), 0.25);
}

// Every point belongs to exactly one shard, and shard I holds I, I + N, I + 2N...
TEST(SweepPlan, ShardsSplitThePointsExactlyOnce) {
    for (int count = 1; count <= 5; ++count) {
        std::vector<int> owners(12, 0);
        for (int index = 1; index <= count; ++index) {
            const SweepPlan plan =
                plan_of("0:1:11", std::to_string(index) + "/" + std::to_string(count));
            for (int i = 1; i <= 11; ++i) {
                if (!in_shard(plan, i)) continue;
                ++owners[i];
                EXPECT_EQ((i - index) % count, 0) << "point " << i << " in shard " << index;
            }
        }
        for (int i = 1; i <= 11; ++i)
            EXPECT_EQ(owners[i], 1) << "point " << i << " with " << count << " shards";
    }
}

TEST(SweepPlan, RefusesBadRangesAndShardsInOneSentence) {
    for (const char* range :
         {"0:1", "0:1:2:3", "a:1:3", "0:1:0", "0:1:2.5", "0:1:-3", "0:1:1", "0:inf:3", ""}) {
        SweepPlan plan;
        std::string error;
        EXPECT_FALSE(parse_sweep_range(range, plan, error)) << range;
        EXPECT_NE(error.find(std::string("'") + range + "'"), std::string::npos) << error;
    }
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
    SweepRow failed = found;
    failed.parameter = 1;
    failed.mutual_information.reset();
    failed.outcome = "no_valid_point";
    const std::string text = table_of({found, failed});
    EXPECT_EQ(text,
              "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome\n"
              "0.125,0.6182291118,4,8,5,22,converged\n"
              "1,,4,8,5,22,no_valid_point\n");
    std::vector<SweepRow> rows;
    std::string error;
    ASSERT_TRUE(parse_sweep_table(text, rows, error)) << error;
    EXPECT_EQ(table_of(rows), text);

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
    settings.plan = plan_of("0:0.8:5");
    settings.seed = 3;
    ASSERT_TRUE(check_sweep(settings, error)) << error;
    std::vector<int> positions;
    const std::vector<SweepRow> whole = run_sweep(
        settings,
        [&](int position, int count, double) { positions.push_back(position * 10 + count); },
        nullptr, nullptr);
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(positions, (std::vector<int>{15, 25, 35, 45, 55})) << "point i of n";
    for (const SweepRow& row : whole) {
        ASSERT_TRUE(row.mutual_information) << row.parameter;
        const double q = row.parameter / 2;
        const double h = q <= 0 ? 0 : -q * std::log2(q) - (1 - q) * std::log2(1 - q);
        EXPECT_NEAR(*row.mutual_information, 1 - h, 2e-5) << "depolarising " << row.parameter;
        EXPECT_EQ(row.seed, 3);
        EXPECT_EQ(row.outcome, "converged");
    }

    std::vector<SweepRow> joined;
    for (const char* shard : {"1/2", "2/2"}) {
        SweepSettings part = settings;
        ASSERT_TRUE(parse_shard(shard, part.plan, error));
        for (const SweepRow& row : run_sweep(part, nullptr, nullptr, nullptr))
            joined.push_back(row);
    }
    std::sort(joined.begin(), joined.end(),
              [](const SweepRow& a, const SweepRow& b) { return a.parameter < b.parameter; });
    EXPECT_EQ(table_of(joined), table_of(whole));
}

TEST(Sweep, RefusesAPointOutsideTheParameterRange) {
    SweepSettings settings;
    std::string error;
    ASSERT_TRUE(parse_standard_channel_spec("amplitude-damping", settings.channel, error));
    settings.plan = plan_of("0.5:1.5:3");
    EXPECT_FALSE(check_sweep(settings, error));
    EXPECT_NE(error.find("point 3 of the sweep"), std::string::npos) << error;
    EXPECT_NE(error.find("not 1.5"), std::string::npos) << error;
}

// ---- tarnel-cli end to end ----

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

// Each test runs tarnel-cli in a fresh folder of its own, removed afterwards.
class SweepCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-sweep-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(root_); }

    CliRun run(const std::vector<std::string>& args) {
        std::string command = "cd '" + work_.string() + "' && '" TARNEL_CLI "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >'" + (root_ / "out").string() + "' 2>'" + (root_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        CliRun result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << svg.substr(0, 100);
    EXPECT_NE(svg.find("<svg"), std::string::npos);

    // The same sweep on standard output, and as three shards joined by --plot-csv.
    const CliRun streamed = run(sweep);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, table);
    std::vector<std::string> shards;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        std::vector<std::string> args = sweep;
        const std::string name = std::string("shard-") + shard[0] + ".csv";
        for (const std::string& extra :
             {std::string("--shard"), std::string(shard), std::string("--csv"), name})
            args.push_back(extra);
        ASSERT_EQ(run(args).status, 0) << shard;
        shards.push_back(name);
    }
    std::vector<std::string> join = {"--plot-csv"};
    join.insert(join.end(), shards.rbegin(), shards.rend());
    for (const char* extra : {"--csv", "joined.csv", "--plot", "joined.png"}) join.push_back(extra);
    const CliRun joined = run(join);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(read_file(work_ / "joined.csv"), table);
    EXPECT_EQ(read_file(work_ / "joined.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The written channel file runs to the same value as the channel named on the command line.
TEST_F(SweepCli, AWrittenChannelFileRunsToTheSameValue) {
    const CliRun written = run({"--channel", "depolarising:0.3:3", "--write-channel", "dep3.txt"});
    ASSERT_EQ(written.status, 0) << written.err;
    const CliRun from_file = run({"--seed", "3", "--report", "a.txt", "dep3.txt"});
    const CliRun named =
        run({"--seed", "3", "--report", "b.txt", "--channel", "depolarising:0.3:3"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("Maximal mutual information: 0.66303"), std::string::npos)
        << named.out;
    EXPECT_EQ(from_file.out.substr(0, from_file.out.find("Report written")),
              named.out.substr(0, named.out.find("Report written")));
    EXPECT_EQ(read_file(work_ / "a.txt"), read_file(work_ / "b.txt"));
}

// Bad names, parameters, sweeps and shards: status 2, one sentence, nothing written.
TEST_F(SweepCli, RefusesBadInputWithStatusTwoAndWritesNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--channel", "depolarizing:0.1"},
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
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << "tarnel-cli" << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << "tarnel-cli" << shown << "\nstderr: " << result.err;
        EXPECT_EQ(result.out, "") << "tarnel-cli" << shown;
        EXPECT_TRUE(fs::is_empty(work_)) << "tarnel-cli" << shown << " left a file";
    }
}

TEST_F(SweepCli, ListsTheChannels) {
    const CliRun result = run({"--list-channels"});
    ASSERT_EQ(result.status, 0);
    for (const char* name :
         {"identity", "depolarising:p[:d]", "amplitude-damping:gamma",
          "generalized-amplitude-damping:gamma:n", "dephasing:p", "bit-flip:p", "erasure:e"})
        EXPECT_NE(result.out.find(name), std::string::npos) << name << " in\n" << result.out;
}
