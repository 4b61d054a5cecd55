#pragma once

#include <chrono>
#include <string>
#include <vector>

// What a plot file's name asks for: "svg" for .svg, "pngcairo" for .png (any case), or "" for
// any other name.
std::string plot_device(const std::string& path);

struct CurvePlot {
    std::vector<double> x, y;  // the points, drawn in order as a line with a mark at each
    std::string x_label, y_label, title;
};

// Draws the curve into the file at path, SVG or PNG by its extension, 800 x 600, written whole
// or not at all, through a temporary file of its own (a symbolic link is followed, as
// write_report_file does). False, with one sentence in error, when the name has another extension
// or the file cannot be written. The drawing is done by the plot helper (tarnel-plot,
// cli/plot_helper.cpp) so that tarnel-cli itself does not load PLplot and its libraries: the helper
// next to this program, else the one the build made; the curve goes to it on a pipe.
bool write_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error);

// How long the helper may take to draw a curve of that many points before it is stopped:
// a minute, and 2 ms more per point (drawing takes far less: a few milliseconds for a hundred
// points, 3 s as SVG and 6 s as PNG for 100,000).
std::chrono::milliseconds plot_time_limit(std::size_t points);

// write_curve_plot with the helper program at helper, a path run as it is. False, with one
// sentence in error, when the helper cannot run, fails, ends by a signal, ends without saying
// it wrote the file (exit status 0, its byte count on standard output) or takes longer than
// time_limit (it is then stopped): its own sentence when it gives one (exit status 1 and one
// line on stderr).
bool write_curve_plot_with(const std::string& helper, const std::string& path,
                           const CurvePlot& plot, std::string& error,
                           std::chrono::milliseconds time_limit);

// The curve as the helper reads it on its standard input: each label as its length in bytes on
// a line and then its bytes and a line break; the number of points; one line "x y" per point in
// hexadecimal floating point, so that every double arrives exactly.
std::string curve_plot_text(const CurvePlot& plot);

// Reads curve_plot_text back. False, with one sentence in error, when the text is not one.
bool read_curve_plot_text(const std::string& text, CurvePlot& plot, std::string& error);

// All that the file descriptor fd gives until its end (or a read error): the curve on the
// helper's side of the pipe, the helper's sentence on tarnel-cli's.
std::string read_until_end(int fd);
