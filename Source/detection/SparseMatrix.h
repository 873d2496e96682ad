#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

// One stored value of a spectral kernel row.
struct KernelEntry {
    std::uint32_t column;
    std::complex<float> value;
};

// A read-only sparse complex matrix in compressed-row form: the entries of
// row r are entries()[rowStarts()[r] .. rowStarts()[r + 1]), columns strictly
// ascending. Made by SparseMatrixBuilder. Movable, not copyable; a moved-from
// matrix keeps its scalars but no entries.
class SparseMatrix {
public:
    SparseMatrix() = default;
    SparseMatrix(SparseMatrix&& other) noexcept;
    SparseMatrix& operator=(SparseMatrix&& other) noexcept;
    SparseMatrix(const SparseMatrix&) = delete;
    SparseMatrix& operator=(const SparseMatrix&) = delete;

    std::uint32_t rows() const { return rows_; }
    std::uint32_t cols() const { return cols_; }
    std::uint32_t elementCount() const { return elementCount_; }
    float threshold() const { return threshold_; }
    const std::vector<KernelEntry>& entries() const { return entries_; }
    const std::vector<std::uint32_t>& rowStarts() const { return rowStarts_; }

    // The stored entries of row r (r < rows()).
    std::span<const KernelEntry> row(std::uint32_t r) const
    {
        return {entries_.data() + rowStarts_[r], entries_.data() + rowStarts_[r + 1]};
    }

private:
    friend class SparseMatrixBuilder;

    std::uint32_t rows_ = 0;
    std::uint32_t cols_ = 0;
    std::uint32_t elementCount_ = 0;
    std::vector<KernelEntry> entries_;
    std::vector<std::uint32_t> rowStarts_;
    float threshold_ = 0.0f;
};

// Builds a SparseMatrix row by row, keeping only values whose magnitude
// exceeds the threshold.
class SparseMatrixBuilder {
public:
    SparseMatrixBuilder(std::uint32_t rows, std::uint32_t cols, float threshold);

    // Begins the next row. Throws std::logic_error ("Cannot start a new row
    // after the last row. All rows are inserted.") when all rows are started.
    void startRow();

    // Stores {colIndex, value} in the current row when |value| > threshold.
    // Throws std::invalid_argument ("Previous inserted column index is greater
    // or equal to the passed colIndex") when colIndex does not exceed the
    // row's last stored column, std::out_of_range when colIndex >= cols, and
    // std::logic_error when no row was started.
    void insert(std::uint32_t colIndex, std::complex<float> value);

    // Closes the remaining rows (left empty) and hands everything over; the
    // builder is left empty.
    SparseMatrix build();

private:
    SparseMatrix matrix_;
};
