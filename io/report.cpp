// The plain-text run report: sizes and settings, one progress line per iteration, the channel,
// the starting and optimised states and the POVM outcomes before and after merging. Numbers use
// the stream's default formatting; the text is ASCII apart from the GB2312 names of rho and Pi.
#include "io/report.h"

#include <charconv>
#include <cstdio>
#include <locale>

#include "io/atomic_file.h"
#include "model/mut_inf.h"

namespace {

// The longest general_number text: a sign, six digits, a point and an exponent "e-308".
constexpr int general_number_length = 16;

// x with six significant digits as a stream's default formatting writes it (printf's %g) in the
// classic locale, at text; returns the end.
char* general_number(double x, char* text) {
    return std::to_chars(text, text + general_number_length, x, std::chars_format::general, 6).ptr;
}

// What write_report_element writes, at text (2 * general_number_length + 2 characters); returns
// the end.
char* report_element_text(Complex element, char* text) {
    const double imaginary = element.imag();
    char* end = general_number(element.real(), text);
    if (imaginary > 0) *end++ = '+';
    if (imaginary != 0) {
        end = general_number(imaginary, end);
        *end++ = 'I';
    }
    return end;
}

}  // namespace

std::string fixed_bits(double bits) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", bits);
    return text;
}

std::string counted(int count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void write_report_element(std::ostream& out, Complex element) {
    char text[2 * general_number_length + 2];
    out.write(text, report_element_text(element, text) - text);
}

void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int size) {
    write_matrix_line(out, name, number, matrix, size, size);
}

void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int rows, int columns) {
    // Gathered and written at once: a stream's insertions cost far more than the characters.
    std::string line = name + std::to_string(number) + "={";
    char text[2 * general_number_length + 2];
    for (int r = 0; r < rows; ++r) {
        line += r > 0 ? ",{" : "{";
        for (int c = 0; c < columns; ++c) {
            if (c > 0) line += ',';
            line.append(text, report_element_text(matrix[r][c], text));
        }
        line += '}';
    }
    line += "}\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

RunReport::RunReport(const std::string& path) : path_(path) {
    // The decimal point is "." whatever locale the program has set.
    out_.imbue(std::locale::classic());
}

void RunReport::set_output_dimensions(int D_out, int N_out) {
    D_out_ = D_out;
    N_out_ = N_out;
}

void RunReport::write_header(const MutInf& problem, int seed) {
    out_ << "Number of possible Quantum States J = " << problem.J << "\n";
    out_ << "Number of POVM outcomes K = " << problem.K << "\n";
    out_ << "Dimension of statistical operators N = " << problem.N << "\n";
    out_ << "Number of Kraus Operators Cap_m = " << problem.M << "\n";
    out_ << "Number of Channels Num_channels = " << problem.C << "\n";
    out_ << "Dimension of K_m = " << problem.D << "\n";
    if (N_out_ > 0) {
        out_ << "Output dimension of K_m = " << D_out_ << "\n";
        out_ << "Dimension of the outputs and POVM outcomes N_out = " << N_out_ << "\n";
    }
    out_ << "Percentage chance to calculate with direct gradient = " << problem.DG_percentage
         << "/100 \n";
    out_ << "Tolerance in Mutual Information = " << problem.tolerance << "\n";
    out_ << "Starting seed for number generator = " << seed << "\n\n";
}

void RunReport::write_progress(int counter, double new_MI) {
    char value[general_number_length];
    out_ << "counter = " << counter << ", new_MI = ";
    out_.write(value, general_number(new_MI, value) - value) << '\n';
}

void RunReport::write_channel_and_states(const MutInf& problem,
                                         const ComplexMatrix3D& initial_rho) {
    out_ << "\n\nThe Kraus Operators of the Capacitor are: \n";
    for (int m = 0; m < problem.M; ++m)
        write_matrix_line(out_, "Cap", m + 1, problem.Cap[0][m], D_out_ > 0 ? D_out_ : problem.D,
                          problem.D);
    out_ << "\nThe initial input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, initial_rho[j], problem.N);
    out_ << "\nAfter optimization, the input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, problem.rho[j], problem.N);
}

void RunReport::write_outcomes(const MutInf& problem) {
    for (int k = 0; k < problem.K; ++k)
        write_matrix_line(out_, report_Pi_name, k + 1, problem.POVM[k],
                          N_out_ > 0 ? N_out_ : problem.N);
}

void RunReport::write_outcomes_before_merging(const MutInf& problem) {
    out_ << "\nThe initial POVM outcomes generated are: \n";
    write_outcomes(problem);
    out_ << "\nAfter eliminating the extra POVM outcomes: \n";
}

void RunReport::write_outcomes_after_merging(const MutInf& problem) {
    write_outcomes(problem);
}

bool RunReport::commit() {
    return write_report_file(path_, out_.str(), error_);
}
