// Problems and checks shared by the optimiser's tests: known qubit channels used once or in
// parallel, and the invariants every run must leave.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/mut_inf.h"

namespace test_problems {

// Kraus operators (2 x 2) of the identity, the depolarising channel (1 - p) rho + p I / 2 and
// amplitude damping with decay probability gamma.
inline ComplexMatrix3D identity_kraus() {
    return {{{1.0, 0.0}, {0.0, 1.0}}};
}

inline ComplexMatrix3D depolarising_kraus(double p) {
    const double a = std::sqrt(1 - 3 * p / 4);
    const double b = std::sqrt(p / 4);
    const Complex i(0, 1);
    return {{{a, 0.0}, {0.0, a}},
            {{0.0, b}, {b, 0.0}},
            {{0.0, -i * b}, {i * b, 0.0}},
            {{b, 0.0}, {0.0, -b}}};
}

inline ComplexMatrix3D amplitude_damping_kraus(double gamma) {
    return {{{1.0, 0.0}, {0.0, std::sqrt(1 - gamma)}}, {{0.0, std::sqrt(gamma)}, {0.0, 0.0}}};
}

// Everything to |0><0|: the channel rho -> tr(rho) |0><0|, which carries no information.
inline ComplexMatrix3D replacement_kraus() {
    return {{{1.0, 0.0}, {0.0, 0.0}}, {{0.0, 1.0}, {0.0, 0.0}}};
}

// The operators times sqrt(weight): sum K^dagger K becomes weight times what it was, a channel
// that adds (weight > 1) or loses weight.
inline ComplexMatrix3D scaled(ComplexMatrix3D kraus, double weight) {
    for (std::size_t m = 0; m < kraus.size(); ++m)
        for (std::size_t r = 0; r < kraus[m].size(); ++r)
            for (std::size_t c = 0; c < kraus[m][r].size(); ++c)
                kraus[m][r][c] *= std::sqrt(weight);
    return kraus;
}

// A problem of C parallel uses of the channel, N = D^C, K raised to N as the Calculate command
// does, POVM store zero.
inline MutInf problem_of(const ComplexMatrix3D& kraus, int C, int J, int K) {
    const int D = static_cast<int>(kraus[0].size());
    const int M = static_cast<int>(kraus.size());
    const int N = MutInf::cal_power(D, C);
    MutInf p(D, N, J, K, M, C);
    for (int c = 0; c < C; ++c)
        for (int m = 0; m < M; ++m)
            for (int r = 0; r < D; ++r)
                for (int s = 0; s < D; ++s) p.Cap[c][m][r][s] = kraus[m][r][s];
    p.UpdatePOVMDimension(K, N);
    return p;
}

// The largest entry modulus of sum_k POVM[k] - I over the outcomes in use.
inline double completeness_error(const MutInf& p) {
    double worst = 0;
    for (int r = 0; r < p.N; ++r)
        for (int s = 0; s < p.N; ++s) {
            Complex sum = 0;
            for (int k = 0; k < p.K; ++k) sum += p.POVM[k][r][s];
            worst = std::max(worst, std::abs(sum - Complex(r == s ? 1.0 : 0.0)));
        }
    return worst;
}

// The invariants of a finished run: the states' traces sum to 1, the POVM outcomes sum to the
// identity, 0 <= I <= log2 min(J, K) (the bound with K before merging, `outcomes_offered`).
inline void expect_run_invariants(const MutInf& p, int outcomes_offered, const std::string& what) {
    Complex trace_sum = 0;
    for (int j = 0; j < p.J; ++j)
        for (int n = 0; n < p.N; ++n) trace_sum += p.rho[j][n][n];
    EXPECT_NEAR(trace_sum.real(), 1.0, 1e-12)
        << what << ": traces of the states sum to " << trace_sum;
    EXPECT_NEAR(trace_sum.imag(), 0.0, 1e-12)
        << what << ": traces of the states sum to " << trace_sum;
    EXPECT_LT(completeness_error(p), 1e-12)
        << what << ": POVM outcomes should sum to the identity, largest deviation "
        << completeness_error(p);
    EXPECT_GE(p.MI, 0.0) << what;
    EXPECT_LE(p.MI, std::log2(std::min(p.J, outcomes_offered)) + 1e-12) << what;
}

// A folder of this test program's own in the system's temporary folder, created on first use
// and removed, with everything in it, when the program ends. Ends with "/".
inline const std::string& test_folder() {
    struct Folder {
        std::string path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "tarnel-test-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
            path = pattern + "/";
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// A report path of the test's own in the test folder, with any earlier file removed first.
inline std::string report_path(const std::string& test, const std::string& name) {
    const std::string path = test_folder() + test + "_" + name + ".txt";
    std::remove(path.c_str());
    return path;
}

// The temporary files that writing a report to path left in its folder (hidden, named after
// the report).
inline std::vector<std::string> temporaries_of(const std::string& path) {
    const std::filesystem::path report(path);
    const std::string prefix = "." + report.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(report.parent_path(), ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// A file's bytes as they are; "" for a file that cannot be read.
inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool file_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace test_problems
