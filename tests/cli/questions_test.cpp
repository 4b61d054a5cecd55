// Runs the built tarnel-cli end to end on the questions beside the default search: the Holevo
// capacity (--holevo-capacity, alone and as a sweep's column) and held sides with the sizes
// left to their defaults.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What run() collects from one child run: the mapped exit status, and the whole of stdout and
// stderr, read back from files once the child has ended.
struct CliRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// stream buffer yields no characters.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Binary entropy in bits. The endpoints return 0, which avoids 0 * log2(0), a NaN. For example,
// h(0.5) = 1 and h(0.1) ≈ 0.469.
double h(double p) {
    return p <= 0 || p >= 1 ? 0 : -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// The Holevo capacity of amplitude damping gamma: the largest, over the excited population p
// of the input's average, of h((1 - gamma) p) - h((1 + sqrt(1 - 4 gamma (1 - gamma) p^2)) / 2),
// maximised on a grid and then by golden sections.
double amplitude_damping_capacity(double gamma) {
    // The square root's argument stays in [0, 1] for gamma and p in [0, 1], since gamma (1 -
    // gamma) is at most 1/4.
    const auto chi = [gamma](double p) {
        return h((1 - gamma) * p) - h((1 + std::sqrt(1 - 4 * gamma * (1 - gamma) * p * p)) / 2);
    };
    // Starts from p = 0, where chi is h(0) - h(1) = 0. It scans p = 0.001 to 0.999 and keeps the
    // first grid point with a strictly larger chi.
    double best = 0;
    for (int i = 1; i < 1000; ++i)
        if (chi(i / 1000.0) > chi(best)) best = i / 1000.0;
    // The golden-section bracket spans one grid step on each side of the best grid point. The
    // refinement can only find the maximum inside this bracket.
    double a = best - 1e-3, b = best + 1e-3;
    // r ≈ 0.618, the inverse golden ratio. Each step keeps a fraction r of the bracket.
    const double r = (std::sqrt(5.0) - 1) / 2;
    // After 100 steps the 2e-3 bracket shrinks by r^100 ≈ 1e-21, which is far below double
    // precision near p.
    for (int i = 0; i < 100; ++i) {
        // c and d are the two interior probes. If chi(c) > chi(d), the maximum lies in [a, d], so
        // b moves to d. Otherwise it lies in [c, b], so a moves to c.
        const double c = b - r * (b - a), d = a + r * (b - a);
        (chi(c) > chi(d) ? b : a) = chi(c) > chi(d) ? d : c;
    }
    return chi((a + b) / 2);
}

// log2 d minus the entropy of the output of a pure input: depolarising p on dimension d keeps
// 1 - p + p/d on the input and gives p/d to each of the other d - 1 directions.
double depolarising_capacity(double p, int d) {
    // For p = 0.2 and d = 2: kept = 0.9 and other = 0.1, so the entropy is h(0.1) ≈ 0.469 and the
    // capacity is ≈ 0.531. The text test expects the same figure, printed as 0.53100.
    const double kept = 1 - p + p / d, other = p / d;
    double entropy = -kept * std::log2(kept);
    // When p = 0 the other directions carry nothing. Skipping them avoids 0 * log2(0).
    if (other > 0) entropy -= (d - 1) * other * std::log2(other);
    return std::log2(static_cast<double>(d)) - entropy;
}

// Each test runs the program in a fresh folder of its own, removed afterwards.
class Questions : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder. The child
    // runs in work_, while its stdout and stderr files sit beside it in root_. This lets tests
    // check that work_ stays empty.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnel-questions-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    // Removes root_ with everything in it, including the captured output files and work_.
    void TearDown() override { fs::remove_all(root_); }

    // Forks, and the child enters work_, sends stdout and stderr to files, and execs the program
    // at TARNEL_CLI. The child exits with 127 if chdir or execv fails. The parent reads the files
    // only after waitpid, so files rather than pipes keep a large output from blocking the child.
    CliRun run(const std::vector<std::string>& args) {
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work_.c_str()) != 0) _exit(127);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            // argv[0] is the program's own path. The strings in args outlive the execv call, so
            // their buffers stay valid.
            std::vector<char*> argv{const_cast<char*>(TARNEL_CLI)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARNEL_CLI, argv.data());
            // Reached only when execv fails.
            _exit(127);
        }
        CliRun result;
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1 instead of an exit code.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }
    // Adds --json and expects exit 0 without stopping the test. parse with exceptions off returns
    // a discarded value on bad text, which is not an object, so the callers' is_object checks
    // catch it.
    nlohmann::json run_json(std::vector<std::string> args) {
        args.push_back("--json");
        const CliRun done = run(args);
        EXPECT_EQ(done.status, 0) << done.err;
        return nlohmann::json::parse(done.out, nullptr, false);
    }
    // Files go into root_, never work_, so the emptiness checks on work_ still hold. The returned
    // absolute path works from the child's folder.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path root_, work_;
};

// ---- the Holevo capacity ----

struct KnownCapacity {
    const char* name;
    std::vector<std::string> channel;  // the channel's arguments
    // The expected capacity in bits, computed here in closed form or numerically.
    double bits;
};

// Seven channels, each under three seeds, make 21 runs. Each run must give the value within 1e-6
// bits, and bounds that meet.
TEST_F(Questions, TheHolevoCapacityMeetsItsKnownValueWithBoundsThatMeet) {
    // The example file holds the same channel as "depolarising:0.2", so both cases share one
    // expected value.
    const std::string file = std::string(TARNEL_EXAMPLES) + "/depolarising-0.2.txt";
    const std::vector<KnownCapacity> cases = {
        {"depolarising 0.2", {"--channel", "depolarising:0.2"}, depolarising_capacity(0.2, 2)},
        {"depolarising 0.2 from its file", {file}, depolarising_capacity(0.2, 2)},
        {"depolarising 0.2, two uses",
         {"--channel", "depolarising:0.2", "--uses", "2"},
         2 * depolarising_capacity(0.2, 2)},
        {"depolarising 0.5 on a qutrit",
         {"--channel", "depolarising:0.5:3"},
         depolarising_capacity(0.5, 3)},
        {"depolarising 0.9 on a ququart",
         {"--channel", "depolarising:0.9:4"},
         depolarising_capacity(0.9, 4)},
        {"amplitude damping 0.5",
         {"--channel", "amplitude-damping:0.5"},
         amplitude_damping_capacity(0.5)},
        {"amplitude damping 0.8",
         {"--channel", "amplitude-damping:0.8"},
         amplitude_damping_capacity(0.8)}};
    for (const KnownCapacity& c : cases) {
        for (const char* seed : {"1", "2", "3"}) {
            std::vector<std::string> args = c.channel;
            // The capacity options follow the channel's own arguments, which may include a file
            // path or --uses.
            args.insert(args.end(), {"--holevo-capacity", "--seed", seed});
            const nlohmann::json out = run_json(args);
            ASSERT_TRUE(out.is_object()) << c.name;
            const double value = out["holevo_capacity"].get<double>();
            const double lower = out["holevo_capacity_lower"].get<double>();
            const double upper = out["holevo_capacity_upper"].get<double>();
            EXPECT_NEAR(value, c.bits, 1e-6) << c.name << ", seed " << seed;
            // Exact equality: the reported value is the lower bound itself.
            EXPECT_EQ(lower, value) << c.name;
            // The upper bound is never below the true value: it is a bound.
            EXPECT_GE(upper, c.bits - 1e-9) << c.name << ", seed " << seed;
            // Together with the two checks above, this pins both bounds to within about 1e-6 of
            // the true value.
            EXPECT_LE(upper - lower, 1e-6) << c.name << ", seed " << seed;
            EXPECT_EQ(out["holevo_capacity_met"], true) << c.name << ", seed " << seed;
        }
    }
}

TEST_F(Questions, TheHolevoCapacitysJsonHoldsItsEnsembleAndNoMeasurement) {
    const nlohmann::json out =
        run_json({"--channel", "amplitude-damping:0.5", "--holevo-capacity", "--seed", "4"});
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["outcome"], "converged");
    EXPECT_EQ(out["N"], 2);
    EXPECT_EQ(out["J"], 4) << "the ensemble's default size is N^2";
    EXPECT_EQ(out["seed"], 4);
    // Keys that belong to the measurement search must not appear with --holevo-capacity.
    for (const char* absent : {"povm", "K", "mutual_information", "report", "measurement_bound"})
        EXPECT_FALSE(out.contains(absent)) << absent;
    ASSERT_EQ(out["states"].size(), 4u);
    ASSERT_EQ(out["priors"].size(), 4u);
    double sum = 0;
    // Each state is a 2x2 matrix of [re, im] pairs, so [i][i][0] takes the real part of a diagonal
    // entry.
    for (std::size_t j = 0; j < 4; ++j) {
        const nlohmann::json& state = out["states"][j];
        ASSERT_EQ(state.size(), 2u);
        // Each state's trace is its prior ([re, im] pairs).
        const double trace = state[0][0][0].get<double>() + state[1][1][0].get<double>();
        EXPECT_NEAR(trace, out["priors"][j].get<double>(), 1e-12) << "state " << j + 1;
        sum += out["priors"][j].get<double>();
    }
    // The four priors together make a probability distribution.
    EXPECT_NEAR(sum, 1, 1e-12);
    // No report is written.
    EXPECT_TRUE(fs::is_empty(work_));

    // --states sizes the ensemble with --channel.
    const nlohmann::json two = run_json(
        {"--channel", "depolarising:0.2", "--holevo-capacity", "--states", "2", "--seed", "1"});
    EXPECT_EQ(two["J"], 2);
    EXPECT_NEAR(two["holevo_capacity"].get<double>(), depolarising_capacity(0.2, 2), 1e-6);
}

TEST_F(Questions, TheHolevoCapacitysTextGivesTheValueBothBoundsAndTheEnsemble) {
    const CliRun done = run({"--channel", "depolarising:0.2", "--holevo-capacity", "--seed", "1"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    const std::string label = "Holevo capacity: ";
    // rfind(label, 0) == 0 means the output starts with the label. atof then reads the number
    // right after it.
    ASSERT_EQ(done.out.rfind(label, 0), 0u) << done.out;
    EXPECT_NEAR(std::atof(done.out.c_str() + label.size()), depolarising_capacity(0.2, 2), 1e-6);
    for (const char* says :
         {"Lower bound 0.53100", "upper bound 0.53100", "The bounds meet within 1e-6 bits",
          "Seed 1, ", "Ensemble (J = 4, N = 2)", "state 4, prior"})
        EXPECT_NE(done.out.find(says), std::string::npos) << says << " in\n" << done.out;
    EXPECT_EQ(done.out.find("POVM"), std::string::npos) << done.out;
}

struct UnusedOption {
    std::vector<std::string> option;
    const char* sentence;  // the whole of stderr after the program's name
};

// Each option is refused with exit status 2, nothing on stdout, and exactly one stderr line
// prefixed with the program's name.
TEST_F(Questions, OptionsTheHolevoCapacityHasNoUseForAreRefusedInOneSentence) {
    const std::string held = write("held.txt", "rho1={{0.5,0},{0,0.5}}\n");
    const std::vector<UnusedOption> cases = {
        {{"--fixed-states", held},
         "--holevo-capacity searches ensembles of states only, so --fixed-states has no use "
         "with it (see --help)."},
        {{"--fixed-povm", held},
         "--holevo-capacity searches ensembles of states only, so --fixed-povm has no use with "
         "it (see --help)."},
        {{"--outcomes", "3"},
         "--holevo-capacity searches ensembles of states only, so --outcomes has no use with "
         "it (see --help)."},
        {{"--starts", "1"},
         "--holevo-capacity has no classic single search, so --starts 1 has no use with it "
         "(see --help)."},
        {{"--threads", "2"},
         "--holevo-capacity runs its starts on one thread, so --threads has no use with it "
         "(see --help)."},
        {{"--report", "r.txt"},
         "--holevo-capacity writes no run report, so --report has no use with it (see "
         "--help)."},
        {{"--dg-percentage", "5"},
         "--holevo-capacity takes no plain-gradient steps, so --dg-percentage has no use with "
         "it (see --help)."}};
    for (const UnusedOption& c : cases) {
        std::vector<std::string> args = {"--channel", "depolarising:0.2", "--holevo-capacity"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const CliRun done = run(args);
        EXPECT_EQ(done.status, 2) << c.option[0];
        EXPECT_EQ(done.out, "") << c.option[0];
        EXPECT_EQ(done.err, std::string("tarnel-cli: ") + c.sentence + "\n");
    }
    // No refused run may leave a file, not even the one asking for --report r.txt.
    EXPECT_TRUE(fs::is_empty(work_));
    // Commands that run no search refuse it as they refuse every search option.
    const CliRun written =
        run({"--channel", "depolarising:0.2", "--holevo-capacity", "--write-channel", "c.txt"});
    EXPECT_EQ(written.status, 2);
    EXPECT_EQ(written.err,
              "tarnel-cli: --write-channel runs no search, so --holevo-capacity has no use with "
              "it (see --help).\n");
    // More than one ascent is the most it may make.
    const CliRun starts = run({"--channel", "depolarising:0.2", "--holevo-capacity", "--starts",
                               "2", "--seed", "1", "--json"});
    ASSERT_EQ(starts.status, 0) << starts.err;
    // --starts 2 is accepted here, but the run may report fewer starts than that.
    EXPECT_LE(nlohmann::json::parse(starts.out)["starts"].get<int>(), 2);
}

TEST_F(Questions, ASweepAsksForTheHolevoCapacityInALastColumnThatTablesJoinWith) {
    // The sweep 0.2:0.6:3 gives parameters 0.2, 0.4 and 0.6, as the loop below reads them. These
    // replace the 0 in the base channel.
    const CliRun swept = run({"--channel", "depolarising:0", "--sweep", "0.2:0.6:3",
                              "--holevo-capacity", "--seed", "1", "--csv", "with.csv"});
    ASSERT_EQ(swept.status, 0) << swept.err;
    const std::string table = read_file(work_ / "with.csv");
    std::istringstream lines(table);
    std::string header, row;
    std::getline(lines, header);
    const std::string column = ",holevo_capacity";
    ASSERT_EQ(header.substr(header.size() - column.size()), column) << header;
    for (double p : {0.2, 0.4, 0.6}) {
        ASSERT_TRUE(std::getline(lines, row)) << table;
        // Everything after the last comma, which is the holevo_capacity field.
        const std::string last = row.substr(row.rfind(',') + 1);
        EXPECT_NEAR(std::atof(last.c_str()), depolarising_capacity(p, 2), 1e-6) << row;
        // Each row has exactly as many fields as the header, so the added column does not shift
        // any other.
        EXPECT_EQ(std::count(row.begin(), row.end(), ','),
                  std::count(header.begin(), header.end(), ','))
            << row;
    }
    // As JSON lines: the same key.
    const CliRun json = run({"--channel", "depolarising:0", "--sweep", "0.2:0.2:1",
                             "--holevo-capacity", "--seed", "1", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NEAR(nlohmann::json::parse(json.out)["holevo_capacity"].get<double>(),
                depolarising_capacity(0.2, 2), 1e-6);

    // A table without the column, and one of the seven columns before the checks, are still
    // read; joined with one that has it, the rows without a value have an empty last field.
    const CliRun without = run({"--channel", "depolarising:0", "--sweep", "0.8:0.8:1", "--seed",
                                "1", "--csv", "without.csv"});
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(read_file(work_ / "without.csv").find("holevo_capacity"), std::string::npos);
    const std::string seven =
        write("seven.csv",
              "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome\n"
              "0.9,0.0,1,3,3,10,converged\n");
    // The joined output takes the widest header. The seven-column row is padded with empty fields,
    // four after outcome according to the check below.
    const CliRun joined = run({"--plot-csv", "with.csv", "without.csv", seven});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out.substr(0, header.size() + 1), header + "\n") << joined.out;
    EXPECT_NE(joined.out.find("0.8,"), std::string::npos);
    EXPECT_NE(joined.out.find(",converged,,,,\n"), std::string::npos) << joined.out;
    // When no input table has the column, the joined header omits it.
    const CliRun old = run({"--plot-csv", "without.csv", seven});
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_EQ(old.out.find("holevo_capacity"), std::string::npos) << old.out;
}

// ---- held sides with the sizes left to their defaults ----

// re+imI as a held file writes a complex number.
std::string complex_text(double re, double im) {
    // Precision 17 lets each double round-trip exactly. The sign is written out and the magnitude
    // follows, so complex_text(0.25, -0.5) gives "0.25-0.5I". A negative zero imaginary part
    // prints as "+0I".
    std::ostringstream text;
    text.precision(17);
    text << re << (im < 0 ? "-" : "+") << std::abs(im) << "I";
    return text.str();
}

// (I + n.sigma) / 2 scaled by the prior, n a unit vector, as a held file's matrix.
std::string bloch_matrix(const char* name, int index, double x, double y, double z, double p) {
    // The entries are p(1+z)/2, p(x-iy)/2, p(x+iy)/2 and p(1-z)/2. For the trine's (0, 0, 1) with
    // p = 1/3, only the top-left entry is nonzero, at 1/3.
    return std::string(name) + std::to_string(index) + "={{" + complex_text(p * (1 + z) / 2, 0) +
           "," + complex_text(p * x / 2, -p * y / 2) + "},{" + complex_text(p * x / 2, p * y / 2) +
           "," + complex_text(p * (1 - z) / 2, 0) + "}}\n";
}

struct Vector3 {
    double x, y, z;
};
// s3 is sin 120°. t makes each tetrahedron vector unit length, since 3 t^2 = 1.
const double s3 = std::sqrt(3.0) / 2, t = 1 / std::sqrt(3.0);
// Three unit vectors 120° apart in the x-z plane, so every matrix entry is real.
const std::vector<Vector3> trine = {{0, 0, 1}, {s3, 0, -0.5}, {-s3, 0, -0.5}};
const std::vector<Vector3> tetrahedron = {{t, t, t}, {t, -t, -t}, {-t, t, -t}, {-t, -t, t}};

// Matrices are numbered from 1, all with the same weight. A weight of 1/3 over the trine makes the
// traces sum to 1.
std::string held_text(const char* name, const std::vector<Vector3>& points, double weight) {
    std::string text;
    for (std::size_t i = 0; i < points.size(); ++i)
        text += bloch_matrix(name, static_cast<int>(i + 1), points[i].x, points[i].y, points[i].z,
                             weight);
    return text;
}

// The trine on each of two qubits: 9 states (a x b) / 9 of dimension 4.
std::string trine_pairs() {
    // Entry (r, c) is A[r/2][c/2] * B[r%2][c%2], the Kronecker product of the two qubit states,
    // divided by 9 for equal priors. Both trine states have y = 0, so taking .real() loses
    // nothing.
    std::ostringstream text;
    text.precision(17);
    int index = 0;
    for (const Vector3& a : trine)
        for (const Vector3& b : trine) {
            const std::complex<double> A[2][2] = {{(1 + a.z) / 2, a.x / 2},
                                                  {a.x / 2, (1 - a.z) / 2}};
            const std::complex<double> B[2][2] = {{(1 + b.z) / 2, b.x / 2},
                                                  {b.x / 2, (1 - b.z) / 2}};
            // States are numbered rho1 to rho9, with b varying fastest.
            text << "rho" << ++index << "={";
            for (int r = 0; r < 4; ++r) {
                text << (r ? ",{" : "{");
                for (int c = 0; c < 4; ++c)
                    text << (c ? "," : "") << (A[r / 2][c / 2] * B[r % 2][c % 2]).real() / 9;
                text << "}";
            }
            text << "}\n";
        }
    return text.str();
}

struct HeldDefault {
    const char* name;
    const char* option;  // --fixed-states or --fixed-povm
    std::string held;
    int uses;
    double bits;
    int states, outcomes;  // the run's J, and K before merging at most this
};

TEST_F(Questions, HeldSidesWithDefaultSizesAskTheFullQuestion) {
    const std::vector<HeldDefault> cases = {
        {"trine", "--fixed-states", held_text("rho", trine, 1.0 / 3), 1, std::log2(1.5), 3, 4},
        {"tetrahedron", "--fixed-states", held_text("rho", tetrahedron, 0.25), 1,
         std::log2(4.0 / 3), 4, 4},
        {"trine x trine", "--fixed-states", trine_pairs(), 2, 2 * std::log2(1.5), 9, 16},
        {"SIC measurement", "--fixed-povm", held_text("Pi", tetrahedron, 0.5), 1,
         std::log2(4.0 / 3), 4, 4}};
    for (const HeldDefault& c : cases) {
        // The same held.txt is overwritten for each case.
        const std::string held = write("held.txt", c.held);
        for (const char* seed : {"1", "2", "3", "4"}) {
            const std::vector<std::string> args = {
                "--channel", "identity", "--uses", std::to_string(c.uses), c.option, held,
                "--seed",    seed,       "--json"};
            const CliRun done = run(args);
            ASSERT_EQ(done.status, 0) << c.name << ": " << done.err;
            // No count was given, so none was replaced: no warning.
            EXPECT_EQ(done.err, "") << c.name;
            const nlohmann::json out = nlohmann::json::parse(done.out);
            EXPECT_NEAR(out["mutual_information"].get<double>(), c.bits, 1e-6)
                << c.name << ", seed " << seed;
            EXPECT_EQ(out["J"], c.states) << c.name;
            // Outcomes may be merged, so only an upper limit on K is checked.
            EXPECT_LE(out["K"].get<int>(), c.outcomes) << c.name;
            // The check text must not report the answer as unverified.
            EXPECT_EQ(out["check"].get<std::string>().find("not verified"), std::string::npos)
                << c.name << ": " << out["check"];
        }
    }
}

TEST_F(Questions, AChannelFilesFewOutcomesAreSearchedAsGivenAndTheOutcomeTestSaysSo) {
    const std::string states = write("trine.txt", held_text("rho", trine, 1.0 / 3));
    // Writes an identity channel file whose text differs only in its K line.
    const auto identity = [&](int K) {
        return write("identity-" + std::to_string(K) + ".txt",
                     "D = 2\nN = 2\nJ = 3\nK = " + std::to_string(K) +
                         "\nM = 1\nC = 1\nCap1={{1,0},{0,1}}\n");
    };
    for (const char* seed : {"1", "2", "3"}) {
        // With K = 2 the trine cannot reach log2 1.5. The check must say so, starting with "not
        // verified" and naming the bound of N^2 = 4 outcomes.
        const nlohmann::json two =
            run_json({identity(2), "--fixed-states", states, "--seed", seed});
        EXPECT_EQ(two["K"], 2);
        EXPECT_LT(two["mutual_information"].get<double>(), std::log2(1.5) - 0.05);
        const std::string check = two["check"];
        EXPECT_EQ(check.rfind("not verified: another outcome would add ", 0), 0u) << check;
        EXPECT_NE(check.find("; up to N^2 = 4 outcomes may be needed"), std::string::npos) << check;

        // K = 3 is enough for the trine. The full value is reached and the check reports no doubt.
        const nlohmann::json three =
            run_json({identity(3), "--fixed-states", states, "--seed", seed});
        EXPECT_NEAR(three["mutual_information"].get<double>(), std::log2(1.5), 1e-6);
        EXPECT_EQ(three["check"].get<std::string>().find("not verified"), std::string::npos)
            << three["check"];
    }
}

}  // namespace
