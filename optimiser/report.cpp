// The plain-text run report: sizes and settings, one progress line per iteration, the channel,
// the starting and optimised states and the POVM outcomes before and after merging. Numbers use
// the stream's default formatting; the text is ASCII apart from the GB2312 names of rho and Pi.
#include "optimiser/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>

#include "model/mut_inf.h"

namespace {

std::string system_reason() {
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

}  // namespace

void write_report_element(std::ostream& out, Complex element) {
    const double imaginary = element.imag();
    out << element.real();
    if (imaginary > 0) out << "+";
    if (imaginary != 0) out << imaginary << "I";
}

void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int size) {
    out << name << number << "={";
    for (int r = 0; r < size; ++r) {
        if (r > 0) out << ",";
        out << "{";
        for (int c = 0; c < size; ++c) {
            if (c > 0) out << ",";
            write_report_element(out, matrix[r][c]);
        }
        out << "}";
    }
    out << "}\n";
}

bool write_report_file(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "no file name was given";
        return false;
    }
    const std::string partial_path = path + ".partial";
    errno = 0;
    std::ofstream out(partial_path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        error = system_reason();
        return false;
    }
    errno = 0;
    out << text;
    out.close();
    if (out.fail()) {
        error = system_reason();
        std::remove(partial_path.c_str());
        return false;
    }
    errno = 0;
    if (std::rename(partial_path.c_str(), path.c_str()) != 0) {
        error = system_reason();
        std::remove(partial_path.c_str());
        return false;
    }
    return true;
}

RunReport::RunReport(const std::string& path) : path_(path) {
    // The decimal point is "." whatever locale the program has set.
    out_.imbue(std::locale::classic());
}

void RunReport::write_header(const MutInf& problem, int seed) {
    out_ << "Number of possible Quantum States J = " << problem.J << "\n";
    out_ << "Number of POVM outcomes K = " << problem.K << "\n";
    out_ << "Dimension of statistical operators N = " << problem.N << "\n";
    out_ << "Number of Kraus Operators Cap_m = " << problem.M << "\n";
    out_ << "Number of Channels Num_channels = " << problem.C << "\n";
    out_ << "Dimension of K_m = " << problem.D << "\n";
    out_ << "Percentage chance to calculate with direct gradient = " << problem.DG_percentage
         << "/100 \n";
    out_ << "Tolerance in Mutual Information = " << problem.tolerance << "\n";
    out_ << "Starting seed for number generator = " << seed << "\n\n";
}

void RunReport::write_progress(int counter, double new_MI) {
    out_ << "counter = " << counter << ", new_MI = " << new_MI << "\n";
}

void RunReport::write_channel_and_states(const MutInf& problem,
                                         const ComplexMatrix3D& initial_rho) {
    out_ << "\n\nThe Kraus Operators of the Capacitor are: \n";
    for (int m = 0; m < problem.M; ++m)
        write_matrix_line(out_, "Cap", m + 1, problem.Cap[0][m], problem.D);
    out_ << "\nThe initial input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, initial_rho[j], problem.N);
    out_ << "\nAfter optimization, the input states are: \n";
    for (int j = 0; j < problem.J; ++j)
        write_matrix_line(out_, report_rho_name, j + 1, problem.rho[j], problem.N);
}

void RunReport::write_outcomes(const MutInf& problem) {
    for (int k = 0; k < problem.K; ++k)
        write_matrix_line(out_, report_Pi_name, k + 1, problem.POVM[k], problem.N);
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
