#include "io/channel_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "io/report.h"
#include "model/mut_inf.h"

namespace {

// Equal numbers, or both NaN (a text that is not a number reads as NaN).
bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

const double not_a_number = std::nan("");

// A size header D, N, J, K, M, C followed by the given lines.
std::string channel_text(int D, int N, int J, int K, int M, int C,
                         const std::vector<std::string>& kraus_lines, const char* eol = "\n") {
    std::string text;
    const char* names[] = {"D", "N", "J", "K", "M", "C"};
    const int sizes[] = {D, N, J, K, M, C};
    for (int i = 0; i < 6; ++i)
        text += std::string(names[i]) + " = " + std::to_string(sizes[i]) + eol;
    for (const std::string& line : kraus_lines) text += line + eol;
    return text;
}

}  // namespace

// ---- convertString ----

struct NumberCase {
    const char* text;
    double value;  // NaN when the text is not exactly one number
};

class ConvertString : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ConvertString, ReadsTheWholeTextAsOneNumberOrGivesNaN) {
    const NumberCase& c = GetParam();
    const double got = convertString(c.text);
    EXPECT_TRUE(same_number(got, c.value))
        << "text '" << c.text << "': expected " << c.value << ", got " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertString,
    ::testing::Values(NumberCase{"0.25", 0.25}, NumberCase{"-1e-3", -0.001}, NumberCase{" 2", 2.0},
                      NumberCase{"\t2", 2.0}, NumberCase{"0.500000", 0.5}, NumberCase{"+3", 3.0},
                      NumberCase{".5", 0.5}, NumberCase{"5.", 5.0}, NumberCase{"2E2", 200.0},
                      NumberCase{"2 ", not_a_number}, NumberCase{"", not_a_number},
                      NumberCase{"word", not_a_number}, NumberCase{"1,5", not_a_number},
                      NumberCase{"1e999", not_a_number}, NumberCase{"-1e999", not_a_number},
                      NumberCase{".", not_a_number}, NumberCase{"-", not_a_number},
                      NumberCase{"1e", not_a_number}, NumberCase{"1e+", not_a_number},
                      NumberCase{"0x10", not_a_number}, NumberCase{"- 1", not_a_number},
                      NumberCase{"1 2", not_a_number}));

// ---- one element of a Kraus-operator line ----

struct ElementCase {
    const char* text;
    double real;
    double imaginary;
};

class ParseElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ParseElement, ReadsTheRealAndImaginaryParts) {
    const ElementCase& c = GetParam();
    const Complex got = parse_element(c.text);
    EXPECT_TRUE(same_number(got.real(), c.real) && same_number(got.imag(), c.imaginary))
        << "text '" << c.text << "': expected " << c.real << " + " << c.imaginary << "i, got "
        << got.real() << " + " << got.imag() << "i";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseElement,
    ::testing::Values(ElementCase{"0.5", 0.5, 0}, ElementCase{"0.5+0.5I", 0.5, 0.5},
                      ElementCase{"0.5-0.5I", 0.5, -0.5}, ElementCase{"-1-2I", -1, -2},
                      ElementCase{"2I", 0, 2}, ElementCase{"-2I", 0, -2},
                      ElementCase{"1e-3+2I", 0.001, 2}, ElementCase{"", not_a_number, 0},
                      ElementCase{"  0.25  ", 0.25, 0}, ElementCase{"abc", not_a_number, 0},
                      ElementCase{"0-0.2236067977I", 0, -0.2236067977}, ElementCase{"0+1I", 0, 1},
                      ElementCase{"2Ijunk", 0, 2},  // text after the I is ignored
                      ElementCase{"I", 0, not_a_number}, ElementCase{"x+2I", not_a_number, 2},
                      // An exponent's sign does not split the element.
                      ElementCase{"1+2e-3I", 1, 0.002}, ElementCase{"1e-3+2e-2I", 0.001, 0.02},
                      ElementCase{"1E+2-3E-1I", 100, -0.3}, ElementCase{"-2e-3I", 0, -0.002},
                      // Blanks between a sign and its number.
                      ElementCase{"0.5 + 0.5I", 0.5, 0.5}, ElementCase{"0.5 - 0.5I", 0.5, -0.5},
                      ElementCase{"0.5 +\t0.5I", 0.5, 0.5}, ElementCase{"- 0.5", -0.5, 0}));

// ---- size lines ----

TEST(ParseSizeLine, ReadsTheTrimmedTextAfterTheFirstEquals) {
    struct Case {
        const char* line;
        bool ok;
        int size;
    };
    const Case cases[] = {{"D = 2", true, 2},    {"2", true, 2},        {"  7\t", true, 7},
                          {"=3", true, 3},       {"x = +4", true, 4},   {"a=b=5", false, 0},
                          {"N = 2.0", false, 0}, {"J = abc", false, 0}, {"K =", false, 0},
                          {"M = 1 2", false, 0}, {"C = -3", true, -3},  {"label: 9 = 6", true, 6},
                          {"D = 2\r", true, 2}};
    for (const Case& c : cases) {
        int size = -100;
        const bool ok = parse_size_line(c.line, size);
        EXPECT_EQ(ok, c.ok) << "line '" << c.line << "'";
        if (c.ok) {
            EXPECT_EQ(size, c.size) << "line '" << c.line << "'";
        }
    }
}

// ---- Kraus-operator lines ----

TEST(ParseKrausLine, IsLenientAboutThePunctuationBetweenRows) {
    struct Case {
        const char* line;
        std::vector<std::vector<Complex>> rows;
    };
    const Case cases[] = {
        {"Cap1={{1,0},{0,1}}", {{1.0, 0.0}, {0.0, 1.0}}},
        {"{{1,0},{0,1}}", {{1.0, 0.0}, {0.0, 1.0}}},
        {"  any label = { {1, 0} , {0, 1} }  ", {{1.0, 0.0}, {0.0, 1.0}}},
        {"K={{1,0}{0,1}}}}}", {{1.0, 0.0}, {0.0, 1.0}}},
        {"{{0.5+0.5I,0},{0,-2I}}", {{{0.5, 0.5}, 0.0}, {0.0, {0, -2}}}},
        {"{{1,0,},{0,1,}}", {{1.0, 0.0}, {0.0, 1.0}}},  // a trailing "," adds no element
        {"{{1},{0,1}}", {{1.0}, {0.0, 1.0}}},           // a short row names fewer elements
        {"{{1,0},{0,1}", {{1.0, 0.0}, {0.0, 1.0}}},     // braces missing at the ends
        {"1,0},{0,1", {{1.0, 0.0}, {0.0, 1.0}}},
        {"{{1,0},{0,1}} } ", {{1.0, 0.0}, {0.0, 1.0}}},  // blank pieces after the last row
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Complex>> rows;
        std::string error;
        ASSERT_TRUE(parse_kraus_line(c.line, 2, rows, error)) << c.line << ": " << error;
        EXPECT_EQ(rows, c.rows) << c.line;
    }
}

TEST(ParseKrausLine, EmptyPiecesAreElementsAndRows) {
    std::vector<std::vector<Complex>> rows;
    std::string error;
    ASSERT_TRUE(parse_kraus_line("{{,1},{0,1}}", 2, rows, error)) << error;
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_TRUE(std::isnan(rows[0][0].real())) << "empty element, real part " << rows[0][0];
    EXPECT_EQ(rows[0][0].imag(), 0.0);
    // An empty piece between two "}" in the middle is a row of no elements.
    ASSERT_TRUE(parse_kraus_line("{{1,0}},{0,1}}}", 3, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].empty()) << "row 2 has " << rows[1].size() << " elements";
}

TEST(ParseKrausLine, RefusesTooFewRowsAndTooLongRows) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"Cap1={{1,0}}", "1 row, expected 2"},
        {"Cap1=", "0 rows, expected 2"},
        {"Cap1={{1,0},{0,1,0}}", "row 2 has 3 elements, expected 2"},
        {"Cap1={{1,0,0,1}}", "1 row, expected 2"},
        {"Cap1={{1,,0},{0,1}}", "row 1 has 3 elements, expected 2"},
        // What was once dropped without a word.
        {"Cap1={{1,0},{0,1},{5,5}}", "3 rows, expected 2"},
        {"Cap1={{1,0}},{0,1}}", "3 rows, expected 2"},
        {"Cap1={{1,0},{0,1}} junk", "text 'junk' after the last row"},
        {"Cap1={{1+0Ijunk,0},{0,1}}", "row 1, element 1: '1+0Ijunk' has text after its I"},
        {"Cap1={{1,0},{0,2I3}}", "row 2, element 2: '2I3' has text after its I"},
        {"Cap1={{1x,0},{0,1}}", "row 1, element 1: '1x' has text after a number"},
        {"Cap1={{1,0.5 0.5I},{0,1}}", "row 1, element 2: '0.5 0.5I' has text after a number"},
        {"Cap1={{1,0},{0,1+2xI}}", "row 2, element 2: '1+2xI' has text after a number"}};
    for (const Case& c : cases) {
        std::vector<std::vector<Complex>> rows = {{7.0}};
        std::string error;
        EXPECT_FALSE(parse_kraus_line(c.line, 2, rows, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        EXPECT_EQ(rows, (std::vector<std::vector<Complex>>{{7.0}})) << "refused line changed rows";
    }
}

// ---- whole files ----

TEST(ParseChannelText, ReadsSizesAndOperatorsWithAnyLineEnd) {
    const std::vector<std::string> kraus = {"Cap1={{1,0},{0,0}}", "Cap2={{0,0},{0,0+1I}}"};
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const ChannelReadResult read = parse_channel_text(
            channel_text(2, 2, 3, 4, 2, 1, kraus, eol) + eol + " \t" + eol);  // blank lines after
        ASSERT_TRUE(read.ok) << read.error;
        const ChannelFile& f = read.channel;
        EXPECT_EQ(std::vector<int>({f.D, f.N, f.J, f.K, f.M, f.C}),
                  std::vector<int>({2, 2, 3, 4, 2, 1}));
        ASSERT_EQ(f.kraus.size(), 2u);
        EXPECT_EQ(f.kraus[0], (std::vector<std::vector<Complex>>{{1.0, 0.0}, {0.0, 0.0}}));
        EXPECT_EQ(f.kraus[1], (std::vector<std::vector<Complex>>{{0.0, 0.0}, {0.0, {0, 1}}}));
    }
}

TEST(ParseChannelText, SizeLinesNeedNoEqualsAndAByteOrderMarkIsSkipped) {
    const ChannelReadResult read = parse_channel_text(
        "\xEF\xBB\xBF"
        "2\n2\n2\n2\n1\n1\n{{1,0},{0,1}}");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.channel.D, 2);
    EXPECT_EQ(read.channel.kraus[0][1][1], Complex(1.0));
}

TEST(ParseChannelText, ReadsUtf16Text) {
    const std::string ascii = channel_text(1, 1, 1, 1, 1, 1, {"Cap1={{1}}"});
    std::string utf16 = "\xFF\xFE";
    for (char c : ascii) utf16 += std::string{c, '\0'};
    const ChannelReadResult read = parse_channel_text(utf16);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.channel.kraus[0][0][0], Complex(1.0));
}

TEST(ParseChannelText, RefusesABadFileWithOneSentenceNamingTheLine) {
    const std::string cap = std::to_string(MutInf::capacity);
    const std::string identity = "Cap1={{1,0},{0,1}}";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"D = 2\nN = 2\nJ = abc\n", "line 3: the size 'abc' is not a whole number"},
        {"D = 2\nN = 65\n", "line 2: the size 65 is outside 1 to " + cap},
        {"D = 0\n", "line 1: the size 0 is outside 1 to " + cap},
        {"D = 2\nN = 99999999999\n", "line 2: the size 99999999999 is outside 1 to " + cap},
        {"D = 2\nN = 2\nJ = 2\nK =\n", "line 4: the size K is missing"},
        {"D = 2\nN = 2\nJ = 2\n", "line 4: missing (the file has 3 lines, expected at least 6)"},
        {"", "line 1: missing (the file has 0 lines, expected at least 6)"},
        {channel_text(2, 2, 2, 2, 3, 1, {identity, identity}),
         "line 9: missing (the file has 8 lines, expected 6 + M = 9)"},
        {channel_text(2, 2, 2, 2, 1, 1, {"Cap1={{1,0}}"}), "line 7: 1 row, expected 2"},
        {channel_text(2, 2, 2, 2, 2, 1, {identity, "Cap2={{1,0},{0,1,0}}"}),
         "line 8: row 2 has 3 elements, expected 2"},
        {channel_text(2, 2, 2, 2, 2, 1, {identity, ""}), "line 8: 0 rows, expected 2"},
        // A number in form but beyond a double.
        {channel_text(2, 2, 2, 2, 1, 1, {"Cap1={{1e309,0},{0,1}}"}),
         "line 7: row 1, element 1: '1e309' is out of range: a number's size must be below "
         "1.8e308"},
        {channel_text(2, 2, 2, 2, 1, 1, {"Cap1={{1,0},{0,1-1e-400I}}"}),
         "line 7: row 2, element 2: '1-1e-400I' is out of range: a number other than 0 must be at "
         "least 4.9e-324 "
         "in size"},
        // An operator added without raising M; a remark after the operators.
        {channel_text(2, 2, 2, 2, 1, 1, {identity, identity}),
         "line 8: text after the 6 + M = 7 lines of the channel (is M right?)"},
        {channel_text(2, 2, 2, 2, 1, 1, {identity}) + "\na remark\n",
         "line 9: text after the 6 + M = 7 lines of the channel (is M right?)"},
        // What is refused is quoted short, its control bytes escaped.
        {"D = " + std::string(10 << 20, '7') + "\n",
         "line 1: the size " + std::string(40, '7') + "... is outside 1 to " + cap},
        {"D = \x1b[2J\a\n", "line 1: the size '\\x1b[2J\\x07' is not a whole number"},
    };
    for (const Case& c : cases) {
        const ChannelReadResult read = parse_channel_text(c.text);
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(read.error, c.error) << c.text;
    }
}

TEST(ParseChannelText, AcceptsTheLargestSizes) {
    const int n = MutInf::largest_size;
    const ChannelReadResult read =
        parse_channel_text(channel_text(1, n, n, n, 1, 1, {"Cap1={{1}}"}));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.channel.N, n);
    EXPECT_EQ(read.channel.J, n);
    EXPECT_EQ(read.channel.K, n);
}

TEST(ParseChannelText, KeepsElementsThatAreNotNumbersAsNaN) {
    const ChannelReadResult read =
        parse_channel_text(channel_text(2, 2, 2, 2, 1, 1, {"Cap1={{1,x},{0,1+yI}}"}));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(std::isnan(read.channel.kraus[0][0][1].real()));
    EXPECT_TRUE(std::isnan(read.channel.kraus[0][1][1].imag()));
    EXPECT_EQ(read.channel.kraus[0][1][1].real(), 1.0);
}

TEST(ReadChannelFile, ReadsAFileAndNamesThePathWhenItCannot) {
    const ChannelReadResult read = read_channel_file(TARNEL_TEST_DATA "/identity2-crlf.txt");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.channel.kraus.size(), 1u);
    EXPECT_EQ(read.channel.kraus[0][1][1], Complex(1.0));

    for (const std::string& path :
         {std::string(TARNEL_TEST_DATA "/no-such-file.txt"), std::string(TARNEL_TEST_DATA)}) {
        const ChannelReadResult missing = read_channel_file(path);
        EXPECT_FALSE(missing.ok) << path;
        EXPECT_NE(missing.error.find("'" + path + "'"), std::string::npos)
            << "error does not name the path: " << missing.error;
    }
}

// ---- putting a channel into a problem ----

TEST(ApplyChannelFile, SetsTheSizesAndGivesEveryChannelTheSameOperators) {
    const ChannelReadResult read = parse_channel_text(
        channel_text(2, 4, 3, 2, 2, 2, {"Cap1={{1,0},{0,0.5-0.5I}}", "Cap2={{0,2I},{0,0}}"}));
    ASSERT_TRUE(read.ok) << read.error;
    MutInf problem(3, 3, 1, 1, 1, 1);
    problem.setCapElement(0, 0, 2, 2, 9.0, 0);  // outside the new 2 x 2 block
    problem.setCapElement(1, 0, 0, 0, 9.0, 1);  // its imaginary part is replaced
    apply_channel_file(problem, read.channel);

    EXPECT_EQ(std::vector<int>({problem.D, problem.N, problem.getJ(), problem.getK(),
                                problem.getM(), problem.getC()}),
              std::vector<int>({2, 4, 3, 4, 2, 2}))
        << "sizes D, N, J, K (raised to N), M, C";
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(problem.Cap[c][0][0][0], Complex(1.0)) << "channel " << c;
        EXPECT_EQ(problem.Cap[c][0][1][1], Complex(0.5, -0.5)) << "channel " << c;
        EXPECT_EQ(problem.Cap[c][1][0][1], Complex(0, 2)) << "channel " << c;
        EXPECT_EQ(problem.Cap[c][1][1][1], Complex(0)) << "channel " << c;
    }
    ASSERT_EQ(problem.Cap[0][0].size(), 2u) << "the store shrinks to the operators' block";
    EXPECT_EQ(problem.getCap(0, 0).cols(), 2u);
}

TEST(ApplyChannelFile, IgnoresAChannelOutsideTheCapacity) {
    ChannelFile bad;
    bad.D = bad.N = bad.J = bad.K = bad.C = 1;
    bad.M = MutInf::capacity + 1;
    bad.kraus.assign(bad.M, {{Complex(1.0)}});
    MutInf problem(2, 2, 2, 2, 1, 1);
    apply_channel_file(problem, bad);
    EXPECT_EQ(problem.getM(), 1);
    EXPECT_EQ(problem.D, 2);
}

// ---- the example channels ----

class ExampleChannel : public ::testing::TestWithParam<const char*> {};

// Every example reads cleanly and is trace preserving: the sum of K_m^dagger K_m is the identity.
TEST_P(ExampleChannel, ReadsAsATracePreservingChannel) {
    const ChannelReadResult read = read_channel_file(std::string(TARNEL_EXAMPLES "/") + GetParam());
    ASSERT_TRUE(read.ok) << read.error;
    const ChannelFile& f = read.channel;
    EXPECT_EQ(f.N, MutInf::cal_power(f.D, f.C)) << "N = D^C";
    for (int r = 0; r < f.D; ++r) {
        for (int c = 0; c < f.D; ++c) {
            Complex sum = 0;
            for (const auto& op : f.kraus) {
                for (int k = 0; k < f.D; ++k) sum += std::conj(op[k][r]) * op[k][c];
            }
            EXPECT_NEAR(std::abs(sum - Complex(r == c)), 0.0, 1e-14)
                << "sum of K^dagger K at [" << r << "][" << c << "] is " << sum;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleChannel,
                         ::testing::Values("identity2.txt", "depolarising-0.2.txt",
                                           "amplitude-damping-0.5.txt", "identity2-two-uses.txt",
                                           "depolarising-0.2-two-uses.txt",
                                           "amplitude-damping-0.5-two-uses.txt"));

// ---- the run report's Kraus lines read back ----

// The report writes each Kraus operator as a line of this file format, numbers to six
// significant digits; read back, every element agrees to that precision, exponents included.
TEST(ReportKrausLines, ReadBackAsTheSameOperators) {
    const double nan = std::nan("");
    const std::vector<ComplexMatrix> operators = {
        {{{0.9219544457292888, 0}, {0, -0.22360679774997896}},
         {{0, 0.22360679774997896}, {0.5, -0.25}}},
        {{{1e-7, 2e-5}, {-3.5e-10, -0.25}}, {{123456.7, 1e-300}, {-1e-3, -2e+20}}},
        {{{0, 1}, {-1, 0}}, {{0, nan}, {nan, 0}}},
    };
    const int D = 2;
    std::ostringstream file;
    file << "D = 2\nN = 2\nJ = 2\nK = 2\nM = " << operators.size() << "\nC = 1\n";
    for (std::size_t m = 0; m < operators.size(); ++m) {
        write_matrix_line(file, "Cap", static_cast<int>(m) + 1, operators[m], D);
    }
    const ChannelReadResult read = parse_channel_text(file.str());
    ASSERT_TRUE(read.ok) << read.error << "\n" << file.str();
    ASSERT_EQ(read.channel.kraus.size(), operators.size());
    const auto agrees = [](double written, double read_back) {
        return same_number(written, read_back) ||
               std::abs(read_back - written) <= 5e-6 * std::abs(written);
    };
    for (std::size_t m = 0; m < operators.size(); ++m) {
        for (int r = 0; r < D; ++r) {
            for (int c = 0; c < D; ++c) {
                const Complex written = operators[m][r][c];
                const Complex read_back = read.channel.kraus[m][r][c];
                EXPECT_TRUE(agrees(written.real(), read_back.real()) &&
                            agrees(written.imag(), read_back.imag()))
                    << "operator " << m + 1 << " [" << r << "][" << c << "]: wrote " << written
                    << ", read " << read_back << "\n"
                    << file.str();
            }
        }
    }
}

// ---- the output dimension ----

TEST(ParseChannelText, ReadsTheOutputDimensionAndOperatorsOfItsRows) {
    const ChannelReadResult read =
        parse_channel_text(channel_text(2, 2, 2, 3, 2, 1,
                                        {"Output dimension D_out = 3", "Cap1={{1,0},{0,1},{0,0}}",
                                         "Cap2={{0,0},{0,0},{0,0.5I}}"}));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.channel.D, 2);
    EXPECT_EQ(read.channel.D_out, 3);
    EXPECT_TRUE(read.channel.rectangular());
    const ChannelProblem problem = channel_problem_of(read.channel);
    EXPECT_EQ(problem.output_D(), 3);
    EXPECT_EQ(problem.output_N(), 3);
    ASSERT_EQ(problem.kraus[1].size(), 3u);
    ASSERT_EQ(problem.kraus[1].cols(), 2u);
    EXPECT_EQ(problem.kraus[1][2][1], Complex(0, 0.5));

    // Without the line a file is square, as it always was; the line with D_out = D is too.
    EXPECT_FALSE(parse_channel_text(channel_text(2, 2, 2, 2, 1, 1, {"Cap1={{1,0},{0,1}}"}))
                     .channel.rectangular());
    const ChannelReadResult same =
        parse_channel_text(channel_text(2, 2, 2, 2, 1, 1, {"d_out = 2", "Cap1={{1,0},{0,1}}"}));
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_FALSE(same.channel.rectangular());
}

TEST(ParseChannelText, RefusesInconsistentOutputSizesWithOneSentenceNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"rows of the input dimension",
         channel_text(2, 2, 2, 3, 1, 1, {"D_out = 3", "Cap1={{1,0},{0,1}}"}),
         "line 8: 2 rows, expected 3 (D_out)"},
        {"a row too long",
         channel_text(3, 3, 2, 2, 1, 1, {"D_out = 2", "Cap1={{1,0,0,0},{0,1,0}}"}),
         "line 8: row 1 has 4 elements, expected 3"},
        {"N other than D^C",
         channel_text(2, 3, 2, 3, 1, 1, {"D_out = 3", "Cap1={{1,0},{0,1},{0,0}}"}),
         "line 7: a channel from dimension D = 2 to D_out = 3 needs N = D^C = 2^1, not 3"},
        {"D_out out of range", channel_text(2, 2, 2, 3, 1, 1, {"D_out = 65", "Cap1={{1}}"}),
         "line 7: the size D_out = 65 is outside 1 to 64"},
        {"D_out not a number", channel_text(2, 2, 2, 3, 1, 1, {"D_out = three", "Cap1={{1}}"}),
         "line 7: the size 'three' is not a whole number"},
        {"outputs too large",
         channel_text(2, 16, 2, 3, 1, 4, {"D_out = 3", "Cap1={{1,0},{0,1},{0,0}}"}),
         "line 7: the outputs of C = 4 uses have dimension D_out^C = 3^4, more than 64"},
        {"an operator missing", channel_text(2, 2, 2, 3, 2, 1, {"D_out = 3", "Cap1={{1,0},{0,1},{0,0}}"}),
         "line 9: missing (the file has 8 lines, expected 7 + M = 9)"},
    };
    for (const Case& c : cases) {
        const ChannelReadResult read = parse_channel_text(c.text);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_EQ(read.error, c.error) << c.name;
    }
}
