/*
 * Implements the move operations of SparseMatrix and the builder that fills its compressed-row
 * arrays. startRow appends the current entry count as the new row's first offset, insert appends
 * an entry to that row when its magnitude exceeds the threshold, and build adds the offsets of
 * rows never started plus the end offset before moving the matrix out.
 */
#include "detection/SparseMatrix.h"

#include <cmath>
#include <stdexcept>
#include <utility>

// The fields start at their defaults and then take the other's values through move assignment.
SparseMatrix::SparseMatrix(SparseMatrix&& other) noexcept
{
    *this = std::move(other);
}

SparseMatrix& SparseMatrix::operator=(SparseMatrix&& other) noexcept
{
    if (this == &other)
        return *this;
    rows_ = other.rows_;
    cols_ = other.cols_;
    elementCount_ = other.elementCount_;
    threshold_ = other.threshold_;
    entries_ = std::move(other.entries_);
    rowStarts_ = std::move(other.rowStarts_);
    // Clearing makes the moved-from matrix hold no entries or offsets whatever state the vector
    // move leaves behind.
    other.entries_.clear();
    other.rowStarts_.clear();
    return *this;
}

SparseMatrixBuilder::SparseMatrixBuilder(std::uint32_t rows, std::uint32_t cols, float threshold)
{
    matrix_.rows_ = rows;
    matrix_.cols_ = cols;
    matrix_.elementCount_ = rows * cols;
    matrix_.threshold_ = threshold;
    matrix_.rowStarts_.reserve(std::size_t{rows} + 1);
}

void SparseMatrixBuilder::startRow()
{
    // rowStarts holds one offset per started row, so its size counts the started rows; build
    // appends the final end offset.
    if (matrix_.rowStarts_.size() >= matrix_.rows_)
        throw std::logic_error("Cannot start a new row after the last row. All rows are inserted.");
    matrix_.rowStarts_.push_back(static_cast<std::uint32_t>(matrix_.entries_.size()));
}

void SparseMatrixBuilder::insert(std::uint32_t colIndex, std::complex<float> value)
{
    std::vector<KernelEntry>& entries = matrix_.entries_;
    if (matrix_.rowStarts_.empty())
        throw std::logic_error("No row started before inserting a value");
    // The column order is only checked when the current row already holds an entry; a row's first
    // entry may take any column.
    if (entries.size() > matrix_.rowStarts_.back() && colIndex <= entries.back().column)
        throw std::invalid_argument("Previous inserted column index is greater or equal to the passed colIndex");
    // A column beyond the matrix would later index past the spectrum it is multiplied with.
    if (colIndex >= matrix_.cols_)
        throw std::out_of_range("'colIndex' lies beyond the last column");

    // Most kernel values lie far from the threshold; the squared modulus
    // (exact enough in double) decides those without the costlier hypot,
    // which still decides the values within a hair of the threshold.
    const double re = value.real();
    const double im = value.imag();
    const double squared = re * re + im * im;
    const double t = matrix_.threshold_;
    bool keep;
    // With threshold 0.01, t² is 1e-4; a value of 0.005 has squared modulus 2.5e-5 and is dropped
    // without hypot. Only values within 0.01 percent of t² reach hypot. A threshold of 0 or below
    // skips both shortcuts, and hypot then drops exactly the zero values at threshold 0.
    if (t > 0.0 && squared < t * t * (1.0 - 1e-4))
        keep = false;
    else if (t > 0.0 && squared > t * t * (1.0 + 1e-4))
        keep = true;
    else
        keep = std::hypot(value.real(), value.imag()) > matrix_.threshold_;
    if (keep)
        entries.push_back({colIndex, value});
}

SparseMatrix SparseMatrixBuilder::build()
{
    // With 3 rows and 2 started, two offsets equal to the entry count are pushed: an empty third
    // row and the end offset.
    while (matrix_.rowStarts_.size() < std::size_t{matrix_.rows_} + 1)
        matrix_.rowStarts_.push_back(static_cast<std::uint32_t>(matrix_.entries_.size()));
    SparseMatrix result = std::move(matrix_);
    // Leaves the builder holding a default, empty matrix.
    matrix_ = SparseMatrix();
    return result;
}
