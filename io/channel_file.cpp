#include "io/channel_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/message_text.h"
#include "io/text_file.h"
#include "model/mut_inf.h"

namespace {

constexpr int size_line_count = 6;  // D, N, J, K, M, C
constexpr const char* size_names[size_line_count] = {"D", "N", "J", "K", "M", "C"};

constexpr const char* blanks = " \t\r\n\v\f";

bool is_blank(char c) {
    return c != '\0' && std::strchr(blanks, c) != nullptr;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The text after the first "=", or the whole line when it has none; the label before it is free.
std::string value_text(const std::string& line) {
    const auto equals = line.find('=');
    return trim(equals == std::string::npos ? line : line.substr(equals + 1));
}

// Cuts text at every delimiter; the pieces are returned in order. Cutting stops as soon as only
// delimiters remain, so delimiters at the end add no piece, while an empty piece between two
// delimiters in the middle counts.
std::vector<std::string> cut_at(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (text.find_first_not_of(delimiter, pos) != std::string::npos) {
        const auto next = text.find(delimiter, pos);
        if (next == std::string::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        pieces.push_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
    return pieces;
}

// Splits a file's text into lines; LF, CR LF and CR all end a line. A final line end does not
// start another line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool open = false;  // current holds a started line
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
            open = true;
        }
    }
    if (open) lines.push_back(current);
    return lines;
}

// Text as a file reader sees it: a UTF-8 byte-order mark is dropped, and UTF-16 text (with its
// mark) becomes one byte per character; characters outside ASCII can only stand in labels,
// which are not read, so they become '?'.
std::string decode_text(const std::string& bytes) {
    const auto starts_with = [&](const char* mark, std::size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, mark, n) == 0;
    };
    if (starts_with("\xEF\xBB\xBF", 3)) return bytes.substr(3);
    const bool little = starts_with("\xFF\xFE", 2);
    const bool big = starts_with("\xFE\xFF", 2);
    if (!little && !big) return bytes;
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned char lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const unsigned char hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        text += (hi == 0 && lo < 0x80) ? static_cast<char>(lo) : '?';
    }
    return text;
}

// The part of an element with its sign: "+ 0.5" reads like "+0.5".
double read_signed_part(const std::string& text) {
    std::string number = trim(text);
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        std::size_t digits = 1;
        while (digits < number.size() && is_blank(number[digits])) ++digits;
        number.erase(1, digits - 1);
    }
    return convertString(number);
}

// Position of the first sign c in [1, end) that is not the sign of an exponent; 0 when none.
std::size_t find_separator(const std::string& text, char sign, std::size_t end) {
    for (std::size_t i = 1; i < end; ++i) {
        if (text[i] == sign && text[i - 1] != 'e' && text[i - 1] != 'E') return i;
    }
    return 0;
}

// A part of an element that starts as a number and goes on with something else ("1x", "2 3"):
// a mistake, where a part that is no number at all reads as not-a-number by design.
bool has_text_after_number(const std::string& part) {
    std::string text = trim(part);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text = trim(text.substr(1));
    const bool starts_as_number =
        !text.empty() &&
        (is_digit(text[0]) || (text[0] == '.' && text.size() > 1 && is_digit(text[1])));
    return starts_as_number && std::isnan(read_signed_part(part));
}

// Why one element of a Kraus-operator line is refused, or an empty text: text after its
// imaginary unit, or after one of its numbers.
std::string element_fault(const std::string& text) {
    const std::string element = trim(text);
    const auto i_pos = element.find('I');
    const std::string quoted = "'" + quote_for_message(element) + "'";
    if (i_pos != std::string::npos && i_pos + 1 < element.size())
        return quoted + " has text after its I";
    const std::size_t end = i_pos == std::string::npos ? element.size() : i_pos;
    const std::size_t split =
        i_pos == std::string::npos
            ? 0
            : std::max(find_separator(element, '+', end), find_separator(element, '-', end));
    // The run report writes a not-a-number imaginary part after the real one with no sign
    // ("0nanI"); such a line reads back as not-a-number, like any element that is no number.
    const bool report_not_a_number = split == 0 && i_pos != std::string::npos && end >= 3 &&
                                     element.compare(end - 3, 3, "nan") == 0;
    if (report_not_a_number) return "";
    for (const std::string& part :
         {element.substr(0, split == 0 ? end : split), element.substr(split, end - split)}) {
        std::string number = trim(part);
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
            // The sign and the digits may have blanks between them ("+ 1e309").
            std::size_t digits = 1;
            while (digits < number.size() && is_blank(number[digits])) ++digits;
            number.erase(1, digits - 1);
        }
        const std::string range = number_range_fault(number);
        if (!range.empty()) return quoted + " " + range;
        if (split == 0) break;
    }
    if (has_text_after_number(element.substr(0, split == 0 ? end : split)) ||
        (split != 0 && has_text_after_number(element.substr(split, end - split))))
        return quoted + " has text after a number";
    return "";
}

// Whether a line after the six sizes gives the output dimension: it names D_out before its
// "=" (any case), and holds no brace, as a Kraus-operator line would.
bool is_output_dimension_line(const std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || line.find('{') != std::string::npos) return false;
    std::string label = line.substr(0, equals);
    for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return label.find("d_out") != std::string::npos;
}

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

double convertString(std::string text) {
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    // Decimal only: optional sign, digits with an optional point, an optional exponent, and
    // nothing after. The reading does not depend on the user's locale.
    const std::size_t sign = pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t mantissa = pos;
    std::size_t digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
    }
    if (digits == 0) return not_a_number;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        std::size_t exponent_digits = 0;
        while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
        if (exponent_digits == 0) return not_a_number;
    }
    if (pos != text.size()) return not_a_number;

    double value = 0;
    const char* begin = text.data() + mantissa;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end) return not_a_number;  // out of range
    return text[sign] == '-' ? -value : value;
}

std::string number_range_fault(const std::string& text) {
    if (!std::isnan(convertString(text))) return "";
    // Not read: either not in the form of a number, or in it but beyond what a double holds,
    // which strtod tells (ERANGE), and which way.
    const char* start = text.c_str();
    char* stop = nullptr;
    errno = 0;
    const double value = std::strtod(start, &stop);
    const bool whole = stop != start && *stop == '\0';
    if (!whole || errno != ERANGE || text.find_first_of("xXnNiIpP") != std::string::npos) return "";
    return std::isinf(value) || std::abs(value) > 1
               ? "is out of range: a number's size must be below 1.8e308"
               : "is out of range: a number other than 0 must be at least 4.9e-324 in size";
}

Complex parse_element(const std::string& text) {
    const std::string element = trim(text);
    const auto i_pos = element.find('I');
    if (i_pos == std::string::npos) return {read_signed_part(element), 0.0};
    // The imaginary part starts at the later of the first "+" and the first "-" before the "I",
    // not counting a sign at the very start or an exponent's sign. Text after the "I" is ignored.
    const std::size_t split =
        std::max(find_separator(element, '+', i_pos), find_separator(element, '-', i_pos));
    const double imaginary = read_signed_part(element.substr(split, i_pos - split));
    const double real = split == 0 ? 0.0 : read_signed_part(element.substr(0, split));
    return {real, imaginary};
}

bool parse_size_line(const std::string& line, int& size) {
    const std::string text = value_text(line);
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (pos == text.size()) return false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
    }
    // A whole number too large for an int still is one; it saturates, so a range check refuses it.
    long long value = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        value = std::min<long long>(value * 10 + (text[i] - '0'),
                                    std::numeric_limits<int>::max() + 1LL);
    }
    if (text[0] == '-') value = -value;
    value = std::max<long long>(value, std::numeric_limits<int>::min());
    value = std::min<long long>(value, std::numeric_limits<int>::max());
    size = static_cast<int>(value);
    return true;
}

bool parse_kraus_line(const std::string& line, int D, std::vector<std::vector<Complex>>& rows,
                      std::string& error) {
    return parse_kraus_line(line, D, D, rows, error);
}

bool parse_kraus_line(const std::string& line, int rows_expected, int D,
                      std::vector<std::vector<Complex>>& rows, std::string& error) {
    const int R = rows_expected;
    const std::vector<std::string> pieces = cut_at(value_text(line), '}');
    // Pieces after the last row may only be blank (the braces that close the operator).
    std::size_t rows_given = pieces.size();
    while (rows_given > static_cast<std::size_t>(R) &&
           pieces[rows_given - 1].find_first_not_of(blanks) == std::string::npos)
        --rows_given;
    if (rows_given > static_cast<std::size_t>(R)) {
        std::string after;  // what follows the last row, when it holds no row
        for (std::size_t p = R; p < rows_given; ++p) after += pieces[p] + "}";
        after.pop_back();
        after.erase(0, after.find_first_not_of("} \t"));  // the operator's closing braces
        if (after.find('{') == std::string::npos) {
            error = "text '" + quote_for_message(after) + "' after the last row";
            return false;
        }
    }
    if (rows_given != static_cast<std::size_t>(R)) {
        error = plural(rows_given, "row") + ", expected " + std::to_string(R);
        if (R != D) error += " (D_out)";
        return false;
    }
    std::vector<std::vector<Complex>> read(R);
    for (int r = 0; r < R; ++r) {
        // The row is what follows its last "{", which drops the braces and the "," between rows.
        const std::string& piece = pieces[r];
        const auto brace = piece.rfind('{');
        const std::string row = brace == std::string::npos ? piece : piece.substr(brace + 1);
        const std::vector<std::string> elements = cut_at(row, ',');
        if (static_cast<int>(elements.size()) > D) {
            error = "row " + std::to_string(r + 1) + " has " + plural(elements.size(), "element") +
                    ", expected " + std::to_string(D);
            return false;
        }
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const std::string fault = element_fault(elements[e]);
            if (!fault.empty()) {
                error = "row " + std::to_string(r + 1) + ", element " + std::to_string(e + 1) +
                        ": " + fault;
                return false;
            }
            read[r].push_back(parse_element(elements[e]));
        }
    }
    rows = std::move(read);
    return true;
}

ChannelReadResult parse_channel_text(const std::string& text) {
    ChannelReadResult result;
    const std::vector<std::string> lines = split_lines(decode_text(text));
    const auto refuse = [&](std::size_t line_index, const std::string& fault) {
        result.error = "line " + std::to_string(line_index + 1) + ": " + fault;
        result.names_line = true;
        return result;
    };
    const auto missing = [&](std::size_t line_index, const std::string& expected) {
        return refuse(line_index, "missing (the file has " + plural(lines.size(), "line") +
                                      ", expected " + expected + ")");
    };

    int sizes[size_line_count] = {};
    for (int s = 0; s < size_line_count; ++s) {
        if (static_cast<std::size_t>(s) >= lines.size()) {
            return missing(s, "at least " + std::to_string(size_line_count));
        }
        const std::string value = value_text(lines[s]);
        const std::string name = size_names[s];
        if (value.empty()) return refuse(s, "the size " + name + " is missing");
        if (!parse_size_line(lines[s], sizes[s])) {
            return refuse(s, "the size '" + quote_for_message(value) + "' is not a whole number");
        }
        if (sizes[s] < 1 || sizes[s] > MutInf::capacity) {
            return refuse(s, "the size " + quote_for_message(value) + " is outside 1 to " +
                                 std::to_string(MutInf::capacity));
        }
    }

    ChannelFile& channel = result.channel;
    channel.D = sizes[0];
    channel.N = sizes[1];
    channel.J = sizes[2];
    channel.K = sizes[3];
    channel.M = sizes[4];
    channel.C = sizes[5];

    // The optional output dimension: a size line whose label names D_out.
    std::size_t first_kraus = size_line_count;
    if (lines.size() > first_kraus && is_output_dimension_line(lines[first_kraus])) {
        const std::string value = value_text(lines[first_kraus]);
        if (value.empty()) return refuse(first_kraus, "the size D_out is missing");
        if (!parse_size_line(lines[first_kraus], channel.D_out))
            return refuse(first_kraus,
                          "the size '" + quote_for_message(value) + "' is not a whole number");
        if (channel.D_out < 1 || channel.D_out > MutInf::capacity)
            return refuse(first_kraus, "the size D_out = " + quote_for_message(value) +
                                           " is outside 1 to " + std::to_string(MutInf::capacity));
        long long power = 1;
        for (int c = 0; c < channel.C && power <= MutInf::capacity; ++c) power *= channel.D;
        if (channel.rectangular() && power != channel.N)
            return refuse(first_kraus, "a channel from dimension D = " + std::to_string(channel.D) +
                                           " to D_out = " + std::to_string(channel.D_out) +
                                           " needs N = D^C = " + std::to_string(channel.D) + "^" +
                                           std::to_string(channel.C) + ", not " +
                                           std::to_string(channel.N));
        power = 1;
        for (int c = 0; c < channel.C && power <= MutInf::capacity; ++c) power *= channel.D_out;
        if (power > MutInf::capacity)
            return refuse(first_kraus,
                          "the outputs of C = " + std::to_string(channel.C) +
                              " uses have dimension D_out^C = " + std::to_string(channel.D_out) +
                              "^" + std::to_string(channel.C) + ", more than " +
                              std::to_string(MutInf::capacity));
        ++first_kraus;
    }
    const std::string line_count =
        std::to_string(first_kraus) + " + M = " + std::to_string(first_kraus + channel.M);
    const std::size_t expected_lines = first_kraus + channel.M;
    for (int m = 0; m < channel.M; ++m) {
        const std::size_t line_index = first_kraus + m;
        if (line_index >= lines.size()) {
            return missing(line_index, line_count);
        }
        std::vector<std::vector<Complex>> rows;
        std::string fault;
        if (!parse_kraus_line(lines[line_index], channel.output_D(), channel.D, rows, fault)) {
            return refuse(line_index, fault);
        }
        channel.kraus.push_back(std::move(rows));
    }
    // Blank lines may follow; anything else is a mistake (an operator added without raising M).
    for (std::size_t i = expected_lines; i < lines.size(); ++i) {
        if (lines[i].find_first_not_of(blanks) != std::string::npos) {
            return refuse(i,
                          "text after the " + line_count + " lines of the channel (is M right?)");
        }
    }
    result.ok = true;
    return result;
}

ChannelReadResult read_channel_file(const std::string& path) {
    std::string text, why;
    if (!read_small_text_file(path, text, why)) {
        ChannelReadResult result;
        result.error = "cannot read the channel file '" + escape_for_message(path) + "': " + why;
        return result;
    }
    return parse_channel_text(text);
}

void apply_channel_file(MutInf& problem, const ChannelFile& channel) {
    const auto within = [](int size) { return size >= 1 && size <= MutInf::capacity; };
    if (channel.rectangular() || !within(channel.D) || !within(channel.N) || !within(channel.J) ||
        !within(channel.K) || !within(channel.M) || !within(channel.C) ||
        channel.kraus.size() != static_cast<std::size_t>(channel.M)) {
        return;  // not a channel the reader accepted; nothing may reach the stores
    }
    problem.UpdateCapDimension(channel.C, channel.M, channel.D);
    problem.UpdaterhoDimension(channel.J, channel.N);
    problem.UpdatePOVMDimension(channel.K, channel.N);
    for (int c = 0; c < channel.C; ++c) {
        for (int m = 0; m < channel.M; ++m) {
            const auto& rows = channel.kraus[m];
            for (int r = 0; r < channel.D && r < static_cast<int>(rows.size()); ++r) {
                for (int col = 0; col < channel.D && col < static_cast<int>(rows[r].size());
                     ++col) {
                    problem.setCapElement(c, m, r, col, rows[r][col].real(), 0);
                    problem.setCapElement(c, m, r, col, rows[r][col].imag(), 1);
                }
            }
        }
    }
}

ChannelProblem channel_problem_of(const ChannelFile& channel) {
    ChannelProblem problem;
    problem.D = channel.D, problem.N = channel.N, problem.J = channel.J, problem.K = channel.K;
    problem.M = channel.M, problem.C = channel.C;
    if (channel.rectangular()) problem.D_out = channel.output_D();
    const int rows = channel.output_D();
    for (const auto& kraus : channel.kraus) {
        ComplexMatrix K(rows, channel.D);
        for (int r = 0; r < rows && r < static_cast<int>(kraus.size()); ++r)
            for (int c = 0; c < channel.D && c < static_cast<int>(kraus[r].size()); ++c)
                K[r][c] = kraus[r][c];
        problem.kraus.push_back(std::move(K));
    }
    return problem;
}
