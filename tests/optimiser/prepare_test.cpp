// The front door of the search: a request checked once by prepare (a refusal carries its code),
// the result it answers, and the result's outputs (text, JSON, report) written from it alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "io/report.h"
#include "model/channel_check.h"
#include "optimiser/result_output.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"

namespace {

using test_problems::amplitude_damping_kraus;
using test_problems::depolarising_kraus;
using test_problems::identity_kraus;
using test_problems::scaled;

// A request for C uses of a channel, J = K = N, with seed 1.
SearchRequest seeded_request(const ComplexMatrix3D& kraus, int C = 1) {
    SearchRequest request = request_for(kraus, C);
    request.seed = 1;
    return request;
}

// The trine's states (I + n.sigma)/6, n at 0, 120 and 240 degrees in the x-z plane.
ComplexMatrix3D trine_states() {
    ComplexMatrix3D states;
    for (int j = 0; j < 3; ++j) {
        const double angle = 2 * M_PI * j / 3, x = std::sin(angle), z = std::cos(angle);
        states.push_back({{(1 + z) / 6, x / 6}, {x / 6, (1 - z) / 6}});
    }
    return states;
}

struct BadRequest {
    const char* name;
    std::function<void(SearchRequest&)> spoil;
    RefusalCode code;
    const char* says;  // part of the one sentence
};

void PrintTo(const BadRequest& c, std::ostream* out) {
    *out << c.name;
}

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// M dense qubit Kraus operators, no entry zero, made exactly trace preserving: their composite
// operators of C uses are dense too.
ComplexMatrix3D dense_qubit_kraus(int M) {
    ComplexMatrix3D kraus;
    for (int m = 0; m < M; ++m)
        kraus.push_back({{1.0 + m, Complex(0.5, m)}, {Complex(m, -1.0), 2.0 - 0.1 * m}});
    return exactly_trace_preserving(kraus, 2);
}

// The classic single search (starts = 1) of M dense qubit Kraus operators used C times.
void classic_of_dense(SearchRequest& r, int M, int C) {
    const int seed = *r.seed;
    r = request_for(dense_qubit_kraus(M), C);
    r.seed = seed;
    r.starts = 1;
}

class RefusedRequest : public ::testing::TestWithParam<BadRequest> {};

TEST_P(RefusedRequest, IsRefusedOnceWithItsCodeAndASentenceNamingIt) {
    const BadRequest& c = GetParam();
    SearchRequest request = seeded_request(identity_kraus());
    c.spoil(request);
    const Prepared prepared = prepare(request);
    ASSERT_FALSE(prepared.ok()) << c.name << " was accepted";
    ASSERT_TRUE(prepared.refusal.has_value());
    EXPECT_EQ(prepared.refusal->code, c.code) << prepared.refusal->sentence;
    EXPECT_NE(prepared.refusal->sentence.find(c.says), std::string::npos)
        << prepared.refusal->sentence;
    EXPECT_EQ(prepared.refusal->sentence.back(), '.') << prepared.refusal->sentence;

    // The old face gives the same sentence, and nothing runs.
    MutInf problem = test_problems::problem_of(request.channel.kraus, request.channel.C,
                                               request.channel.J, request.channel.K);
    RunOptions options;
    options.seed = 1;
    options.write_report = false;
    options.tolerance = request.settings.tolerance;
    problem.DG_percentage = request.settings.DG_percentage;
    options.starts = request.starts == 1 ? 2 : request.starts;  // not the classic search
    options.threads = request.threads;
    if (c.code == RefusalCode::sizes || c.code == RefusalCode::channel) return;
    const RunSummary summary = run_search(problem, options, request.held);
    EXPECT_EQ(summary.outcome, RunOutcome::invalid_channel);
    EXPECT_EQ(summary.message, prepared.refusal->sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedRequest,
    ::testing::Values(
        BadRequest{"negative_tolerance", [](SearchRequest& r) { r.settings.tolerance = -1; },
                   RefusalCode::tolerance, "The tolerance '-1' is not a number from 0 up."},
        BadRequest{"nan_tolerance", [](SearchRequest& r) { r.settings.tolerance = not_a_number; },
                   RefusalCode::tolerance, "is not a number from 0 up"},
        BadRequest{"infinite_tolerance", [](SearchRequest& r) { r.settings.tolerance = INFINITY; },
                   RefusalCode::tolerance, "is not a number from 0 up"},
        BadRequest{"percentage_101", [](SearchRequest& r) { r.settings.DG_percentage = 101; },
                   RefusalCode::plain_gradient_percentage,
                   "dg_percentage must be a whole number from 0 to 100, not 101."},
        BadRequest{"percentage_negative", [](SearchRequest& r) { r.settings.DG_percentage = -1; },
                   RefusalCode::plain_gradient_percentage, "not -1"},
        BadRequest{"starts_negative", [](SearchRequest& r) { r.starts = -1; }, RefusalCode::starts,
                   "starts must be a whole number from 0 to 1000, not -1."},
        BadRequest{"starts_1001", [](SearchRequest& r) { r.starts = 1001; }, RefusalCode::starts,
                   "not 1001"},
        BadRequest{"threads_1025", [](SearchRequest& r) { r.threads = 1025; }, RefusalCode::threads,
                   "threads must be a whole number from 0 to 1024"},
        // The first fault found is the one said: the settings before the channel.
        BadRequest{"tolerance_and_channel",
                   [](SearchRequest& r) {
                       r.settings.tolerance = -1;
                       r.channel.kraus = scaled(r.channel.kraus, 1.1);
                   },
                   RefusalCode::tolerance, "tolerance"},
        BadRequest{"no_states", [](SearchRequest& r) { r.channel.J = 0; }, RefusalCode::sizes,
                   "The size J = 0 is outside 1 to 64."},
        BadRequest{"too_many_kraus", [](SearchRequest& r) { r.channel.kraus.pop_back(); },
                   RefusalCode::sizes, "Kraus operator"},
        // A Kraus operator of no entries, as request_for makes its sizes: its shape is named,
        // not the sizes taken from it.
        BadRequest{"kraus_0_by_0",
                   [](SearchRequest& r) {
                       const int seed = *r.seed;
                       r = request_for({ComplexMatrix(0, 0)});
                       r.seed = seed;
                   },
                   RefusalCode::sizes,
                   "Kraus operator 1 is 0 x 0: a Kraus operator has at least one row and one "
                   "column."},
        BadRequest{"kraus_3_by_3_of_a_qubit",
                   [](SearchRequest& r) { r.channel.kraus[0] = ComplexMatrix(3, 3); },
                   RefusalCode::sizes, "Kraus operator 1 is 3 x 3, not D x D = 2 x 2."},
        // The classic single search keeps the M^C composite Kraus operators, N x N each: about
        // 13 GB for 6 dense ones of a qubit used 6 times, 7 GB for 10 used 5 times (M^C = 10^5
        // is what a run holds). Refused before anything is allocated.
        BadRequest{"classic_6_kraus_6_uses", [](SearchRequest& r) { classic_of_dense(r, 6, 6); },
                   RefusalCode::sizes,
                   "of memory (the classic single search keeps the 6^6 composite Kraus "
                   "operators of the channel used C times), more than the "},
        BadRequest{"classic_10_kraus_5_uses", [](SearchRequest& r) { classic_of_dense(r, 10, 5); },
                   RefusalCode::sizes, "The run would need about "},
        BadRequest{"not_trace_preserving",
                   [](SearchRequest& r) { r.channel.kraus = scaled(r.channel.kraus, 1.1); },
                   RefusalCode::channel, "not trace preserving"},
        BadRequest{"held_states_of_trace_two",
                   [](SearchRequest& r) {
                       ComplexMatrix3D states = trine_states();
                       for (ComplexMatrix& s : states)
                           for (auto& row : s)
                               for (Complex& x : row) x *= 2.0;
                       r.held.states = states;
                   },
                   RefusalCode::held_states, "sum"},
        BadRequest{"held_states_of_entries_1e308",
                   [](SearchRequest& r) {
                       r.held.states = ComplexMatrix3D{{{1e308, 1e308}, {1e308, 1e308}}};
                   },
                   RefusalCode::held_states,
                   "rho1 has entries too large to use: its eigenvalues cannot be computed."},
        BadRequest{"held_outcomes_not_complete",
                   [](SearchRequest& r) {
                       r.held.outcomes = ComplexMatrix3D{{{1.0, 0.0}, {0.0, 0.0}}};
                   },
                   RefusalCode::held_outcomes, "identity"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prepare, TheSettingsRangesAreTheEdgesOfWhatRuns) {
    for (const auto& edge : std::vector<std::function<void(SearchRequest&)>>{
             [](SearchRequest& r) { r.settings.tolerance = 0; },
             [](SearchRequest& r) { r.settings.DG_percentage = 100; },
             [](SearchRequest& r) { r.starts = most_starts; },
             [](SearchRequest& r) { r.threads = most_threads; }}) {
        SearchRequest request = seeded_request(identity_kraus());
        edge(request);
        const Prepared prepared = prepare(request);
        EXPECT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    }
}

// The memory limit is the classic search's: the default search of the same channel keeps its
// single-use superoperators and is not refused, and the old face refuses the classic search
// with the same sentence before building anything.
TEST(Prepare, TheClassicSearchsCompositeOperatorsAreBoundedOnBothFaces) {
    SearchRequest request = seeded_request(identity_kraus());
    classic_of_dense(request, 6, 6);
    const Prepared classic = prepare(request);
    ASSERT_FALSE(classic.ok());
    EXPECT_GT(estimated_run_memory(request, request.channel), 1e10);
    EXPECT_LE(run_memory_limit(), most_run_memory);

    request.starts = 0;
    const Prepared searched = prepare(request);
    EXPECT_TRUE(searched.ok()) << searched.refusal->sentence;
    EXPECT_LT(estimated_run_memory(request, request.channel), 1e9);

    MutInf problem = test_problems::problem_of(request.channel.kraus, 6, 64, 64);
    RunOptions options;
    options.seed = 1;
    options.starts = 1;
    options.write_report = false;
    const RunSummary summary = run_search(problem, options);
    EXPECT_EQ(summary.outcome, RunOutcome::invalid_channel);
    EXPECT_EQ(summary.message, classic.refusal->sentence);
}

TEST(Prepare, HeldCountsReplaceTheSizesWithAWarning) {
    SearchRequest request = seeded_request(identity_kraus());
    request.held.states = trine_states();
    const Prepared prepared = prepare(request);
    ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    EXPECT_EQ(prepared.search->channel.J, 3);
    EXPECT_EQ(prepared.search->problem.J, 3);
    ASSERT_EQ(prepared.search->warnings.size(), 1u);
    EXPECT_EQ(prepared.search->warnings[0], "The states file holds 3 states, in place of J = 2.");
}

// A held measurement of one outcome is the identity: it is run, gives 0 bits, and the warning
// says why, in place of a count that reads as a mistake.
TEST(Prepare, AHeldPovmOfOneOutcomeGivesZeroBitsAndSaysWhy) {
    SearchRequest request = seeded_request(identity_kraus());
    request.held.outcomes = ComplexMatrix3D{{{1.0, 0.0}, {0.0, 1.0}}};
    const Prepared prepared = prepare(request);
    ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    ASSERT_EQ(prepared.search->warnings.size(), 1u);
    EXPECT_EQ(prepared.search->warnings[0],
              "The POVM file holds a single outcome, the identity, which carries no information: "
              "the mutual information is 0 bits whatever the states.");
    const SearchResult result = search(*prepared.search);
    ASSERT_TRUE(result.has_result()) << result.message;
    EXPECT_EQ(result.K, 1);
    EXPECT_NEAR(result.mutual_information, 0.0, 1e-12);
}

// ---- the result and its outputs ----

TEST(Result, TheToleranceReachesTheSearchTheTextAndTheReport) {
    struct Case {
        double tolerance;
        const char* printed;   // in "within ... bits of the best"
        const char* reported;  // in the report's header
    };
    for (const Case& c : {Case{1e-6, "1e-6", "1e-06"}, Case{0.001, "0.001", "0.001"},
                          Case{2.5e-5, "2.5e-5", "2.5e-05"}}) {
        SearchRequest request = seeded_request(identity_kraus());
        request.held.states = trine_states();
        request.channel.K = 3;  // the trine's best measurement has three outcomes
        request.settings.tolerance = c.tolerance;
        const Prepared prepared = prepare(request);
        ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
        const SearchResult result = search(*prepared.search);
        ASSERT_TRUE(result.has_result()) << result.message;
        EXPECT_EQ(result.tolerance, c.tolerance);
        EXPECT_NEAR(result.mutual_information, std::log2(1.5), 10 * c.tolerance);
        std::ostringstream head;
        write_result_head(head, result);
        EXPECT_NE(head.str().find(std::string(" within ") + c.printed + " bits of the best"),
                  std::string::npos)
            << head.str();
        EXPECT_NE(search_report_text(result).find(
                      std::string("Tolerance in Mutual Information = ") + c.reported + "\n"),
                  std::string::npos)
            << c.reported;
    }
}

// A result is whole when search returns: its report can be written later, from it alone, and
// is the report the old face writes while it runs.
TEST(Result, ItsReportIsWrittenAfterwardsFromTheResultAlone) {
    for (int starts : {0, 1, 3}) {
        SearchRequest request = seeded_request(amplitude_damping_kraus(0.5));
        request.starts = starts;
        const Prepared prepared = prepare(request);
        ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
        SearchResult result = search(*prepared.search);
        ASSERT_TRUE(result.has_result()) << result.message;
        EXPECT_FALSE(result.report_written) << "no report before it is asked for";
        const std::string text = search_report_text(result);

        MutInf problem = test_problems::problem_of(amplitude_damping_kraus(0.5), 1, 2, 2);
        problem.tolerance = request.settings.tolerance;
        RunOptions options;
        options.seed = 1;
        options.starts = starts;
        options.write_report = false;
        const RunSummary summary = run_search(problem, options);
        EXPECT_EQ(summary.mutual_information, result.mutual_information) << starts << " starts";
        EXPECT_TRUE(summary.report_text == text)
            << "the reports differ with " << starts << " starts";

        const std::string path =
            test_problems::report_path("prepare_test", "later" + std::to_string(starts));
        write_search_report(result, path);
        EXPECT_TRUE(result.report_written) << result.report_error;
        EXPECT_EQ(result.report_path, path);
        EXPECT_TRUE(test_problems::read_bytes(path) == text);
    }
}

TEST(Result, AReportThatCannotBeWrittenIsSaidInTheMessage) {
    const Prepared prepared = prepare(seeded_request(identity_kraus()));
    ASSERT_TRUE(prepared.ok());
    SearchResult result = search(*prepared.search);
    const std::string path = test_problems::test_folder() + "no-such-folder/report.txt";
    write_search_report(result, path);
    EXPECT_FALSE(result.report_written);
    EXPECT_FALSE(result.report_error.empty());
    EXPECT_NE(result.message.find("; the report could not be written to " + path),
              std::string::npos)
        << result.message;
    EXPECT_EQ(result.message.back(), '.');
    const nlohmann::json json = result_json(result);
    EXPECT_EQ(json["report"], nullptr);
    EXPECT_EQ(json["report_error"], result.report_error);
}

// The JSON object holds the result's own numbers, whatever the search.
TEST(Result, JsonHoldsTheResultsFields) {
    const Prepared prepared = prepare(seeded_request(depolarising_kraus(0.2)));
    ASSERT_TRUE(prepared.ok());
    const SearchResult result = search(*prepared.search);
    ASSERT_TRUE(result.has_result()) << result.message;
    const nlohmann::json json = result_json(result);
    EXPECT_EQ(json["outcome"], "converged");
    EXPECT_EQ(json["mutual_information"].get<double>(), result.mutual_information);
    EXPECT_EQ(json["starts"], result.starts);
    EXPECT_EQ(json["K"], result.K);
    ASSERT_EQ(json["povm"].size(), static_cast<std::size_t>(result.K));
    ASSERT_EQ(json["priors"].size(), static_cast<std::size_t>(result.J));
    double total = 0;
    for (double prior : result.priors) total += prior;
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_EQ(json["measurement_bound"].get<double>(), result.measurement_bound);
    EXPECT_EQ(json["capacity_bound"].get<double>(), result.capacity_bound);
    EXPECT_FALSE(result_json(result, false).contains("states"));
    // With every state held nothing is searched that the capacity bound could bound: null, as
    // the checks are absent where none was made.
    SearchResult held = result;
    held.held_states = true;
    held.capacity_bound = std::nan("");
    EXPECT_TRUE(result_json(held)["capacity_bound"].is_null());
    SearchResult unchecked = result;
    unchecked.measurement_bound = unchecked.capacity_bound = std::nan("");
    EXPECT_FALSE(result_json(unchecked).contains("capacity_bound"));
}

}  // namespace
