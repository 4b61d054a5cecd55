/*
 * Checks the grid's fresh 4 x 4 layout with hidden labels and four-decimal float columns. It also
 * checks how setDimension resizes the grid, and how setGrid writes one part of a complex matrix
 * block as %f text. Each test builds a frame holding one grid in SetUp, and TearDown destroys it
 * again.
 */
#include "ui/matrix_grid.h"

#include <wx/frame.h>

#include "tests/ui/wx_test_support.h"
#include "ui/ids.h"

namespace {

class MatrixGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "grid");
        grid = new matrixGrid(frame, ID_GRID_CAP);
        frame->Show();
    }
    void TearDown() override {
        // wx deletes a destroyed top-level window later, so pending events are processed here,
        // before the next test builds its own frame.
        frame->Destroy();
        pumpEvents();
    }

    // The grid is expected to stay square, so one size checks both the rows and the columns.
    void expectSize(int n) {
        EXPECT_EQ(grid->GetNumberRows(), n) << "rows";
        EXPECT_EQ(grid->GetNumberCols(), n) << "columns";
    }
    // The precision of the column's floating-point format; -1 when it has none.
    int floatPrecision(int col) {
        wxGridCellRenderer* renderer = grid->GetCellRenderer(0, col);
        const auto* floatRenderer = dynamic_cast<wxGridCellFloatRenderer*>(renderer);
        const int precision = floatRenderer != nullptr ? floatRenderer->GetPrecision() : -1;
        // GetCellRenderer hands back a reference the caller must release. Releasing it only after
        // GetPrecision keeps the cast pointer valid while it is read.
        renderer->DecRef();
        return precision;
    }

    wxFrame* frame = nullptr;
    matrixGrid* grid = nullptr;
};

TEST_F(MatrixGridTest, NewGridIsFourByFourBlankWithHiddenLabels) {
    expectSize(4);
    EXPECT_EQ(grid->GetRowLabelSize(), 0);
    EXPECT_EQ(grid->GetColLabelSize(), 0);
    EXPECT_EQ(grid->GetDefaultColSize(), 60);
    EXPECT_EQ(grid->GetDefaultRowSize(), 17);
    EXPECT_EQ(grid->GetId(), ID_GRID_CAP);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(grid->GetCellValue(r, c), "") << r << "," << c;
    // The precision is checked on row 0 only, since the renderer is asked for by column.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(floatPrecision(c), 4) << "column " << c;
}

TEST_F(MatrixGridTest, SetDimensionMakesSquareGridsWithEveryColumnFloatFormatted) {
    // The sizes grow, shrink, repeat one size, jump to 30, fall to 1 and return to 4. After each
    // resize every column, new ones included, must carry the four-decimal format.
    for (const int n : {6, 2, 2, 30, 1, 4}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        grid->setDimension(n);
        expectSize(n);
        for (int c = 0; c < n; ++c) EXPECT_EQ(floatPrecision(c), 4) << "column " << c;
    }
}

TEST_F(MatrixGridTest, SetDimensionWithTheCurrentSizeKeepsEveryCell) {
    grid->SetCellValue(3, 3, "keep");
    // 4 is the fresh grid's size, so this call must leave the text in the far corner cell in
    // place.
    grid->setDimension(4);
    EXPECT_EQ(grid->GetCellValue(3, 3), "keep");
}

TEST_F(MatrixGridTest, SetGridWritesTheChosenPartInPercentFFormat) {
    struct Case {
        int part;
        const char* text;
    };
    const ComplexMatrix matrix(2, ComplexVector(2, Complex(0.5, -2.0)));
    // Part 0 writes the real part and part 1 the imaginary one, each with six decimals. Part 2
    // names neither, and the cell's "old" text is replaced by empty text.
    for (const Case& c : {Case{0, "0.500000"}, Case{1, "-2.000000"}, Case{2, ""}}) {
        grid->SetCellValue(1, 1, "old");
        grid->setGrid(matrix, 2, 2, c.part);
        EXPECT_EQ(grid->GetCellValue(1, 1), c.text) << "part " << c.part;
    }
}

TEST_F(MatrixGridTest, SetGridWritesOnlyTheBlockItIsGivenAndNeverOutsideTheGrid) {
    grid->SetCellValue(2, 0, "below");
    grid->SetCellValue(0, 2, "right");
    const ComplexMatrix matrix(30, ComplexVector(30, Complex(1.0, 0.0)));
    // Only a 2 x 2 block of the 30 x 30 matrix is written, so only rows and columns 0 and 1 of the
    // 4 x 4 grid change.
    grid->setGrid(matrix, 2, 2, 0);
    EXPECT_EQ(grid->GetCellValue(1, 1), "1.000000");
    EXPECT_EQ(grid->GetCellValue(2, 0), "below");
    EXPECT_EQ(grid->GetCellValue(0, 2), "right");

    // A block larger than the grid fills the cells the grid has and nothing more.
    grid->setDimension(2);
    grid->setGrid(matrix, 5, 5, 0);
    expectSize(2);
    EXPECT_EQ(grid->GetCellValue(1, 1), "1.000000");
}

}  // namespace
