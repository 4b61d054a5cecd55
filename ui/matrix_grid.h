#pragma once

#include <wx/grid.h>

#include "model/matrix.h"

// A grid that shows one part (0 real, 1 imaginary) of one complex matrix, one "%f" text
// per cell. The panel reacts to its cell edits; the grid itself handles no events.
class matrixGrid : public wxGrid {
  public:
    matrixGrid(wxWindow* parent, wxWindowID id);
    ~matrixGrid() override;

    // Makes the grid n x n and gives every column the floating-point format. The texts of the
    // remaining cells are not significant: callers refill all n x n cells right after. The grid
    // then asks for the size of its cells, up to 8 x 8 of them; the parent lays out afresh.
    void setDimension(int n);
    // The same for a rows x cols matrix (a Kraus operator from dimension cols to rows).
    void setShape(int rows, int cols);

    // Writes part `part` of matrix[i][j] into cell (i, j) for i < rows and j < cols; any part
    // other than 0 or 1 empties the cells. Cells that the grid or the matrix does not have are
    // left out, so a redraw never writes outside the grid.
    void setGrid(ComplexMatrix matrix, int rows, int cols, int part);

  private:
    void formatColumns(int count);
    void fitToContent();
};
