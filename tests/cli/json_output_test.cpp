/*
 * Checks that json_number writes finite doubles as JSON numbers with enough digits to match the
 * expected text, and NaN and the infinities as quoted strings, and that json_matrix writes a
 * matrix's leading block as rows of [re, im] pairs.
 */
#include "io/json_output.h"

#include <gtest/gtest.h>

#include <limits>

TEST(JsonNumber, WritesNumbersAtFullPrecisionAndNonFiniteValuesAsStrings) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0.5310044064, "0.5310044064"},  {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"}, {std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
        {inf, "\"Infinity\""},           {-inf, "\"-Infinity\""}};
    for (const Case& c : cases) {
        EXPECT_EQ(json_number(c.x).dump(), c.text) << "value " << c.x;
    }
}

TEST(JsonMatrix, WritesTheLeadingBlockAsRowsOfPairs) {
    const ComplexMatrix matrix = {{{1, 0}, {0.5, -0.25}, {9, 9}},
                                  {{0, std::numeric_limits<double>::quiet_NaN()}, {2, 0}, {9, 9}},
                                  {{9, 9}, {9, 9}, {9, 9}}};
    // With size 2, the third row and column (the 9s) are dropped, whole numbers come out as 1.0,
    // and a NaN imaginary part becomes the string "NaN".
    EXPECT_EQ(json_matrix(matrix, 2).dump(), "[[[1.0,0.0],[0.5,-0.25]],[[0.0,\"NaN\"],[2.0,0.0]]]");
}
