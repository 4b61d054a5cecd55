// tarnel-plot: draws tarnel-cli's plots (--plot) with PLplot, so that tarnel-cli itself does not
// load PLplot and the libraries it needs at every start. tarnel-cli runs it as
// `tarnel-plot FILE` with the curve on standard input (curve_plot_text in cli/sweep_plot.h).
//
// Exit status: 0 when the file is written whole; 1, with one sentence on stderr, when it is not
// (nothing is left behind); 2 when it is run without exactly one file name.

#include <plplot.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/sweep_plot.h"

namespace {

std::string plot_file;     // the file asked for
std::string partial_file;  // the file being drawn, removed when PLplot gives up

// The sentence on stderr, on one line whatever the file's name holds.
void say(std::string sentence) {
    std::replace(sentence.begin(), sentence.end(), '\n', ' ');
    std::fprintf(stderr, "%s\n", sentence.c_str());
    std::fflush(stderr);
}

// PLplot's last word: it would otherwise print lines of its own and end the program.
int on_plplot_exit(const char* message) {
    if (!partial_file.empty()) std::remove(partial_file.c_str());
    say("the plot was not written to '" + plot_file + "': PLplot: " + message);
    _exit(1);
}

// Draws the curve with PLplot into path + ".partial", SVG or PNG by its extension, 800 x 600,
// and renames it to path. False, with one sentence in error, when it cannot.
bool draw_curve_plot(const std::string& path, const CurvePlot& plot, std::string& error) {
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
    partial_file = partial;

    double x_low = 0, x_high = 1, y_high = 1;
    if (!plot.x.empty()) {
        const auto [low, high] = std::minmax_element(plot.x.begin(), plot.x.end());
        x_low = *low;
        x_high = *high;
        if (x_low == x_high) x_low -= 0.5, x_high += 0.5;
        y_high = std::max(1.0, *std::max_element(plot.y.begin(), plot.y.end()) * 1.05);
    }

    plsexit(on_plplot_exit);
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
    plend();

    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "the plot was not written to '" + path + "': " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnel-plot FILE.svg|FILE.png <curve\n");
        return 2;
    }
    // tarnel-cli answers Ctrl+C, SIGTERM and SIGHUP; a drawing once begun is finished whole,
    // as when tarnel-cli drew it itself.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_IGN);

    const std::string path = argv[1];
    plot_file = path;
    CurvePlot plot;
    std::string error;
    if (!read_curve_plot_text(read_until_end(STDIN_FILENO), plot, error)) {
        error = "the plot was not written to '" + path + "': " + error;
    } else if (draw_curve_plot(path, plot, error)) {
        return 0;
    }
    say(error);
    return 1;
}
