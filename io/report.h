#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "model/matrix.h"

class MutInf;

// Matrix names of the run report: the Greek letters rho and Pi as GB2312 characters.
inline constexpr char report_rho_name[] = "\xA6\xD1";
inline constexpr char report_Pi_name[] = "\xA6\xB0";

// One element of a matrix line: the real part, then, when the imaginary part is not 0 (a
// not-a-number counts as not 0), "+" for a positive one and the imaginary part with "I".
// Numbers have six significant digits as a stream's default formatting writes them (printf's
// %g), with a decimal point whatever the stream's locale.
void write_report_element(std::ostream& out, Complex element);

// One matrix line of the leading size x size block: name, number, "={", the rows as
// "{e,e,...}" separated by ",", "}" and a line end. For example Cap1={{1,0},{0,0+1I}}.
void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int size);
// The same of the leading rows x columns block.
void write_matrix_line(std::ostream& out, const std::string& name, int number,
                       const ComplexMatrix& matrix, int rows, int columns);

// A value in bits as a run's message writes it, with six decimals ("0.531004").
std::string fixed_bits(double bits);
// "1 attempt", "3 attempts": a count with its noun.
std::string counted(int count, const char* noun);

// The report of one run, written whole or not at all: the text is gathered in memory and
// written by commit() through write_report_file (io/atomic_file.h). A report that cannot be
// written leaves the run untouched: error() tells why.
class RunReport {
  public:
    explicit RunReport(const std::string& path);

    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // For a channel between spaces of different dimension, before anything is written: its
    // Kraus operators are D_out x D and the POVM outcomes N_out x N_out (the header says so).
    void set_output_dimensions(int D_out, int N_out);
    // Sizes, settings and the first seed, then a blank line.
    void write_header(const MutInf& problem, int seed);
    // "counter = ..., new_MI = ..." for one iteration whose trial value is usable.
    void write_progress(int counter, double new_MI);
    // The first channel's Kraus operators, the starting states of the successful attempt and
    // the optimised states (problem.rho).
    void write_channel_and_states(const MutInf& problem, const ComplexMatrix3D& initial_rho);
    // POVM[0..K-1] as built from A-dagger, then the heading of the merged outcomes.
    void write_outcomes_before_merging(const MutInf& problem);
    // POVM[0..K-1] after merging; the last block of the report.
    void write_outcomes_after_merging(const MutInf& problem);

    // The report's text so far.
    std::string text() const { return out_.str(); }
    // Writes the text to the report's path. False, with error() set, when it failed.
    bool commit();

    const std::string& error() const { return error_; }

  private:
    void write_outcomes(const MutInf& problem);

    std::string path_;
    int D_out_ = 0, N_out_ = 0;  // 0: a square channel, D and N
    std::ostringstream out_;
    std::string error_;
};
