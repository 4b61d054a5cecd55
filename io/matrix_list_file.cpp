#include "io/matrix_list_file.h"

#include <cctype>
#include <cmath>
#include <sstream>

#include "io/channel_file.h"
#include "io/report.h"
#include "io/text_file.h"
#include "model/mut_inf.h"

namespace {

// The first line of every run report.
constexpr const char* report_first_line = "Number of possible Quantum States J";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The number after a name of `kind` at the start of label (ASCII, UTF-8 or GB2312 letter);
// 0 when the label is not such a name followed by a whole number and nothing else.
int matrix_number(const std::string& label, MatrixListKind kind) {
    const bool states = kind == MatrixListKind::states;
    std::size_t name_length = 0;
    if (starts_with_ignoring_case(label, states ? "rho" : "pi"))
        name_length = states ? 3 : 2;
    else if (starts_with(label, states ? report_rho_name : report_Pi_name) ||
             starts_with(label, states ? "\xCF\x81" : "\xCE\xA0"))
        name_length = 2;
    else
        return 0;
    const std::string digits = label.substr(name_length);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(digits);
}

// The label shown in a message: bytes outside ASCII (a GB2312 or UTF-8 letter) become '?'.
std::string printable(const std::string& label) {
    std::string shown = label;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) >= 0x80 || std::iscntrl(static_cast<unsigned char>(c)))
            c = '?';
    return shown;
}

const char* noun(MatrixListKind kind, bool plural) {
    if (kind == MatrixListKind::states) return plural ? "states" : "state";
    return plural ? "POVM outcomes" : "POVM outcome";
}

// The matrix of one line into `matrix` (N x N): every row complete, every element a number, no
// row beyond N. The rows are read as a channel file's Kraus-operator lines are.
bool read_matrix_line(const std::string& line, int N, ComplexMatrix& matrix, std::string& fault) {
    std::vector<std::vector<Complex>> rows;
    if (!parse_kraus_line(line, N, rows, fault)) return false;
    std::vector<std::vector<Complex>> more_rows;
    std::string ignored;
    if (parse_kraus_line(line, N + 1, more_rows, ignored)) {
        fault = "more than " + std::to_string(N) + " rows, expected " + std::to_string(N);
        return false;
    }
    matrix = MutInf::Init2DMatrix(N, N);
    for (int r = 0; r < N; ++r) {
        const int elements = static_cast<int>(rows[r].size());
        if (elements != N) {
            fault = "row " + std::to_string(r + 1) + " has " + std::to_string(elements) +
                    (elements == 1 ? " element" : " elements") + ", expected " + std::to_string(N);
            return false;
        }
        for (int c = 0; c < N; ++c) {
            const Complex x = rows[r][c];
            if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) {
                fault = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                        " is not a number";
                return false;
            }
            matrix[r][c] = x;
        }
    }
    return true;
}

}  // namespace

std::string held_matrix_name(MatrixListKind kind, int number) {
    return (kind == MatrixListKind::states ? "rho" : "Pi") + std::to_string(number);
}

MatrixListReadResult parse_matrix_list_text(const std::string& text, MatrixListKind kind, int N) {
    MatrixListReadResult result;
    // A UTF-8 byte-order mark is not part of the first name.
    std::istringstream lines(starts_with(text, "\xEF\xBB\xBF") ? text.substr(3) : text);
    std::string line;
    int line_number = 0;
    bool report = false;  // the text is a run report: other lines are skipped
    bool first = true;
    const auto refuse = [&](const std::string& fault) {
        result.matrices.clear();
        result.error = "line " + std::to_string(line_number) + ": " + fault;
        return result;
    };
    while (std::getline(lines, line)) {
        ++line_number;
        const std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (first) report = starts_with(trimmed, report_first_line);
        first = false;
        const auto equals = trimmed.find('=');
        const std::string label = trim(trimmed.substr(0, equals));
        const int number = equals == std::string::npos ? 0 : matrix_number(label, kind);
        if (number == 0) {
            if (report) continue;
            return refuse("'" + printable(label) + "' is not the name of a " + noun(kind, false) +
                          "; expected " +
                          held_matrix_name(kind, static_cast<int>(result.matrices.size()) + 1));
        }
        // In a report, a block that starts again at 1 replaces the one before it.
        if (report && number == 1) result.matrices.clear();
        const int expected = static_cast<int>(result.matrices.size()) + 1;
        if (number != expected)
            return refuse(held_matrix_name(kind, number) + " comes where " +
                          held_matrix_name(kind, expected) + " was expected");
        if (number > MutInf::capacity)
            return refuse("more than " + std::to_string(MutInf::capacity) + " " + noun(kind, true));
        ComplexMatrix matrix;
        std::string fault;
        if (!read_matrix_line(trimmed, N, matrix, fault))
            return refuse(held_matrix_name(kind, number) + ": " + fault);
        result.matrices.push_back(std::move(matrix));
    }
    if (result.matrices.empty()) {
        result.error = std::string("the file holds no ") + noun(kind, true) + " (lines like " +
                       held_matrix_name(kind, 1) + "={{...}})";
        return result;
    }
    result.ok = true;
    result.from_report = report;
    return result;
}

MatrixListReadResult read_matrix_list_file(const std::string& path, MatrixListKind kind, int N) {
    std::string text, why;
    if (!read_small_text_file(path, text, why)) {
        MatrixListReadResult result;
        result.error = "cannot read '" + path + "': " + why;
        result.names_path = true;
        return result;
    }
    return parse_matrix_list_text(text, kind, N);
}
