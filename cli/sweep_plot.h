#pragma once

#include <string>
#include <vector>

// What a plot file's name asks for: "svg" for .svg, "pngcairo" for .png (any case), or "" for
// any other name.
std::string plot_device(const std::string& path);

struct CurvePlot {
    std::vector<double> x, y;  // the points, drawn in order as a line with a mark at each
    std::string x_label, y_label, title;
};

// Draws the curve with PLplot into the file at path, SVG or PNG by its extension, 800 x 600,
// written whole or not at all (drawn into path + ".partial", then renamed). False, with one
// sentence in error, when the name has another extension or the file cannot be written.
bool write_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error);
