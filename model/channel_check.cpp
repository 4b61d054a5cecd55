// The check a channel passes before a run: finite entries, N = D^C, and Kraus operators that
// sum to the identity (sum_m K_m^dagger K_m = I), which keeps every output a state. A channel
// that adds or loses weight gives outcome tables that do not sum to 1 and values that are not
// mutual information at all (above log2 d, or negative).
#include "model/channel_check.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "model/channel_problem.h"
#include "model/mut_inf.h"

namespace {

std::string place(int row, int column) {
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
}

// The first entry of the M Kraus operators in use (rows x columns) that is not a finite number,
// as a sentence; or empty.
std::string non_finite_entry(const ComplexMatrix3D& kraus, int M, int rows, int columns) {
    for (int m = 0; m < M; ++m)
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const Complex entry = kraus[m][row][column];
                if (!std::isfinite(entry.real()) || !std::isfinite(entry.imag()))
                    return "Kraus operator " + std::to_string(m + 1) + ", " + place(row, column) +
                           " is not a finite number.";
            }
    return "";
}

// N against D^C, the dimension that C parallel uses of a D-dimensional channel act on.
std::string dimension_fault(const MutInf& problem) {
    long long composite = 1;
    for (int c = 0; c < problem.C && composite <= MutInf::capacity; ++c) composite *= problem.D;
    if (composite == problem.N) return "";
    const std::string power = std::to_string(problem.D) + "^" + std::to_string(problem.C);
    const std::string value =
        composite <= MutInf::capacity ? " = " + std::to_string(composite) : "";
    return "The dimension N = " + std::to_string(problem.N) + " differs from D^C = " + power +
           value + ", the dimension of C uses of a channel of dimension D.";
}

struct Deviation {
    double size = 0;  // largest entry modulus of sum_m K_m^dagger K_m - I; infinite on overflow
    int row = 0, column = 0;
};

// sum_m K_m^dagger K_m - I_D of M Kraus operators of D_out rows and D columns.
Deviation trace_preservation_deviation(const ComplexMatrix3D& all_kraus, int M, int D_out, int D) {
    Deviation worst;
    for (int r = 0; r < D; ++r)
        for (int c = 0; c < D; ++c) {
            Complex sum = 0;  // (sum_m K_m^dagger K_m)[r][c]
            for (int m = 0; m < M; ++m) {
                const ComplexMatrix& kraus = all_kraus[m];
                for (int i = 0; i < D_out; ++i) sum += std::conj(kraus[i][r]) * kraus[i][c];
            }
            double size = std::abs(sum - Complex(r == c ? 1.0 : 0.0));
            if (!std::isfinite(size)) size = INFINITY;  // huge entries: inf - inf is NaN
            if (size > worst.size) worst = {size, r, c};
            if (size == INFINITY) return worst;
        }
    return worst;
}

std::string amount(double size) {
    if (!std::isfinite(size)) return "more than 1e308";
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", size);
    return text;
}

// The trace-preservation part of a check.
void check_trace_preservation(const Deviation& deviation, ChannelCheck& check) {
    const std::string finding = "sum K^dagger K differs from the identity by " +
                                amount(deviation.size) + " at " +
                                place(deviation.row, deviation.column);
    if (!(deviation.size <= trace_preservation_refused))
        check.refusal = "The Kraus operators are not trace preserving: " + finding + ".";
    else if (deviation.size >= trace_preservation_warned)
        check.warnings.push_back("The Kraus operators are trace preserving only approximately: " +
                                 finding + "; the result carries an error of that order.");
}

}  // namespace

ChannelCheck check_channel(const MutInf& problem) {
    ChannelCheck check;
    check.refusal = non_finite_entry(problem.Cap[0], problem.M, problem.D, problem.D);
    if (check.refusal.empty()) check.refusal = dimension_fault(problem);
    if (!check.refusal.empty()) return check;
    check_trace_preservation(
        trace_preservation_deviation(problem.Cap[0], problem.M, problem.D, problem.D), check);
    return check;
}

ChannelCheck check_channel(const ChannelProblem& channel) {
    ChannelCheck check;
    const int D = channel.D, D_out = channel.output_D(), M = channel.M;
    for (int m = 0; m < M && check.refusal.empty(); ++m) {
        const ComplexMatrix& K = channel.kraus[m];
        if (static_cast<int>(K.size()) != D_out || static_cast<int>(K.cols()) != D)
            check.refusal = "Kraus operator " + std::to_string(m + 1) + " is " +
                            std::to_string(K.size()) + " x " + std::to_string(K.cols()) +
                            ", expected " + std::to_string(D_out) + " x " + std::to_string(D) +
                            " (output dimension x input dimension).";
    }
    if (check.refusal.empty()) check.refusal = non_finite_entry(channel.kraus, M, D_out, D);
    if (check.refusal.empty()) {
        MutInf sizes(1, 1, 1, 1, 1, 1);
        sizes.D = D, sizes.N = channel.N, sizes.C = channel.C;
        check.refusal = dimension_fault(sizes);
    }
    if (!check.refusal.empty()) return check;
    check_trace_preservation(trace_preservation_deviation(channel.kraus, M, D_out, D), check);
    return check;
}

std::string problem_size_fault(const MutInf& problem) {
    const std::pair<const char*, int> sizes[] = {{"J", problem.J}, {"K", problem.K},
                                                 {"N", problem.N}, {"M", problem.M},
                                                 {"C", problem.C}, {"D", problem.D}};
    for (const auto& [name, size] : sizes)
        if (size < 1 || size > MutInf::capacity)
            return std::string("The size ") + name + " = " + std::to_string(size) +
                   " is outside 1 to " + std::to_string(MutInf::capacity) + ".";
    const long long most_kraus = 100000;
    long long composite = 1;
    for (int c = 0; c < problem.C && composite <= most_kraus; ++c) composite *= problem.M;
    if (composite > most_kraus)
        return "The channel used C = " + std::to_string(problem.C) +
               " times has M^C = " + std::to_string(problem.M) + "^" + std::to_string(problem.C) +
               " Kraus operators, more than " + std::to_string(most_kraus) + ".";
    return "";
}

ComplexMatrix3D exactly_trace_preserving(ComplexMatrix3D kraus, int D) {
    Eigen::MatrixXcd S = Eigen::MatrixXcd::Zero(D, D);
    for (const ComplexMatrix& K : kraus)
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c)
                for (int i = 0; i < static_cast<int>(K.size()); ++i)
                    S(r, c) += std::conj(K[i][r]) * K[i][c];
    const Eigen::MatrixXcd root =
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(S).operatorInverseSqrt();
    for (ComplexMatrix& K : kraus) {
        const int rows = static_cast<int>(K.size());
        ComplexMatrix scaled(rows, D);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < D; ++c)
                for (int i = 0; i < D; ++i) scaled[r][c] += K[r][i] * root(i, c);
        K = std::move(scaled);
    }
    return kraus;
}
