// tarnel-plot: draws tarnel-cli's plots (--plot) with PLplot, so that tarnel-cli itself does not
// load PLplot and the libraries it needs at every start. tarnel-cli runs it as
// `tarnel-plot FILE` with the curve on standard input (curve_plot_text in cli/sweep_plot.h).
//
// Exit status: 0 when the file is written whole, its size in bytes then on standard output;
// 1, with one sentence on stderr, when it is not (nothing is left behind); 2 when it is run
// without exactly one file name.

#include <plplot.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/sweep_plot.h"
#include "io/atomic_file.h"

namespace {

std::string plot_file;  // the file asked for

// The sentence on stderr, on one line whatever the file's name holds.
void say(std::string sentence) {
    std::replace(sentence.begin(), sentence.end(), '\n', ' ');
    std::fprintf(stderr, "%s\n", sentence.c_str());
    std::fflush(stderr);
}

// PLplot's last word: it would otherwise print lines of its own and end the program. Nothing
// has reached the file system yet.
int on_plplot_exit(const char* message) {
    say("the plot was not written to '" + plot_file + "': PLplot: " + message);
    _exit(1);
}

// tarnel-cli's word that the drawing takes too long: the temporary file of a write in progress
// goes, and the helper ends.
extern "C" void on_time_up(int) {
    remove_report_temporaries();
    _exit(1);
}

// Where PLplot writes the drawing: memory, through a stream of our own, so that every byte it
// writes is kept and the file is written whole afterwards, its failures checked.
struct Drawing {
    std::string bytes;
    bool closed = false;
};

ssize_t drawing_write(void* cookie, const char* data, std::size_t size) {
    static_cast<Drawing*>(cookie)->bytes.append(data, size);
    return static_cast<ssize_t>(size);
}

int drawing_close(void* cookie) {
    static_cast<Drawing*>(cookie)->closed = true;
    return 0;
}

// Draws the curve with PLplot into memory, SVG or PNG by the extension of path, 800 x 600.
// False, with one sentence in error, when it cannot.
bool draw_curve_plot(const std::string& path, const CurvePlot& plot, Drawing& drawing,
                     std::string& error) {
    const std::string device = plot_device(path);
    if (device.empty()) {
        error = "the plot '" + path + "' must be named .svg or .png";
        return false;
    }
    cookie_io_functions_t functions = {nullptr, drawing_write, nullptr, drawing_close};
    std::FILE* stream = fopencookie(&drawing, "wb", functions);
    if (!stream) {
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

    plsexit(on_plplot_exit);
    plsdev(device.c_str());
    plsfile(stream);  // PLplot closes it at plend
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
    // Whatever PLplot left in the stream's buffer arrives on closing it.
    if (!drawing.closed && std::fclose(stream) != 0) {
        error = "the plot was not written to '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (drawing.bytes.empty()) {
        error = "the plot was not written to '" + path + "': PLplot drew nothing";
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
    // as when tarnel-cli drew it itself. SIGUSR1 is tarnel-cli's word that time is up.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_IGN);
    std::signal(SIGUSR1, on_time_up);

    const std::string path = argv[1];
    plot_file = path;
    CurvePlot plot;
    Drawing drawing;
    std::string error;
    if (!read_curve_plot_text(read_until_end(STDIN_FILENO), plot, error)) {
        error = "the plot was not written to '" + path + "': " + error;
    } else if (draw_curve_plot(path, plot, drawing, error)) {
        // Written whole through a temporary of its own, or not at all; a symbolic link is
        // followed, as for the table and the report.
        if (write_report_file(path, drawing.bytes, error)) {
            // The confirmation tarnel-cli waits for: the bytes written.
            std::printf("%zu\n", drawing.bytes.size());
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        error = "the plot was not written to '" + path + "': " + error;
    }
    say(error);
    return 1;
}
