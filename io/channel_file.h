#pragma once

#include <string>
#include <vector>

#include "model/channel_problem.h"
#include "model/matrix.h"

class MutInf;

// The text of a matrix element as one number, the way strtod reads it: NaN unless the whole
// text is one number (leading blanks allowed, nothing after it, not empty, not out of range).
double convertString(std::string text);

// Why convertString reads a number in the right form as not-a-number: "is out of range: ..."
// for a number too large or too small in size for a double ("1e309", "1e-400"); "" for any
// other text.
std::string number_range_fault(const std::string& text);

// One element of a Kraus-operator line: "0.5", "0.5-0.5I", "2I", "1e-3+2e-2I", "0.5 + 0.5I".
Complex parse_element(const std::string& text);

// A channel file: six size lines (D, N, J, K, M, C), then M Kraus-operator lines, then nothing
// but blank lines. A channel between spaces of different dimension has a seventh size line
// whose label names D_out ("Output dimension D_out = 3"): its Kraus operators have D_out rows
// of D elements, and N must be D^C. A file without that line is square, as it always was.
struct ChannelFile {
    int D = 0, N = 0, J = 0, K = 0, M = 0, C = 0;
    int D_out = 0;  // the output dimension when the file gives it; 0 otherwise (D)
    // kraus[m][r] holds the elements that the Kraus line m gives for row r (at most D of them; a
    // shorter row leaves the elements it does not name as they were).
    std::vector<std::vector<std::vector<Complex>>> kraus;

    int output_D() const { return D_out > 0 ? D_out : D; }
    bool rectangular() const { return output_D() != D; }
};

struct ChannelReadResult {
    bool ok = false;
    ChannelFile channel;
    std::string error;  // one sentence naming the line and the fault, when !ok
    // The sentence names a line of the text, not the file: a caller adds the file's name.
    bool names_line = false;
};

ChannelReadResult parse_channel_text(const std::string& text);
ChannelReadResult read_channel_file(const std::string& path);  // names the path when unreadable

// The size on a size line: the trimmed text after the first "=", a whole decimal integer.
bool parse_size_line(const std::string& line, int& size);

// The rows of one Kraus-operator line (text after the first "=", braces as in the file format;
// a row may name fewer than D elements, and braces may be missing at the ends). Refuses more
// or fewer than D rows, a row of more than D elements, and an element with text after a number
// or after its I, with one sentence in error that names the fault but not the line (the caller
// adds "line N: "). An element that is no number at all reads as not-a-number, for the run to
// refuse.
bool parse_kraus_line(const std::string& line, int D, std::vector<std::vector<Complex>>& rows,
                      std::string& error);
// The same for an operator of `rows_expected` rows of at most D elements.
bool parse_kraus_line(const std::string& line, int rows_expected, int D,
                      std::vector<std::vector<Complex>>& rows, std::string& error);

// Puts a channel file into a problem: the sizes, and the Kraus operators into every channel.
// A channel between spaces of different dimension does not fit a problem and changes nothing.
void apply_channel_file(MutInf& problem, const ChannelFile& channel);

// The channel of a file as a search request holds it (model/channel_problem.h): its sizes as
// given and its Kraus operators D_out x D, elements a row does not name 0. The way in for a
// channel between spaces of different dimension.
ChannelProblem channel_problem_of(const ChannelFile& channel);
