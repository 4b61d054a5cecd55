// The classic single search (run_search with one start, that is calcMutualInformation) to the
// last bit: for each channel file and seed, the exact value, the iterations, the attempts and a
// hash of the report's bytes, recorded from the search as it was before its files were moved.
// Any change to the arithmetic, the draws or the report shows here. A failure prints the row the
// search gives now, in the table's own form.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "io/channel_file.h"
#include "model/mut_inf.h"
#include "optimiser/run_settings.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"

namespace {

// 64-bit FNV-1a of the bytes of text.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct GoldenRun {
    const char* folder;  // "examples" or "data" (tests/data)
    const char* file;
    int seed;
    int DG_percentage;
    double bits;  // exact, as a hex float
    int iterations;
    int attempts;
    std::uint64_t report_hash;  // fnv1a of the report text
    bool heavy;                 // left out under the sanitizers (about fifty times slower)
};

// The front ends' default tolerance (relative gain 1e-6); the direct-gradient chance as given.
// Values below the known answer (identity2-two-uses seed 3 at log2 3, depolarising two uses
// seed 3) are local maxima of the classic search: they are recorded as they are.
// identity2.txt seed 58 fails its first attempt and is the one row that restarts. Every row
// gives the same bits in the unoptimised, sanitized build; only the light ones run there.
// The reports of identity2-two-uses seed 3, amplitude-damping-0.5-two-uses seed 3 and
// complex-qutrit seeds 1 and 2 were recorded again when outcomes came to be merged only where
// the merge loses nothing: they had merged outcomes whose tables were parallel to within
// 1 - cos^2 < 0.001 and lost 9e-10, 4e-5, 3e-12 and 3e-10 bits. Values, iterations and
// attempts are as recorded first.
const GoldenRun golden_runs[] = {
    {"examples", "identity2.txt", 1, 0, 0x1.ffffff2a5fd76p-1, 21, 1, 0x8329dc29b73064f2ull, false},
    {"examples", "identity2.txt", 2, 0, 0x1.fffffb8e78c2dp-1, 21, 1, 0x970b06304ce0d6bdull, false},
    {"examples", "identity2.txt", 3, 0, 0x1.fffff32abaa46p-1, 21, 1, 0xa4c5a722acc762a0ull, false},
    {"examples", "identity2.txt", 58, 0, 0x1.ffff9d04136f6p-1, 21, 2, 0x014ede4864cde97aull, false},
    {"examples", "depolarising-0.2.txt", 1, 0, 0x1.0fdfcf3f21c0bp-1, 21, 1, 0x6e384355557f17aeull,
     false},
    {"examples", "depolarising-0.2.txt", 2, 0, 0x1.0fdfcf3f21c1bp-1, 21, 1, 0x6ccb021a7eae0ee7ull,
     false},
    {"examples", "depolarising-0.2.txt", 3, 0, 0x1.0fdfcf3f21c12p-1, 21, 1, 0x8dc88017e2b27c53ull,
     false},
    {"examples", "depolarising-0.2.txt", 1, 40, 0x1.0fdfcf3f21bffp-1, 21, 1, 0xc5e0f216077cc865ull,
     false},
    {"examples", "amplitude-damping-0.5.txt", 1, 0, 0x1.49a71cd14629cp-2, 33, 1,
     0x8335cc2091b749b5ull, false},
    {"examples", "amplitude-damping-0.5.txt", 2, 0, 0x1.49a85a48a75e6p-2, 41, 1,
     0x2a0849e69e620fb2ull, false},
    {"examples", "amplitude-damping-0.5.txt", 3, 0, 0x1.49cf30b1d021fp-2, 58, 1,
     0x272d9711528da5dbull, false},
    {"examples", "amplitude-damping-0.5.txt", 2, 40, 0x1.49a85a391cf7ep-2, 41, 1,
     0xbb567b44ae8d6028ull, false},
    {"examples", "identity2-two-uses.txt", 1, 0, 0x1.ffff5dc1e958ep+0, 24, 1, 0x4019f462442975e3ull,
     false},
    {"examples", "identity2-two-uses.txt", 2, 0, 0x1.ffff576f9ec28p+0, 42, 1, 0xaeb29c3ad36ca2e2ull,
     true},
    {"examples", "identity2-two-uses.txt", 3, 0, 0x1.95bfa70471f07p+0, 32, 1, 0xd49123281fff6beeull,
     true},
    {"examples", "depolarising-0.2-two-uses.txt", 1, 0, 0x1.0fdfcf2eebfbcp+0, 21, 1,
     0x3f01344e8817500dull, true},
    {"examples", "depolarising-0.2-two-uses.txt", 2, 0, 0x1.0fdfcd1268878p+0, 21, 1,
     0x82800cd0fb2a3525ull, true},
    {"examples", "depolarising-0.2-two-uses.txt", 3, 0, 0x1.caed89810b529p-1, 30, 1,
     0x3453cef2949c3959ull, true},
    {"examples", "depolarising-0.2-two-uses.txt", 1, 40, 0x1.0fdfcf2e9923dp+0, 21, 1,
     0xb23d7ee0f449d0baull, true},
    {"examples", "amplitude-damping-0.5-two-uses.txt", 1, 0, 0x1.49a777c5864ccp-1, 45, 1,
     0x9bdbb34c6df5b9fdull, true},
    {"examples", "amplitude-damping-0.5-two-uses.txt", 2, 0, 0x1.98b331e1d2de5p-1, 261, 1,
     0x502764fe56957196ull, true},
    {"examples", "amplitude-damping-0.5-two-uses.txt", 3, 0, 0x1.3d4688802f764p-1, 351, 1,
     0x2e00e1d4beb3e1b7ull, true},
    {"data", "qutrit-amplitude-damping-0.5.txt", 1, 0, 0x1.fffe5be93d1d6p-2, 89, 1,
     0x36af6563962c8261ull, true},
    {"data", "qutrit-amplitude-damping-0.5.txt", 2, 0, 0x1.2b7fbf93441a7p-1, 37, 1,
     0x122879fa4f3a02c4ull, false},
    {"data", "complex-qutrit.txt", 1, 0, 0x1.48d81c39f27a7p-1, 44, 1, 0x07052328db08ccabull, false},
    {"data", "complex-qutrit.txt", 2, 0, 0x1.ffffbea1b2e45p-1, 126, 1, 0x8180448e0cdbc6d3ull, true},
};

std::string path_of(const GoldenRun& run) {
    const std::string folder =
        std::string(run.folder) == "examples" ? TARNEL_EXAMPLES : TARNEL_TEST_DATA;
    return folder + "/" + run.file;
}

// The row of the table that describes summary, for pasting when the search changed on purpose.
std::string row_of(const GoldenRun& run, const RunSummary& summary) {
    char row[256];
    std::snprintf(row, sizeof row, "{\"%s\", \"%s\", %d, %d, %a, %d, %d, 0x%016" PRIx64 "ull},",
                  run.folder, run.file, run.seed, run.DG_percentage, summary.mutual_information,
                  summary.iterations, summary.attempts, fnv1a(summary.report_text));
    return row;
}

}  // namespace

// A change here is a change of the classic search's results: record new rows only when that
// change is meant.
TEST(ClassicSearchGolden, EveryBitOfValueCountsAndReportIsAsRecorded) {
    for (const GoldenRun& run : golden_runs) {
#ifdef TARNEL_SANITIZED
        if (run.heavy) continue;
#endif
        SCOPED_TRACE(std::string(run.file) + " seed " + std::to_string(run.seed));
        const ChannelReadResult read = read_channel_file(path_of(run));
        ASSERT_TRUE(read.ok) << read.error;
        const ChannelFile& c = read.channel;
        MutInf problem(c.D, c.N, c.J, c.K, c.M, c.C);
        apply_channel_file(problem, c);
        problem.tolerance = RunSettings{}.tolerance;
        problem.DG_percentage = run.DG_percentage;
        problem.output_file = test_problems::report_path("classic_golden_test", "never-written");

        RunOptions options;
        options.seed = run.seed;
        options.starts = 1;
        options.write_report = false;
        const RunSummary summary = run_search(problem, options);

        ASSERT_EQ(summary.outcome, RunOutcome::converged);
        const bool same =
            summary.mutual_information == run.bits && summary.iterations == run.iterations &&
            summary.attempts == run.attempts && fnv1a(summary.report_text) == run.report_hash;
        EXPECT_TRUE(same) << "now: " << row_of(run, summary);
        EXPECT_EQ(problem.MI, summary.mutual_information);
        EXPECT_FALSE(test_problems::file_exists(problem.output_file));
    }
}
