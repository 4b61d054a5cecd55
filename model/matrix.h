#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

// Containers of the computation. All have value semantics: assignment and passing by value
// copy every entry; std::swap (swap2D) exchanges two containers' storage in constant time.
// Entry [r][c] is row r, column c, counted from 0. A matrix need not be square.
using Complex = std::complex<double>;
using ComplexVector = std::vector<Complex>;

// A run of entries that another container owns: a row of a matrix, or a whole vector. It
// reads and writes through to its owner, and serves wherever a vector is read or written
// entry by entry. T is const for a read-only view.
template <typename T>
class VectorView {
  public:
    using value_type = std::remove_const_t<T>;

    VectorView(T* data, std::size_t size) : data_(data), size_(size) {}
    VectorView(std::vector<value_type>& v) : data_(v.data()), size_(v.size()) {}
    template <typename U = T, typename = std::enable_if_t<std::is_const_v<U>>>
    VectorView(const std::vector<value_type>& v) : data_(v.data()), size_(v.size()) {}
    template <typename U = T, typename = std::enable_if_t<std::is_const_v<U>>>
    VectorView(const VectorView<value_type>& v) : data_(v.data()), size_(v.size()) {}

    T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    T* data() const { return data_; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }
    // A copy of the entries, as an owned vector.
    operator std::vector<value_type>() const { return std::vector<value_type>(begin(), end()); }

  private:
    T* data_;
    std::size_t size_;
};

// Walks the rows of a matrix; each row is a view, so `for (auto& row : m)` reads and writes
// the matrix's own entries.
template <typename T>
class RowIterator {
  public:
    RowIterator(T* data, std::size_t cols, std::size_t row)
        : view_(data + row * cols, cols), row_(row) {}
    VectorView<T>& operator*() { return view_; }
    RowIterator& operator++() {
        view_ = VectorView<T>(view_.data() + view_.size(), view_.size());
        ++row_;
        return *this;
    }
    bool operator!=(const RowIterator& other) const { return row_ != other.row_; }

  private:
    VectorView<T> view_;
    std::size_t row_;
};

// A rows x cols matrix held as one row-major block of rows * cols entries, so that a kernel
// can walk the whole of it; [r] is a view of row r and [r][c] its entry c.
template <typename T>
class Matrix {
  public:
    Matrix() = default;
    Matrix(int rows, int cols) : rows_(rows), cols_(cols), data_(count(rows, cols)) {}
    // rows copies of one row.
    Matrix(std::size_t rows, const std::vector<T>& row)
        : rows_(static_cast<int>(rows)), cols_(static_cast<int>(row.size())) {
        data_.reserve(count(rows_, cols_));
        for (std::size_t r = 0; r < rows; ++r) data_.insert(data_.end(), row.begin(), row.end());
    }
    // Row by row; every row must have as many entries as the first.
    Matrix(std::initializer_list<std::initializer_list<T>> rows)
        : rows_(static_cast<int>(rows.size())),
          cols_(rows.size() == 0 ? 0 : static_cast<int>(rows.begin()->size())) {
        data_.reserve(count(rows_, cols_));
        for (const auto& row : rows) data_.insert(data_.end(), row.begin(), row.end());
    }

    VectorView<T> operator[](std::size_t r) { return {data_.data() + r * cols_, cols()}; }
    VectorView<const T> operator[](std::size_t r) const {
        return {data_.data() + r * cols_, cols()};
    }
    RowIterator<T> begin() { return {data_.data(), cols(), 0}; }
    RowIterator<T> end() { return {data_.data(), cols(), size()}; }
    RowIterator<const T> begin() const { return {data_.data(), cols(), 0}; }
    RowIterator<const T> end() const { return {data_.data(), cols(), size()}; }
    std::size_t size() const { return static_cast<std::size_t>(rows_); }  // rows
    std::size_t cols() const { return static_cast<std::size_t>(cols_); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

    // New extents; the entries inside both the old and the new extents keep their places and
    // values, every other entry is zero.
    void resize(int rows, int cols) {
        if (rows == rows_ && cols == cols_) return;
        Matrix fitted(rows, cols);
        for (int r = 0; r < std::min(rows, rows_); ++r)
            std::copy_n(data_.data() + r * cols_, std::min(cols, cols_), fitted.data() + r * cols);
        swap(fitted);
    }
    void fill(const T& value) { std::fill(data_.begin(), data_.end(), value); }

    void swap(Matrix& other) noexcept {
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        data_.swap(other.data_);
    }
    bool operator==(const Matrix& other) const {
        return rows_ == other.rows_ && cols_ == other.cols_ && data_ == other.data_;
    }
    bool operator!=(const Matrix& other) const { return !(*this == other); }

  private:
    static std::size_t count(int rows, int cols) {
        return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    }

    int rows_ = 0;
    int cols_ = 0;
    std::vector<T> data_;
};

template <typename T>
void swap(Matrix<T>& a, Matrix<T>& b) noexcept {
    a.swap(b);
}

using ComplexRow = VectorView<Complex>;             // a writable row or vector
using ConstComplexRow = VectorView<const Complex>;  // a row or vector that is only read
using ComplexMatrix = Matrix<Complex>;
using ComplexMatrix3D = std::vector<ComplexMatrix>;  // a list of matrices, each one block
using ComplexMatrix4D = std::vector<ComplexMatrix3D>;
using RealMatrix = Matrix<double>;

// New extents for every matrix of a list and for the list; what lies inside both the old and
// the new extents keeps its place, everything else is zero.
inline void resize_list(ComplexMatrix3D& list, int count, int rows, int cols) {
    list.resize(static_cast<std::size_t>(count));
    for (ComplexMatrix& m : list) m.resize(rows, cols);
}
