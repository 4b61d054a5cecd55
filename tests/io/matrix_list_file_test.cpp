// Files of held states and POVM outcomes: the names accepted, a run report read back, and the
// refusals that name their line.
#include "io/matrix_list_file.h"

#include <gtest/gtest.h>

#include <string>

#include "model/mut_inf.h"
#include "io/held_file.h"

namespace {

// The text mixes a comment line, a CRLF line end, a blank line, leading spaces before a name,
// spaces around '=' and inside rows, imaginary parts with a capital I, a capitalised name, two
// escaped byte spellings and a last line with no line end; all four matrices must still be read,
// in order.
TEST(MatrixListFile, ReadsStatesUnderEveryNameWithTheChannelFilesElementSyntax) {
    const std::string text =
        "# two states\n"
        "rho1={{0.5,0},{0,0}}\r\n"
        "\n"
        "  \xA6\xD1"
        "2 = {{0.25, 0.25-0.1I},{0.25+0.1I,0.25}}\n"
        "Rho3={{0,0},{0,0}}\n"
        "\xCF\x81"
        "4={{1e-3,0},{0,2e-3}}";
    // The last argument is the size every matrix must have: here each state has to be 2 x 2, which
    // the refusals below check row by row.
    const MatrixListReadResult read = parse_matrix_list_text(text, MatrixListKind::states, 2);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.matrices.size(), 4u);
    EXPECT_EQ(read.matrices[0], (ComplexMatrix{{0.5, 0.0}, {0.0, 0.0}}));
    // "0.25-0.1I" reads as real part 0.25 and imaginary part -0.1, so the sign in front of the
    // imaginary part belongs to it; the mirrored element checks the '+' form.
    EXPECT_EQ(read.matrices[1][0][1], Complex(0.25, -0.1));
    EXPECT_EQ(read.matrices[1][1][0], Complex(0.25, 0.1));
    // The fourth state is written in exponent notation, so 2e-3 must read as a real number with a
    // zero imaginary part.
    EXPECT_EQ(read.matrices[3][1][1], Complex(2e-3, 0));
}

TEST(MatrixListFile, ReadsTheLastBlockOfARunReport) {
    // A report's states are written twice (initial, then optimised) and its outcomes twice
    // (before and after merging); the last block of each is read, other lines are skipped.
    const std::string report =
        "Number of possible Quantum States J = 2\n"
        "Number of POVM outcomes K = 3\n"
        "\n"
        "counter = 1, new_MI = 0.5\n"
        "\n\nThe Kraus Operators of the Capacitor are: \n"
        "Cap1={{1,0},{0,1}}\n"
        "\nThe initial input states are: \n"
        "\xA6\xD1"
        "1={{0.6,0},{0,0}}\n"
        "\xA6\xD1"
        "2={{0,0},{0,0.4}}\n"
        "\nAfter optimization, the input states are: \n"
        "\xA6\xD1"
        "1={{0.5,0},{0,0}}\n"
        "\xA6\xD1"
        "2={{0,0},{0,0.5}}\n"
        "\nThe initial POVM outcomes generated are: \n"
        "\xA6\xB0"
        "1={{1,0},{0,0}}\n"
        "\xA6\xB0"
        "2={{0,0},{0,0.5}}\n"
        "\xA6\xB0"
        "3={{0,0},{0,0.5}}\n"
        "\nAfter eliminating the extra POVM outcomes: \n"
        "\xA6\xB0"
        "1={{1,0},{0,0}}\n"
        "\xA6\xB0"
        "2={{0,0},{0,1}}\n";
    // Asking for states must pick the optimised block: its first state has 0.5 where the initial
    // block had 0.6, so 0.5 shows that the later block won.
    const MatrixListReadResult states = parse_matrix_list_text(report, MatrixListKind::states, 2);
    ASSERT_TRUE(states.ok) << states.error;
    ASSERT_EQ(states.matrices.size(), 2u);
    EXPECT_EQ(states.matrices[0][0][0], Complex(0.5));
    const MatrixListReadResult outcomes =
        parse_matrix_list_text(report, MatrixListKind::outcomes, 2);
    ASSERT_TRUE(outcomes.ok) << outcomes.error;
    // Two outcomes and not three, because the merged block comes last; its second outcome's corner
    // is 1 where the block before merging had 0.5.
    ASSERT_EQ(outcomes.matrices.size(), 2u);
    EXPECT_EQ(outcomes.matrices[1][1][1], Complex(1));
    // The test expects the outcomes read back to give no fault from held_outcomes_fault at size 2.
    EXPECT_EQ(held_outcomes_fault(outcomes.matrices, 2), "");
}

// One refusal case: a test-name suffix, the kind of list asked for, the input text, and the exact
// error sentence expected.
struct RefusedList {
    const char* name;
    MatrixListKind kind;
    const char* text;
    const char* error;  // the whole sentence
};

class RefusedMatrixList : public ::testing::TestWithParam<RefusedList> {};

// Each refused read must report failure and hand back no matrices, even when earlier lines parsed,
// and must give the sentence word for word; the size is 2 in every case.
TEST_P(RefusedMatrixList, NamesTheLineAndTheFault) {
    const RefusedList& c = GetParam();
    const MatrixListReadResult read = parse_matrix_list_text(c.text, c.kind, 2);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_TRUE(read.matrices.empty()) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
}

// Errors name the line where the fault was found: in state_in_outcomes the first line is accepted
// and the second refused, with its two name bytes shown as '?'. The expected number follows the
// count read so far, so rho3 after rho1 is out of order. Without '=' the whole line is quoted as
// the name. The last lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedMatrixList,
    ::testing::Values(
        RefusedList{"outcome_in_states", MatrixListKind::states, "Pi1={{1,0},{0,1}}\n",
                    "line 1: 'Pi1' is not the name of a state; expected rho1"},
        RefusedList{"state_in_outcomes", MatrixListKind::outcomes,
                    "Pi1={{1,0},{0,0}}\n\xA6\xD1"
                    "2={{0,0},{0,1}}\n",
                    "line 2: '??2' is not the name of a POVM outcome; expected Pi2"},
        RefusedList{"out_of_order", MatrixListKind::states,
                    "rho1={{1,0},{0,0}}\nrho3={{0,0},{0,0}}\n",
                    "line 2: rho3 comes where rho2 was expected"},
        RefusedList{"short_row", MatrixListKind::states, "rho1={{1,0},{0}}\n",
                    "line 1: rho1: row 2 has 1 element, expected 2"},
        RefusedList{"long_row", MatrixListKind::outcomes, "Pi1={{1,0,0},{0,1,0}}\n",
                    "line 1: Pi1: row 1 has 3 elements, expected 2"},
        RefusedList{"too_many_rows", MatrixListKind::outcomes, "Pi1={{1,0},{0,1},{0,0}}\n",
                    "line 1: Pi1: 3 rows, expected 2"},
        RefusedList{"too_few_rows", MatrixListKind::states, "rho1={{1,0}}\n",
                    "line 1: rho1: 1 row, expected 2"},
        RefusedList{"not_a_number", MatrixListKind::states, "rho1={{1,x},{0,0}}\n",
                    "line 1: rho1: row 1, column 2 is not a number"},
        RefusedList{"no_equals", MatrixListKind::states, "rho1 {{1,0},{0,0}}\n",
                    "line 1: 'rho1 {{1,0},{0,0}}' is not the name of a state; expected rho1"},
        RefusedList{"empty", MatrixListKind::outcomes, "# nothing\n\n",
                    "the file holds no POVM outcomes (lines like Pi1={{...}})"}),
    [](const ::testing::TestParamInfo<RefusedList>& info) { return info.param.name; });

TEST(MatrixListFile, RefusesMoreMatricesThanTheStoresHold) {
    std::string text;
    // Each outcome is 1 x 1, matching the size of 1 passed below, so only the number of matrices
    // can be refused.
    for (int k = 1; k <= MutInf::capacity + 1; ++k) text += "Pi" + std::to_string(k) + "={{0}}\n";
    const MatrixListReadResult read = parse_matrix_list_text(text, MatrixListKind::outcomes, 1);
    EXPECT_FALSE(read.ok);
    // The refusal names the first line past MutInf::largest_size and states that count.
    EXPECT_EQ(read.error, "line " + std::to_string(MutInf::largest_size + 1) + ": more than " +
                              std::to_string(MutInf::largest_size) + " POVM outcomes");
}

TEST(MatrixListFile, NamesAFileThatCannotBeRead) {
    const MatrixListReadResult read =
        read_matrix_list_file("/nonexistent/states.txt", MatrixListKind::states, 2);
    EXPECT_FALSE(read.ok);
    // An rfind at position 0 that returns 0 is a prefix test: the message must begin with the
    // quoted path, and the system's reason after it is left open.
    EXPECT_EQ(read.error.rfind("cannot read '/nonexistent/states.txt': ", 0), 0u) << read.error;
}

}  // namespace
