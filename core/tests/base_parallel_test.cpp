/*
 * Checks that the parallel loops hand out each piece of work exactly once. Every index or row has
 * its own atomic counter, raised by whichever thread runs the piece and read after the loop call
 * has returned.
 */
#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace ondarine {
namespace {

TEST(Parallel, EveryPieceRunsExactlyOnce) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    std::vector<std::atomic<int>> runs(count);
    parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
  }
  EXPECT_GE(worker_count(), 1u);
}

TEST(Parallel, RowRangesCoverEveryRowOnceInPiecesOfTheGivenSize) {
  // With 10 rows in pieces of 4 the ranges are 0..4, 4..8 and 8..10, so (10 + 3) / 4 = 3 pieces,
  // and the last one may be short. A piece size of 0 counts as 1: 5 rows give 5 pieces.
  const struct {
    std::size_t rows, per_piece;
  } cases[] = {{0, 4}, {1, 4}, {10, 4}, {12, 4}, {1001, 7}, {5, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> covered(c.rows);
    std::atomic<std::size_t> pieces{0};
    parallel_rows(c.rows, c.per_piece, [&](std::size_t first, std::size_t end) {
      const std::size_t size = c.per_piece == 0 ? 1 : c.per_piece;
      EXPECT_EQ(first % size, 0u);
      EXPECT_TRUE(end - first == size || end == c.rows) << first << ".." << end;
      for (std::size_t y = first; y < end; ++y) covered[y].fetch_add(1);
      pieces.fetch_add(1);
    });
    for (std::size_t y = 0; y < c.rows; ++y) ASSERT_EQ(covered[y].load(), 1) << y;
    const std::size_t size = c.per_piece == 0 ? 1 : c.per_piece;
    EXPECT_EQ(pieces.load(), (c.rows + size - 1) / size);
  }
}

}  // namespace
}  // namespace ondarine
