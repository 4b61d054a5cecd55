// Plots through the plot helper: the curve as it travels to the helper, and what tarnel-cli says
// when the helper is missing, refuses, fails or crashes.
#include "cli/sweep_plot.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all);
}

// The same curve, double for double and byte for byte.
void expect_same_curve(const CurvePlot& read, const CurvePlot& sent) {
    EXPECT_EQ(read.x_label, sent.x_label);
    EXPECT_EQ(read.y_label, sent.y_label);
    EXPECT_EQ(read.title, sent.title);
    ASSERT_EQ(read.x.size(), sent.x.size());
    ASSERT_EQ(read.y.size(), sent.y.size());
    for (std::size_t i = 0; i < sent.x.size(); ++i) {
        EXPECT_EQ(std::memcmp(&read.x[i], &sent.x[i], sizeof(double)), 0) << "x of point " << i;
        EXPECT_EQ(std::memcmp(&read.y[i], &sent.y[i], sizeof(double)), 0) << "y of point " << i;
    }
}

// Fake helpers, each a shell script run as tarnel-cli runs the real one.
// Copies the curve into the file and says how many bytes it wrote, as the real one does.
const char* const copying_helper = "#!/bin/sh\ncat > \"$1\"\nwc -c < \"$1\"\n";
const char* const refusing_helper =
    "#!/bin/sh\ncat > /dev/null\necho \"the plot was not written to '$1': the disk is full\" "
    ">&2\nexit 1\n";
// Ends by a signal, as a crash in the drawing would.
const char* const crashing_helper = "#!/bin/sh\ncat > /dev/null\nkill -SEGV $$\n";
// Ends well without drawing anything or saying so.
const char* const silent_helper = "#!/bin/sh\ncat > /dev/null\nexit 0\n";
// Never ends by itself.
const char* const hanging_helper = "#!/bin/sh\ncat > /dev/null\nexec sleep 120\n";
// Gives up at once, without reading the curve or saying why.
const char* const quitting_helper = "#!/bin/sh\necho 'line one' >&2\necho 'line two' >&2\nexit 3\n";

class PlotHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-plot-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // A small file system a failed test left mounted.
        umount2((root_ / "small").c_str(), MNT_DETACH);
        fs::remove_all(root_);
    }

    fs::path root_;
};

}  // namespace

TEST(CurvePlotText, CarriesEveryDoubleAndLabelExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    CurvePlot curve;
    curve.x_label = "gamma";
    curve.y_label = "maximal mutual information (bits)";
    curve.title = "two\nlines, 12 bytes\n";  // a label may hold anything, line breaks too
    curve.x = {0, 1.0 / 3, -0.0, 1e-300, 5e-324, 0.1, inf, -inf};
    curve.y = {1, 0.6182291118, 2.0 / 3, 1e300, -1.5, 0.2, 0, std::nan("")};
    CurvePlot read;
    std::string error;
    ASSERT_TRUE(read_curve_plot_text(curve_plot_text(curve), read, error)) << error;
    expect_same_curve(read, curve);
    EXPECT_TRUE(std::isnan(read.y.back()));

    const CurvePlot empty;
    ASSERT_TRUE(read_curve_plot_text(curve_plot_text(empty), read, error)) << error;
    expect_same_curve(read, empty);
}

TEST(CurvePlotText, RefusesTextItDidNotWrite) {
    CurvePlot curve;
    curve.x_label = "p";
    curve.x = {0.25, 0.5};
    curve.y = {0.75, 0.5};
    const std::string good = curve_plot_text(curve);
    const std::string bad[] = {
        "",
        good.substr(0, good.size() - 1),  // the last line cut short
        good + "0x1p+0 0x1p+0\n",         // a point more than it says
        "5\np\n0\n\n0\n\n0\n",            // a label longer than its line
        "1\np\n0\n\n0\n\n2\n0x1p-2 0x1.8p-1\n0x1p-1\n",
        "1\np\n0\n\n0\n\n1\n0.5 abc\n",
        "-1\np\n0\n\n0\n\n0\n",
        "1\np\n0\n\n0\n\n99999999999999999999\n",
    };
    for (const std::string& text : bad) {
        CurvePlot read;
        std::string error;
        EXPECT_FALSE(read_curve_plot_text(text, read, error)) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// The helper gets the plot's path as its argument and the curve on its standard input.
TEST_F(PlotHelper, GetsThePathAndTheCurve) {
    const fs::path helper = root_ / "copy";
    write_file(helper, copying_helper, true);
    CurvePlot curve;
    curve.x_label = "p";
    curve.title = "depolarising, 2 uses";
    for (int i = 0; i <= 20000; ++i) {  // more than a pipe holds at once
        curve.x.push_back(i / 20000.0);
        curve.y.push_back(1 - i / 20000.0);
    }
    const fs::path plot = root_ / "curve.svg";
    std::string error;
    ASSERT_TRUE(write_curve_plot_with(helper, plot, curve, error, plot_time_limit(curve.x.size())))
        << error;
    EXPECT_EQ(read_file(plot), curve_plot_text(curve));
}

// A helper that cannot run, refuses, crashes or quits: one sentence naming the plot, no file.
TEST_F(PlotHelper, AFailingHelperGivesOneSentenceAndNoFile) {
    struct Case {
        const char* what;
        const char* script;  // nullptr: no helper at all
        bool executable;
        std::string says;
    };
    const Case cases[] = {
        {"missing", nullptr, false, "cannot run the plot helper"},
        {"not executable", copying_helper, false, "cannot run the plot helper"},
        {"refusing", refusing_helper, true, ": the disk is full"},
        {"crashing", crashing_helper, true, "ended by signal"},
        {"quitting", quitting_helper, true, "failed with exit status 3"},
        {"silent", silent_helper, true,
         "the plot helper '" + (root_ / "silent").string() + "' ended without drawing it"},
        {"hanging", hanging_helper, true, "took longer than 2 s and was stopped"},
    };
    CurvePlot curve;
    for (int i = 0; i < 20000; ++i) {  // the quitting helper leaves it unread: no SIGPIPE here
        curve.x.push_back(i);
        curve.y.push_back(0.5);
    }
    for (const Case& c : cases) {
        const fs::path helper = root_ / c.what;
        if (c.script) write_file(helper, c.script, c.executable);
        const fs::path plot = root_ / "curve.png";
        std::string error;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(write_curve_plot_with(helper, plot, curve, error, std::chrono::seconds(2)))
            << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << c.what;
        EXPECT_EQ(error.rfind("the plot was not written to '" + plot.string() + "'", 0), 0u)
            << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(plot)) << c.what;
        EXPECT_FALSE(fs::exists(plot.string() + ".partial")) << c.what;
    }
}

// tarnel-cli with a failing helper next to it: exit status 1, one line on stderr, the table
// still written; the real helper's own refusal comes back the same way.
TEST_F(PlotHelper, TarnelCliReportsAFailingHelperInOneLine) {
    const fs::path bin = root_ / "bin", work = root_ / "work";
    fs::create_directory(bin);
    fs::create_directory(work);
    fs::copy_file(TARNEL_CLI, bin / "tarnel-cli");
    const std::string table =
        "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
        "measurement_bound,holevo_chi,capacity_bound\n"
        "0,1.0000000000,4,4,4,18,converged,1.0000000000,1.0000000000,1.0000000000\n"
        "1,0.0000000000,4,4,4,1,converged,0.0000000000,0.0000000000,0.0000000000\n";
    write_file(work / "sweep.csv", table);
    const std::string helper_name = fs::path(TARNEL_PLOT).filename();

    struct Case {
        const char* what;
        const char* script;
        std::string cli;
        const char* plot;
        const char* says;
    };
    const Case cases[] = {
        {"crashing helper", crashing_helper, (bin / "tarnel-cli").string(), "curve.svg",
         "ended by signal"},
        {"refusing helper", refusing_helper, (bin / "tarnel-cli").string(), "curve.svg",
         "': the disk is full."},
        {"silent helper", silent_helper, (bin / "tarnel-cli").string(), "curve.svg",
         "' ended without drawing it."},
        {"no folder", nullptr, TARNEL_CLI, "missing/curve.svg", "No such file or directory."},
    };
    for (const Case& c : cases) {
        if (c.script) write_file(bin / helper_name, c.script, true);
        const std::string command = "cd '" + work.string() + "' && '" + c.cli +
                                    "' --plot-csv sweep.csv --csv table.csv --plot " + c.plot +
                                    " >'" + (root_ / "out").string() + "' 2>'" +
                                    (root_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        const std::string err = read_file(root_ / "err");
        EXPECT_EQ(
            err.rfind(std::string("tarnel-cli: the plot was not written to '") + c.plot + "': ", 0),
            0u)
            << c.what << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_EQ(read_file(work / "table.csv"), table) << c.what;
        EXPECT_FALSE(fs::exists(work / c.plot)) << c.what;
        EXPECT_FALSE(fs::exists(work / (std::string(c.plot) + ".partial"))) << c.what;
    }
}

// With the real helper: a plot is whole or not there and named, on a full disk, through a
// symbolic link (followed, as for the table), and with several programs drawing one path.
TEST_F(PlotHelper, APlotIsWholeOrNamedAsNotWritten) {
    const std::string table =
        "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome\n"
        "0,1.0000000000,4,4,4,18,converged\n"
        "1,0.0000000000,4,4,4,1,converged\n";
    write_file(root_ / "sweep.csv", table);
    const auto draw = [&](const fs::path& plot, const std::string& tag = "") {
        const std::string command = "'" TARNEL_CLI "' --plot-csv '" +
                                    (root_ / "sweep.csv").string() + "' --plot '" + plot.string() +
                                    "' >/dev/null 2>'" + (root_ / ("err" + tag)).string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto whole_svg = [](const std::string& svg) {
        return svg.rfind("<?xml", 0) == 0 && svg.size() > 20 &&
               svg.find("</svg>") != std::string::npos;
    };

    // A symbolic link is followed: the link stays, its target holds the plot.
    fs::create_directory(root_ / "plots");
    fs::create_symlink("target.svg", root_ / "plots" / "link.svg");
    ASSERT_EQ(draw(root_ / "plots" / "link.svg"), 0) << read_file(root_ / "err");
    EXPECT_TRUE(fs::is_symlink(root_ / "plots" / "link.svg"));
    EXPECT_TRUE(whole_svg(read_file(root_ / "plots" / "target.svg")));

    // Four programs at once, three times over, each drawing the same path: each succeeds and
    // the plot left is whole, with no temporary beside it.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> drawers;
        std::vector<int> statuses(4, -1);
        for (int i = 0; i < 4; ++i)
            drawers.emplace_back(
                [&, i] { statuses[i] = draw(root_ / "plots" / "shared.svg", std::to_string(i)); });
        for (std::thread& drawer : drawers) drawer.join();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(statuses[i], 0) << read_file(root_ / ("err" + std::to_string(i)));
        EXPECT_TRUE(whole_svg(read_file(root_ / "plots" / "shared.svg")));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "plots"), fs::directory_iterator()), 3)
        << "a temporary file was left";

    // A full disk: a small file system of its own, which only root can make.
    const fs::path small = root_ / "small";
    fs::create_directory(small);
    if (geteuid() != 0 ||
        std::system(
            ("mount -t tmpfs -o size=16k tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no small file system to fill (mounting one needs root)";
    struct Case {
        const char* what;
        std::size_t filled;  // bytes written to the small file system first
    };
    const Case cases[] = {
        {"room for half the plot", 0},  // 16 KB; the plot takes about 27 KB
        {"no room at all", 16 << 10},
    };
    for (const Case& c : cases) {
        if (c.filled > 0) write_file(small / "filler", std::string(c.filled, 'x'));
        const fs::path plot = small / "plot.svg";
        EXPECT_EQ(draw(plot), 1) << c.what;
        EXPECT_EQ(read_file(root_ / "err"), "tarnel-cli: the plot was not written to '" +
                                                plot.string() + "': No space left on device.\n")
            << c.what;
        EXPECT_FALSE(fs::exists(plot)) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()),
                  c.filled > 0 ? 1 : 0)
            << c.what << ": a temporary file was left";
    }
    EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
}
