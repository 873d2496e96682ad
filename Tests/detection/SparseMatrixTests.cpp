/*
 * Exercises the builder that turns row-by-row insertions into a compressed sparse matrix, and the
 * matrix it produces. Rows are opened one at a time with startRow, columns inside a row must rise,
 * and only values whose modulus is strictly above the threshold are stored. build yields a flat
 * entry list plus row offsets, so rows that were never started come out empty. The tests also pin
 * the error messages, the 32-bit element count and what a move leaves behind.
 */
#include "detection/SparseMatrix.h"

#include "DetectionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reduces a row to its column indices so rows can be compared with a plain vector literal.
std::vector<std::uint32_t> columnsOf(std::span<const KernelEntry> row)
{
    std::vector<std::uint32_t> columns;
    for (const KernelEntry& entry : row)
        columns.push_back(entry.column);
    return columns;
}

} // namespace

TEST(SparseMatrixBuilder, KeepsOnlyValuesAboveTheThresholdRowByRow)
{
    SparseMatrixBuilder builder(4, 6, 0.5f);
    builder.startRow();
    builder.insert(0, {1.0f, 0.0f});
    builder.insert(1, {0.5f, 0.0f});  // at the threshold: dropped
    builder.insert(2, {0.3f, 0.4f});  // modulus 0.5: dropped
    builder.insert(3, {0.0f, -0.6f}); // kept
    builder.startRow();
    builder.insert(0, {0.1f, 0.1f});  // dropped: the row stays empty
    builder.startRow();
    builder.insert(5, {-2.0f, 1.0f});
    // The fourth row is never started.
    const SparseMatrix matrix = builder.build();

    EXPECT_EQ(matrix.rows(), 4u);
    EXPECT_EQ(matrix.cols(), 6u);
    // elementCount is rows times columns, 4 x 6 = 24, not the number of stored entries.
    EXPECT_EQ(matrix.elementCount(), 24u);
    EXPECT_EQ(matrix.threshold(), 0.5f);
    // Row offsets have rows + 1 values and row i spans offsets i to i + 1: row 0 stores columns 0
    // and 3 (0 to 2), row 1 adds nothing (2 to 2), row 2 adds column 5 (2 to 3) and the unstarted
    // row 3 stays at 3.
    EXPECT_EQ(matrix.rowStarts(), (std::vector<std::uint32_t>{0, 2, 2, 3, 3}));
    EXPECT_EQ(columnsOf(matrix.row(0)), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_TRUE(matrix.row(1).empty());
    EXPECT_EQ(columnsOf(matrix.row(2)), (std::vector<std::uint32_t>{5}));
    EXPECT_TRUE(matrix.row(3).empty());
    EXPECT_EQ(matrix.row(0)[1].value, std::complex<float>(0.0f, -0.6f));
    EXPECT_EQ(matrix.row(2)[0].value, std::complex<float>(-2.0f, 1.0f));
}

TEST(SparseMatrixBuilder, KernelThresholdIsStrict)
{
    SparseMatrixBuilder builder(1, 4, 0.0054f);
    builder.startRow();
    // A modulus of exactly 0.0054 is dropped whether it lies on the real or the imaginary axis;
    // only the next float up survives.
    builder.insert(0, {0.0054f, 0.0f});
    builder.insert(1, {0.0f, -0.0054f});
    builder.insert(2, {std::nextafter(0.0054f, 1.0f), 0.0f});
    const SparseMatrix matrix = builder.build();
    EXPECT_EQ(columnsOf(matrix.row(0)), (std::vector<std::uint32_t>{2}));
}

TEST(SparseMatrixBuilder, ColumnsMustRiseAfterTheLastStoredEntry)
{
    SparseMatrixBuilder builder(2, 10, 0.5f);
    builder.startRow();
    builder.insert(4, {1.0f, 0.0f});
    const std::string text = "Previous inserted column index is greater or equal to the passed colIndex";
    // Even a value the threshold would drop is refused.
    expectThrowWithText<std::invalid_argument>([&] { builder.insert(4, {0.0f, 0.0f}); }, text);
    expectThrowWithText<std::invalid_argument>([&] { builder.insert(2, {1.0f, 0.0f}); }, text);
    // Only the last stored entry counts: a dropped column 8 does not block 6.
    builder.insert(8, {0.1f, 0.0f});
    builder.insert(6, {1.0f, 0.0f});
    // A new row starts its columns afresh.
    builder.startRow();
    builder.insert(0, {1.0f, 0.0f});
    const SparseMatrix matrix = builder.build();
    EXPECT_EQ(columnsOf(matrix.row(0)), (std::vector<std::uint32_t>{4, 6}));
    EXPECT_EQ(columnsOf(matrix.row(1)), (std::vector<std::uint32_t>{0}));
}

TEST(SparseMatrixBuilder, RefusesRowsAndColumnsBeyondTheMatrix)
{
    SparseMatrixBuilder builder(1, 3, 0.0f);
    // Inserting before the first startRow is refused.
    EXPECT_THROW(builder.insert(0, {1.0f, 0.0f}), std::logic_error);
    builder.startRow();
    expectThrowWithText<std::logic_error>([&] { builder.startRow(); },
                                          "Cannot start a new row after the last row. All rows are inserted.");
    // With 3 columns the valid indices are 0 to 2.
    EXPECT_THROW(builder.insert(3, {1.0f, 0.0f}), std::out_of_range);
    builder.insert(2, {1.0f, 0.0f});
    const SparseMatrix matrix = builder.build();
    EXPECT_EQ(matrix.entries().size(), 1u);
    EXPECT_EQ(matrix.rowStarts(), (std::vector<std::uint32_t>{0, 1}));
}

TEST(SparseMatrixBuilder, ElementCountIsA32BitProduct)
{
    SparseMatrixBuilder builder(65536, 65537, 0.0f);
    // 65536 x 65537 is 2^32 + 65536, which wraps to 65536 in 32 bits.
    EXPECT_EQ(builder.build().elementCount(), 65536u);
}

TEST(SparseMatrix, DefaultIsEmptyAndMovesTakeTheEntriesOver)
{
    const SparseMatrix empty;
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.cols(), 0u);
    EXPECT_EQ(empty.elementCount(), 0u);
    EXPECT_EQ(empty.threshold(), 0.0f);
    EXPECT_TRUE(empty.entries().empty());
    EXPECT_TRUE(empty.rowStarts().empty());

    SparseMatrixBuilder builder(2, 3, 0.25f);
    builder.startRow();
    builder.insert(1, {1.0f, 2.0f});
    SparseMatrix source = builder.build();
    SparseMatrix target;
    target = std::move(source);
    EXPECT_EQ(target.rows(), 2u);
    EXPECT_EQ(target.cols(), 3u);
    EXPECT_EQ(target.threshold(), 0.25f);
    EXPECT_EQ(columnsOf(target.row(0)), (std::vector<std::uint32_t>{1}));
    // A move assignment empties the source's entries and offsets but leaves its row count as it
    // was.
    EXPECT_TRUE(source.entries().empty());
    EXPECT_TRUE(source.rowStarts().empty());
    EXPECT_EQ(source.rows(), 2u);

    const SparseMatrix constructed(std::move(target));
    EXPECT_EQ(constructed.entries().size(), 1u);
    EXPECT_TRUE(target.entries().empty());
}
