#include "ui/matrix_grid.h"

#include <wx/settings.h>

#include <algorithm>

namespace {

constexpr int initial_size = 4;
constexpr int column_width = 60;  // pixels
constexpr int row_height = 17;    // pixels
constexpr int shown_decimals = 4;
// Rows and columns shown at most; a larger matrix scrolls inside the grid.
constexpr int largest_shown = 8;

}  // namespace

matrixGrid::matrixGrid(wxWindow* parent, wxWindowID id) : wxGrid(parent, id) {
    CreateGrid(initial_size, initial_size, wxGridSelectCells);
    SetRowLabelSize(0);
    SetColLabelSize(0);
    SetDefaultColSize(column_width, true);
    SetDefaultRowSize(row_height, true);
    formatColumns(initial_size);
    fitToContent();
}

matrixGrid::~matrixGrid() = default;

void matrixGrid::setDimension(int n) {
    setShape(n, n);
}

void matrixGrid::setShape(int rows, int cols) {
    const int currentRows = GetNumberRows(), currentCols = GetNumberCols();
    if (rows > currentRows) AppendRows(rows - currentRows);
    if (rows < currentRows) DeleteRows(rows, currentRows - rows);
    if (cols > currentCols) AppendCols(cols - currentCols);
    if (cols < currentCols) DeleteCols(cols, currentCols - cols);
    formatColumns(cols);
    fitToContent();
}

void matrixGrid::setGrid(ComplexMatrix matrix, int rows, int cols, int part) {
    // One repaint for the whole matrix, not one per cell (a run's end refills up to 32 x 32).
    const wxGridUpdateLocker oneRepaint(this);
    rows = std::min({rows, GetNumberRows(), static_cast<int>(matrix.size())});
    for (int i = 0; i < rows; ++i) {
        const int row_cols = std::min({cols, GetNumberCols(), static_cast<int>(matrix[i].size())});
        for (int j = 0; j < row_cols; ++j) {
            wxString text;
            if (part == 0)
                text = wxString::Format("%f", matrix[i][j].real());
            else if (part == 1)
                text = wxString::Format("%f", matrix[i][j].imag());
            SetCellValue(i, j, text);
        }
    }
}

void matrixGrid::fitToContent() {
    const int rows = GetNumberRows(), cols = GetNumberCols();
    // The cells' extent plus the one-pixel line after the last; a scroll bar where cells are
    // left out.
    const int shownCols = std::min(cols, largest_shown), shownRows = std::min(rows, largest_shown);
    int width = shownCols * column_width + 1, height = shownRows * row_height + 1;
    if (cols > largest_shown) height += wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
    if (rows > largest_shown) width += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    const wxSize size = wxSize(width, height) + GetWindowBorderSize();
    SetMinSize(size);
    SetMaxSize(size);
    SetSize(size);
}

void matrixGrid::formatColumns(int count) {
    for (int col = 0; col < count; ++col) SetColFormatFloat(col, -1, shown_decimals);
}
