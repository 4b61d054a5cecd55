// What a request asks beside the default search: the sizes a held side brings where the user
// gave none, and the Holevo capacity through the same front door (prepare, search, outputs).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "io/sweep_table.h"
#include "optimiser/result_output.h"
#include "optimiser/search.h"
#include "tests/optimiser/problems.h"

namespace {

using test_problems::depolarising_kraus;
using test_problems::identity_kraus;

// A request for C uses of a channel, J = K = N, with seed 1.
SearchRequest seeded_request(const ComplexMatrix3D& kraus, int C = 1) {
    SearchRequest request = request_for(kraus, C);
    request.seed = 1;
    return request;
}

// n held matrices (I + n.sigma) / 2, weighted, for unit vectors n in the x-z plane at equal
// angles.
ComplexMatrix3D circle(int n, double weight) {
    // Each matrix has trace weight. With n = 3 and weight 1/3 the trine's states have traces
    // summing to 1. With n = 4 and weight 0.5 the angles 0, 90, 180 and 270 degrees pair opposite
    // vectors, so the four outcomes sum to the identity.
    ComplexMatrix3D matrices;
    for (int j = 0; j < n; ++j) {
        const double angle = 2 * M_PI * j / n, x = std::sin(angle), z = std::cos(angle);
        matrices.push_back(
            {{weight * (1 + z) / 2, weight * x / 2}, {weight * x / 2, weight * (1 - z) / 2}});
    }
    return matrices;
}

// One row per case: the held sides and the given flags describe the request, and J, K and warnings
// are what prepare must produce for it.
struct SizesCase {
    const char* name;
    int uses;
    bool held_states, held_outcomes;  // three trine states and/or the four-outcome square
    bool states_given, outcomes_given;
    int J, K;  // of the prepared run
    int warnings;
};

void PrintTo(const SizesCase& c, std::ostream* out) {
    *out << c.name;
}

class DefaultSizes : public ::testing::TestWithParam<SizesCase> {};

TEST_P(DefaultSizes, FollowTheHeldSideAndWarnOnlyOfACountGiven) {
    const SizesCase& c = GetParam();
    SearchRequest request = seeded_request(identity_kraus(), c.uses);
    const int N = request.channel.N;
    if (c.held_states) {
        request.held.states = circle(3, 1.0 / 3);
        // Two uses give a 4 x 4 space, so the held states are the nine Kronecker products a x b of
        // trine states. Each has trace 1/3 * 1/3 = 1/9, and the nine traces sum to 1.
        if (c.uses == 2) {  // the trine on each qubit
            ComplexMatrix3D pairs;
            for (const ComplexMatrix& a : circle(3, 1.0 / 3))
                for (const ComplexMatrix& b : circle(3, 1.0 / 3)) {
                    ComplexMatrix ab(4, 4);
                    for (int r = 0; r < 4; ++r)
                        for (int col = 0; col < 4; ++col)
                            ab[r][col] = a[r / 2][col / 2] * b[r % 2][col % 2];
                    pairs.push_back(ab);
                }
            request.held.states = pairs;
        }
    }
    if (c.held_outcomes) request.held.outcomes = circle(4, 0.5);
    // These flags are what the held side may override. A held count replaces only a count that was
    // not given, and a given count it replaces is what draws the warning.
    request.states_given = c.states_given;
    request.outcomes_given = c.outcomes_given;
    const Prepared prepared = prepare(request);
    ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
    // N is printed because the expected counts are read against it. For example, held states with
    // no counts at one use give K = N^2 = 4.
    EXPECT_EQ(prepared.search->channel.J, c.J) << "N = " << N;
    EXPECT_EQ(prepared.search->channel.K, c.K) << "N = " << N;
    // The sizes must agree on the channel description and on the built problem, so both are
    // checked.
    EXPECT_EQ(prepared.search->problem.J, c.J);
    EXPECT_EQ(prepared.search->problem.K, c.K);
    EXPECT_EQ(static_cast<int>(prepared.search->warnings.size()), c.warnings)
        << (prepared.search->warnings.empty() ? "" : prepared.search->warnings[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Request, DefaultSizes,
    ::testing::Values(
        // Held states: N^2 outcomes unless a count was given (a channel file's K is given).
        SizesCase{"held_states_no_counts", 1, true, false, false, false, 3, 4, 0},
        SizesCase{"held_states_two_uses", 2, true, false, false, false, 9, 16, 0},
        SizesCase{"held_states_K_given", 1, true, false, false, true, 3, 2, 0},
        SizesCase{"held_states_J_given", 1, true, false, true, false, 3, 4, 1},
        // A held measurement of 4 outcomes: 4 states unless a count was given.
        SizesCase{"held_povm_no_counts", 1, false, true, false, false, 4, 4, 0},
        SizesCase{"held_povm_J_given", 1, false, true, true, false, 2, 4, 0},
        SizesCase{"held_povm_K_given", 1, false, true, true, true, 2, 4, 1},
        // Both held, or nothing held: the counts are the held ones, or N.
        SizesCase{"both_held", 1, true, true, false, false, 3, 4, 0},
        SizesCase{"nothing_held", 1, false, false, false, false, 2, 2, 0}),
    [](const ::testing::TestParamInfo<SizesCase>& info) { return std::string(info.param.name); });

// full_size(n) is n squared capped at 64: 8 gives 64, while 9 would give 81 and is held to 64.
TEST(FullSize, IsNSquaredUpToSixtyFour) {
    EXPECT_EQ(full_size(1), 1);
    EXPECT_EQ(full_size(2), 4);
    EXPECT_EQ(full_size(8), 64);
    EXPECT_EQ(full_size(9), 64);
    EXPECT_EQ(full_size(64), 64);
}

// ---- the Holevo capacity ----

SearchRequest holevo_request(const ComplexMatrix3D& kraus, int C = 1) {
    SearchRequest request = seeded_request(kraus, C);
    request.question = SearchRequest::Question::holevo_capacity;
    // With no given ensemble size, prepare takes J = full_size(N), which the answer test checks.
    request.states_given = false;
    return request;
}

TEST(HolevoCapacityRequest, RefusesWhatItHasNoUseFor) {
    // Cases 0 to 2 each add one thing this question cannot use: held states, a held measurement,
    // or the classic single search (starts = 1).
    for (int side = 0; side < 3; ++side) {
        SearchRequest request = holevo_request(identity_kraus());
        if (side == 0) request.held.states = circle(3, 1.0 / 3);
        if (side == 1) request.held.outcomes = circle(4, 0.5);
        if (side == 2) request.starts = 1;
        const Prepared prepared = prepare(request);
        ASSERT_FALSE(prepared.ok()) << "case " << side;
        EXPECT_EQ(prepared.refusal->code, RefusalCode::question);
        EXPECT_EQ(prepared.refusal->sentence.back(), '.');
    }
    // The settings are checked as for every question.
    SearchRequest bad = holevo_request(identity_kraus());
    bad.settings.tolerance = -1;
    ASSERT_FALSE(prepare(bad).ok());
    // The request has no held side and the default starts, so the tolerance is its only fault and
    // must give that code rather than the question's.
    EXPECT_EQ(prepare(bad).refusal->code, RefusalCode::tolerance);
}

TEST(HolevoCapacityRequest, AnswersWithTheValueItsBoundsAndAnEnsemble) {
    // 1 - h(0.1) per use of depolarising 0.2.
    const double per_use = 1 + 0.1 * std::log2(0.1) + 0.9 * std::log2(0.9);
    for (int C : {1, 2}) {
        for (int seed : {1, 7, 19}) {
            SearchRequest request = holevo_request(depolarising_kraus(0.2), C);
            request.seed = seed;
            const Prepared prepared = prepare(request);
            ASSERT_TRUE(prepared.ok()) << prepared.refusal->sentence;
            EXPECT_EQ(prepared.search->channel.J, full_size(request.channel.N));
            const SearchResult result = search(*prepared.search);
            ASSERT_TRUE(result.has_result()) << result.message;
            EXPECT_TRUE(result.holevo_capacity_asked);
            EXPECT_NEAR(result.holevo_capacity, C * per_use, 1e-6) << "C " << C << " seed " << seed;
            EXPECT_GE(result.holevo_capacity_upper, C * per_use - 1e-9);
            EXPECT_TRUE(result.holevo_capacity_met);
            EXPECT_LE(result.holevo_capacity_upper - result.holevo_capacity, 1e-6);
            double sum = 0;
            for (double p : result.priors) sum += p;
            EXPECT_NEAR(sum, 1, 1e-12);
            EXPECT_EQ(result.J, static_cast<int>(result.states.size()));
            // This question has no measurement, so there is no POVM and no measurement bound, and
            // checked() is false.
            EXPECT_TRUE(result.povm.empty());
            EXPECT_FALSE(result.checked()) << "no measurement, no measurement bound";

            const nlohmann::json json = result_json(result);
            // The value is reported as its lower bound, under both keys with the same number.
            EXPECT_EQ(json["holevo_capacity"], json["holevo_capacity_lower"]);
            EXPECT_EQ(json["states"].size(), result.states.size());
            EXPECT_FALSE(json.contains("mutual_information"));
            std::ostringstream text;
            write_result_head(text, result);
            EXPECT_EQ(text.str().rfind("Holevo capacity: ", 0), 0u) << text.str();
        }
    }
    // The given ensemble size is searched.
    SearchRequest two = holevo_request(depolarising_kraus(0.2));
    two.states_given = true;
    two.channel.J = 2;
    // With states_given true, J = 2 is kept instead of full_size(2) = 4, and two states already
    // reach the per-use value.
    const SearchResult result = search(*prepare(two).search);
    EXPECT_EQ(result.J, 2);
    EXPECT_NEAR(result.holevo_capacity, per_use, 1e-6);
}

TEST(HolevoCapacityRequest, AStopEndsItAtTheBestEnsembleReached) {
    SearchRequest request = holevo_request(depolarising_kraus(0.2), 3);
    // A stop that is always true ends the search at once, yet the result still counts one start.
    request.stop = [] { return true; };
    const SearchResult result = search(*prepare(request).search);
    EXPECT_EQ(result.outcome, RunOutcome::stopped);
    EXPECT_EQ(result.starts, 1);
}

TEST(HolevoCapacityColumn, IsWrittenLastAndReadBack) {
    SweepRow row;
    row.parameter = 0.25;
    row.mutual_information = 0.5;
    row.seed = 3;
    row.outcome = "converged";
    row.holevo_capacity = 0.625;
    const std::string header = sweep_table_header(true);
    // 17 characters is the comma, the 15 letters of holevo_capacity and the newline, so the column
    // must be the last one.
    EXPECT_EQ(header.substr(header.size() - 17), ",holevo_capacity\n");
    EXPECT_EQ(sweep_table_header(false).find("holevo_capacity"), std::string::npos);
    std::vector<SweepRow> rows;
    std::string error;
    bool with_column = false;
    // The with_column pointer reports whether the header carried the capacity column.
    ASSERT_TRUE(parse_sweep_table(header + sweep_table_row(row, true), rows, error, &with_column))
        << error;
    EXPECT_TRUE(with_column);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].holevo_capacity, 0.625);
    // A row of ten fields under the eleven-column header is refused, naming its line.
    EXPECT_FALSE(parse_sweep_table(header + sweep_table_row(row, false), rows, error));
    EXPECT_EQ(error.rfind("line 2 is not a row of eleven fields", 0), 0u) << error;
    ASSERT_TRUE(
        parse_sweep_table(sweep_table_header() + sweep_table_row(row), rows, error, &with_column));
    EXPECT_FALSE(with_column);
    EXPECT_FALSE(rows[0].holevo_capacity.has_value());
}

}  // namespace
