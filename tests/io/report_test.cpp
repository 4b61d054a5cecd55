/*
 * Tests the run report: the writer of single matrix lines, the whole layout that
 * calcMutualInformation writes, and how the report file is replaced. Expected lines are built with
 * write_matrix_line itself and compared one by one with the file read back. The states before
 * optimisation are rebuilt by replaying the seeded generator on a copy of the problem. Several
 * tests start with an old report, check that it survives unchanged until a complete new one takes
 * its place, and check that no temporary files are left next to it. A report that cannot be
 * written must not lose the computed result.
 */
#include "io/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "tests/optimiser/problems.h"

using test_problems::depolarising_kraus;
using test_problems::file_exists;
using test_problems::identity_kraus;
using test_problems::problem_of;
using test_problems::temporaries_of;

namespace {

using test_problems::read_bytes;
using test_problems::write_bytes;

// The state and outcome name prefixes used in report lines, kept as raw bytes.
const std::string rho_name = "\xA6\xD1";
const std::string Pi_name = "\xA6\xB0";

std::string report_path(const std::string& name) {
    return test_problems::report_path("report_test", name);
}

// The lines of a text, each without its "\n"; the text must end with "\n".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop splits at each '\n', and start ends just past the last one. A text whose last line
    // has no line end leaves start short of size, so the check fails and that unterminated tail is
    // not returned.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the report ends with a line end";
    return lines;
}

std::string matrix_line(const std::string& name, int number, const ComplexMatrix& m, int size) {
    std::ostringstream out;
    // The written line ends with "\n", which is kept here.
    write_matrix_line(out, name, number, m, size);
    return out.str();
}

// Default stream formatting with six significant digits; the layout test expects the report's
// new_MI values in exactly this form.
std::string general(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

struct LineCase {
    const char* what;
    std::string name;
    int number;
    ComplexMatrix matrix;
    int size;
    std::string expected;
};

}  // namespace

TEST(WriteMatrixLine, ElementsInGeneralNotationWithSignedImaginaryParts) {
    const Complex i(0, 1);
    // A 3 x 3 matrix written with size 1: only the top-left 7 may appear, so the 9s beside it must
    // stay out of the line.
    ComplexMatrix large = MutInf::Init2DMatrix(3, 3);
    large[0][0] = 7;
    large[0][1] = large[1][0] = 9;  // outside the 1 x 1 block written
    // Zeros print as 0, and a purely imaginary element prints as 0+1I with its zero real part
    // kept. 1/3 prints as 0.333333, and an imaginary part of -0.0 is left out, so 1e-06 stands
    // alone.
    const LineCase cases[] = {
        {"state", rho_name, 1, {{0.5, 0.0}, {0.0, 0.5}}, 2, rho_name + "1={{0.5,0},{0,0.5}}\n"},
        {"Kraus operator", "Cap", 1, {{1.0, 0.0}, {0.0, i}}, 2, "Cap1={{1,0},{0,0+1I}}\n"},
        {"signs and formatting",
         Pi_name,
         3,
         {{0.5 + 0.25 * i, 0.5 - 0.25 * i}, {1.0 / 3, Complex(1e-6, -0.0)}},
         2,
         Pi_name + "3={{0.5+0.25I,0.5-0.25I},{0.333333,1e-06}}\n"},
        {"leading block only", "Cap", 12, large, 1, "Cap12={{7}}\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(matrix_line(c.name, c.number, c.matrix, c.size), c.expected) << c.what;
}

TEST(RunReport, WholeReportHasTheDocumentedLayout) {
    // The headers below expect one channel, J = 2 and K = 3 from these arguments, and four Kraus
    // operators from the depolarising channel.
    MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 3);
    p.tolerance = 1e-6;  // the panel's default text 0.000001
    p.output_file = report_path("layout");
    std::vector<double> trial_values;
    RunOptions options;
    options.seed = 42;
    // Each value the observer receives is expected as one "counter = n" line, in the order
    // received.
    options.observer = [&](int, int, double value) {
        trial_values.push_back(value);
        return true;
    };
    // The states before the run, as the first attempt will draw them.
    MutInf replay = p;
    // The same seed must be set, and A and S drawn before rho with these sizes, for replay.rho to
    // equal the initial states the report lists.
    replay.generator.seed(42);
    ComplexMatrix A = MutInf::Init2DMatrix(3, 2), S = MutInf::Init2DMatrix(2, 2);
    replay.gen_A_dagger(A, S);
    replay.gen_rho(replay.rho);

    const RunSummary s = p.calcMutualInformation(options);
    ASSERT_TRUE(s.report_written) << s.message;
    ASSERT_TRUE(s.report_error.empty()) << s.report_error;
    // A successful write leaves no temporary file beside the report.
    EXPECT_TRUE(temporaries_of(p.output_file).empty());
    const std::vector<std::string> lines = lines_of(read_bytes(p.output_file));

    // Each expected line, whole or (for the outcomes before merging, which the merge
    // overwrites) its beginning.
    struct Line {
        std::string text;
        bool whole = true;
    };
    std::vector<Line> expected;
    auto add = [&](const std::string& text) { expected.push_back({text}); };
    auto add_matrix = [&](const std::string& name, int number, const ComplexMatrix& m) {
        // matrix_line's trailing "\n" is dropped because lines_of returns lines without it.
        std::string line = matrix_line(name, number, m, 2);
        line.pop_back();
        add(line);
    };
    // The header block ends with an empty line. 1e-06 is the tolerance in default stream form, and
    // the trailing space after 0/100 is part of the expected text.
    for (const char* header :
         {"Number of possible Quantum States J = 2", "Number of POVM outcomes K = 3",
          "Dimension of statistical operators N = 2", "Number of Kraus Operators Cap_m = 4",
          "Number of Channels Num_channels = 1", "Dimension of K_m = 2",
          "Percentage chance to calculate with direct gradient = 0/100 ",
          "Tolerance in Mutual Information = 1e-06", "Starting seed for number generator = 42", ""})
        add(header);
    for (std::size_t t = 0; t < trial_values.size(); ++t)
        add("counter = " + std::to_string(t + 1) + ", new_MI = " + general(trial_values[t]));
    // Two empty lines separate the trial values from the Kraus heading.
    for (const char* heading : {"", "", "The Kraus Operators of the Capacitor are: "}) add(heading);
    // Four operators, as the Cap_m = 4 header says, all taken from channel 0.
    for (int m = 0; m < 4; ++m) add_matrix("Cap", m + 1, p.Cap[0][m]);
    add("");
    add("The initial input states are: ");
    for (int j = 0; j < 2; ++j) add_matrix(rho_name, j + 1, replay.rho[j]);
    add("");
    add("After optimization, the input states are: ");
    for (int j = 0; j < 2; ++j) add_matrix(rho_name, j + 1, p.rho[j]);
    add("");
    add("The initial POVM outcomes generated are: ");
    // One prefix line for each of the three outcomes before merging; p.K below is the count left
    // after merging.
    for (int k = 0; k < 3; ++k)
        expected.push_back({Pi_name + std::to_string(k + 1) + "={{", false});
    add("");
    add("After eliminating the extra POVM outcomes: ");
    // The merged outcomes are written with p.K lines, so the expected line count follows whatever
    // the merge left.
    for (int k = 0; k < p.K; ++k) add_matrix(Pi_name, k + 1, p.POVM[k]);

    // Stopping on a count mismatch keeps the loop from indexing past either vector.
    ASSERT_EQ(lines.size(), expected.size()) << "number of lines";
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (expected[n].whole)
            EXPECT_EQ(lines[n], expected[n].text) << "line " << n + 1;
        else
            EXPECT_EQ(lines[n].rfind(expected[n].text, 0), 0u)
                << "line " << n + 1 << ": " << lines[n];
    }
}

TEST(RunReport, OnlyTheFirstChannelsKrausOperatorsAreWritten) {
    MutInf p = problem_of(identity_kraus(), 2, 4, 4);
    // If channel 1's operators slipped into the report, this changed element would show up.
    p.Cap[1][0][0][0] = 0.5;  // a second channel that the computation does not use
    p.tolerance = 1e-6;
    p.output_file = report_path("two_channels");
    RunOptions options;
    options.seed = 42;
    ASSERT_TRUE(p.calcMutualInformation(options).report_written);
    const std::string text = read_bytes(p.output_file);
    EXPECT_NE(text.find("Number of Channels Num_channels = 2\n"), std::string::npos);
    // The heading is followed by exactly one identity operator and then a blank line, so nothing
    // from channel 1 comes between them.
    EXPECT_NE(text.find("are: \nCap1={{1,0},{0,1}}\n\n"), std::string::npos) << text;
}

TEST(RunReport, SameSeedGivesAByteIdenticalReport) {
    std::string reports[2];
    for (int run = 0; run < 2; ++run) {
        MutInf p = problem_of(depolarising_kraus(0.2), 1, 2, 2);
        p.tolerance = 1e-6;
        p.output_file = report_path("same_seed_" + std::to_string(run));
        RunOptions options;
        options.seed = 2024;
        p.calcMutualInformation(options);
        reports[run] = read_bytes(p.output_file);
    }
    // An empty first report would make the equality below hold trivially.
    EXPECT_FALSE(reports[0].empty());
    EXPECT_EQ(reports[0], reports[1]);
}

TEST(RunReport, ReplacesTheOldReportOnlyWhenComplete) {
    MutInf p = problem_of(identity_kraus(), 1, 2, 2);
    p.tolerance = 1e-6;
    p.output_file = report_path("replace");
    write_bytes(p.output_file, "old report\n");
    RunOptions options;
    options.seed = 42;
    int checked = 0;
    options.observer = [&](int, int, double) {
        // While the run goes on, the old report is whole.
        EXPECT_EQ(read_bytes(p.output_file), "old report\n");
        ++checked;
        return true;
    };
    const RunSummary s = p.calcMutualInformation(options);
    // A positive count proves the check inside the observer actually ran.
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(s.report_written);
    // The new report must start with its first header line, so the old text was replaced and not
    // appended to.
    EXPECT_EQ(read_bytes(p.output_file).rfind("Number of possible Quantum States J = 2\n", 0), 0u);
    EXPECT_TRUE(temporaries_of(p.output_file).empty());
}

TEST(RunReport, NoValidPointLeavesTheOldReportAlone) {
    // Runs (trace preserving to 9e-4), but every point's value is negative.
    MutInf p =
        problem_of(test_problems::scaled(test_problems::replacement_kraus(), 1.0009), 1, 2, 2);
    p.output_file = report_path("no_valid_point");
    write_bytes(p.output_file, "old report\n");
    RunOptions options;
    options.seed = 1;
    const RunSummary s = p.calcMutualInformation(options);
    // With no valid point, nothing is written: the old report is kept byte for byte and no
    // temporary is left.
    EXPECT_EQ(s.outcome, RunOutcome::no_valid_point);
    EXPECT_FALSE(s.report_written);
    EXPECT_EQ(read_bytes(p.output_file), "old report\n");
    EXPECT_TRUE(temporaries_of(p.output_file).empty());
}

TEST(RunReport, UnwritableReportStillGivesTheResult) {
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    // A folder that does not exist; a path that is a folder (which is not replaced).
    const std::string folder = test_problems::test_folder() + "report_test_folder";
    // The result of mkdir is not checked; if the folder already exists, it still serves as a path
    // that is a folder.
    mkdir(folder.c_str(), 0700);
    // report_error must be exactly the system text for the errno of the failed write, and the
    // message must quote the path followed by that text.
    const Case cases[] = {
        {"missing folder", test_problems::test_folder() + "no-such-folder/report.txt",
         std::strerror(ENOENT)},
        {"path is a folder", folder, std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        MutInf p = problem_of(identity_kraus(), 1, 2, 2);
        p.tolerance = 1e-6;
        p.output_file = c.path;
        RunOptions options;
        options.seed = 42;
        const RunSummary s = p.calcMutualInformation(options);
        EXPECT_EQ(s.outcome, RunOutcome::converged) << c.what;
        // The identity channel on two states still converges to 1 bit even though its report could
        // not be written.
        EXPECT_NEAR(s.mutual_information, 1.0, 1e-5) << c.what;
        EXPECT_FALSE(s.report_written) << c.what;
        EXPECT_EQ(s.report_error, c.reason) << c.what;
        EXPECT_NE(s.message.find("the report could not be written to " + c.path + ": " + c.reason),
                  std::string::npos)
            << c.what << ": " << s.message;
        EXPECT_TRUE(temporaries_of(c.path).empty()) << c.what;
    }
    rmdir(folder.c_str());
}
