/*
 * Plots mutual information against iteration, with one line per attempt. Record only appends to a
 * list guarded by a mutex, so another thread can call it. Flush takes that list in one swap and
 * adds each point to its attempt's line. A line is created when its attempt first appears, so
 * lines keep the order in which attempts first arrive. Flush then redraws, and Clear empties both
 * the list and the lines. Draw does nothing until the PLplot stream exists, and OnCreate draws
 * once it does.
 */
#include "ui/iteration_plot.h"

#include <algorithm>

namespace {

const wxSize plot_size(440, 200);
// Line l takes colour 2 + l % 6, so the seventh attempt's line reuses the first line's colour.
constexpr int line_colours = 6;  // colours 2 to 7 of PLplot's map 0 cycle over the lines

}  // namespace

IterationPlot::IterationPlot(wxWindow* parent, wxWindowID id) : wxPLplotwindow<wxPanel>(true) {
    Create(parent, id, wxDefaultPosition, plot_size);
    SetMinSize(plot_size);
    setCanvasColour(*wxWHITE);
}

void IterationPlot::Record(int attempt, int iteration, double mutual_information) {
    const std::lock_guard<std::mutex> lock(recordedMutex);
    recorded.push_back({attempt, {iteration, mutual_information}});
}

void IterationPlot::Flush() {
    std::vector<std::pair<int, Point>> arrived;
    {
        const std::lock_guard<std::mutex> lock(recordedMutex);
        // The swap holds the lock only for the exchange. Points recorded while the lines are drawn
        // wait for the next Flush.
        arrived.swap(recorded);
    }
    if (arrived.empty()) return;
    for (const auto& [attempt, point] : arrived) {
        auto line = std::find_if(lines.begin(), lines.end(), [attempt = attempt](const Line& l) {
            return l.attempt == attempt;
        });
        if (line == lines.end()) line = lines.insert(lines.end(), Line{attempt, {}});
        line->points.push_back(point);
    }
    Draw();
}

void IterationPlot::Clear() {
    {
        const std::lock_guard<std::mutex> lock(recordedMutex);
        recorded.clear();
    }
    lines.clear();
    Draw();
}

int IterationPlot::PointCount() const {
    int count = 0;
    for (const Line& line : lines) count += static_cast<int>(line.points.size());
    return count;
}

void IterationPlot::OnCreate(wxWindowCreateEvent& event) {
    wxPLplotwindow<wxPanel>::OnCreate(event);
    Draw();
}

void IterationPlot::Draw() {
    wxPLplotstream* stream = GetStream();
    if (!stream) return;  // drawn once the window exists
    // The x axis runs from 1 to at least 2. The y axis runs from 0 to 5% above the highest value,
    // or to 1 when no value is above 0. For example, a highest of 0.8 bits gives a top of 0.84.
    double last_iteration = 1, highest = 0;
    for (const Line& line : lines) {
        for (const Point& point : line.points) {
            last_iteration = std::max(last_iteration, static_cast<double>(point.iteration));
            highest = std::max(highest, point.mutual_information);
        }
    }
    stream->adv(0);
    stream->scolbg(255, 255, 255);
    stream->scol0(1, 0, 0, 0);
    const int colours[line_colours][3] = {{31, 90, 180},  {200, 80, 30},   {40, 150, 60},
                                          {150, 60, 160}, {120, 120, 120}, {20, 160, 170}};
    for (int c = 0; c < line_colours; ++c)
        stream->scol0(2 + c, colours[c][0], colours[c][1], colours[c][2]);
    stream->schr(0, 1.1);
    stream->col0(1);
    stream->env(1, std::max(2.0, last_iteration), 0, highest > 0 ? highest * 1.05 : 1, 0, 0);
    stream->lab("iteration", "mutual information (bits)", "");
    stream->width(1.5);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto& points = lines[l].points;
        std::vector<PLFLT> x, y;
        for (const Point& point : points) {
            x.push_back(point.iteration);
            y.push_back(point.mutual_information);
        }
        stream->col0(2 + static_cast<int>(l % line_colours));
        // A single point cannot form a line, so it is marked with symbol 17 instead. A line with
        // no points draws nothing.
        if (x.size() > 1) stream->line(static_cast<PLINT>(x.size()), x.data(), y.data());
        if (x.size() == 1) stream->poin(1, x.data(), y.data(), 17);
    }
    RenewPlot();
}
