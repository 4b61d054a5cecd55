#include "ui/matrix_grid.h"

#include <algorithm>

namespace {

constexpr int initial_size = 4;
constexpr int column_width = 60;  // pixels
constexpr int row_height = 17;    // pixels
constexpr int shown_decimals = 4;

}  // namespace

matrixGrid::matrixGrid(wxWindow* parent, wxWindowID id)
    : wxGrid(parent, id, wxDefaultPosition, wxSize(500, 85)) {
    CreateGrid(initial_size, initial_size, wxGridSelectCells);
    SetRowLabelSize(0);
    SetColLabelSize(0);
    SetDefaultColSize(column_width, true);
    SetDefaultRowSize(row_height, true);
    formatColumns(initial_size);
}

matrixGrid::~matrixGrid() = default;

void matrixGrid::setDimension(int n) {
    const int current = GetNumberCols();
    if (n > current) {
        AppendRows(n - current);
        AppendCols(n - current);
    } else if (n < current) {
        DeleteRows(n, current - n);
        DeleteCols(n, current - n);
    }
    formatColumns(n);
}

void matrixGrid::setGrid(ComplexMatrix matrix, int rows, int cols, int part) {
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

void matrixGrid::formatColumns(int count) {
    for (int col = 0; col < count; ++col) SetColFormatFloat(col, -1, shown_decimals);
}
