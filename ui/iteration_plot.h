#pragma once

#include <wx/panel.h>

// wxPLplotwindow.h uses the toolkit's own names before including them.
#include <wx/dcbuffer.h>
#include <wx/timer.h>
#include <wxPLplotwindow.h>

#include <mutex>
#include <vector>

// The mutual information of a run against the iteration, drawn with PLplot: one line per
// attempt (or start), redrawn while the run goes on and once more when it ends. Points arrive
// from the run's thread through Record and reach the plot on the window's thread through Flush.
class IterationPlot : public wxPLplotwindow<wxPanel> {
  public:
    explicit IterationPlot(wxWindow* parent, wxWindowID id = wxID_ANY);

    // Any thread: keeps one point until the next Flush.
    void Record(int attempt, int iteration, double mutual_information);
    // Window's thread: adds the recorded points to the lines and redraws.
    void Flush();
    // Window's thread: forgets every line and point (a new run begins).
    void Clear();

    struct Point {
        int iteration;
        double mutual_information;  // bits
    };
    struct Line {
        int attempt;
        std::vector<Point> points;
    };
    const std::vector<Line>& Lines() const { return lines; }
    int PointCount() const;

  protected:
    void OnCreate(wxWindowCreateEvent& event) override;

  private:
    void Draw();

    std::vector<Line> lines;
    std::mutex recordedMutex;                     // guards recorded
    std::vector<std::pair<int, Point>> recorded;  // (attempt, point), oldest first
};
