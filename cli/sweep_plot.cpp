#include "cli/sweep_plot.h"

#include <plplot.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

std::string plot_device(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "svg") return "svg";
    if (extension == "png") return "pngcairo";
    return "";
}

bool write_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error) {
    const std::string device = plot_device(path);
    if (device.empty()) {
        error = "the plot '" + path + "' must be named .svg or .png";
        return false;
    }
    // PLplot ends the program when it cannot open its file, so the file is made here first.
    const std::string partial = path + ".partial";
    if (std::FILE* file = std::fopen(partial.c_str(), "wb")) {
        std::fclose(file);
    } else {
        error = "the plot was not written to '" + path + "': " + std::strerror(errno);
        return false;
    }

    double x_low = 0, x_high = 1, y_high = 1;
    if (!plot.x.empty()) {
        const auto [low, high] = std::minmax_element(plot.x.begin(), plot.x.end());
        x_low = *low;
        x_high = *high;
        if (x_low == x_high) x_low -= 0.5, x_high += 0.5;
        y_high = std::max(1.0, *std::max_element(plot.y.begin(), plot.y.end()) * 1.05);
    }

    PLINT previous = 0, stream = 0;
    plgstrm(&previous);
    plmkstrm(&stream);
    plsdev(device.c_str());
    plsfnam(partial.c_str());
    plspage(0, 0, 800, 600, 0, 0);
    plscolbg(255, 255, 255);
    plscol0(1, 0, 0, 0);        // axes and labels
    plscol0(2, 31, 90, 180);    // the curve
    plscol0(3, 215, 215, 215);  // the grid
    plinit();
    plcol0(1);
    plenv(x_low, x_high, 0, y_high, 0, 0);
    plcol0(3);
    plbox("g", 0, 0, "g", 0, 0);  // a light grid at the major ticks
    plcol0(1);
    plbox("bc", 0, 0, "bc", 0, 0);  // the frame again, over the grid
    pllab(plot.x_label.c_str(), plot.y_label.c_str(), plot.title.c_str());
    plcol0(2);
    plwidth(2);
    const PLINT count = static_cast<PLINT>(plot.x.size());
    if (count > 0) {
        plline(count, plot.x.data(), plot.y.data());
        plssym(0, 1.5);
        plpoin(count, plot.x.data(), plot.y.data(), 17);
    }
    plend1();
    plsstrm(previous);

    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "the plot was not written to '" + path + "': " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
