/*
 * Checks the threshold tiles of amplitude-modulated screening and the Bayer matrices behind their
 * ordered variants. The matrix and the order parser are tested first, on their own, because the
 * Bayer tile tests then take their expected values from bayer_matrix. Tiles are built through one
 * parameter helper and read through one accessor, and compared with hand-computed pixels, with
 * other tiles or with the matrix. The tests share no state, so they can run in any order.
 */
#include "am/am_tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <string>

namespace ondarine {
namespace {

AmParams am(const std::string& shape, float cell = 8.0f, float aspect = 1.6f) {
  AmParams p;
  p.shape = shape;
  p.cell = cell;
  p.aspect = aspect;
  return p;
}

// Values are stored row by row. The row is widened before the multiplication so the index is
// computed in size_t; there is no range check, so row and col must stay below side.
float at(const AmTile& t, std::uint32_t row, std::uint32_t col) { return t.values[std::size_t{row} * t.side + col]; }

TEST(BayerMatrix, TwoByTwoAndPowersOfTwo) {
  EXPECT_EQ(bayer_matrix(2), (std::vector<std::vector<std::uint32_t>>{{0, 2}, {3, 1}}));
  EXPECT_EQ(bayer_matrix(0), (std::vector<std::vector<std::uint32_t>>{{0}}));
  EXPECT_EQ(bayer_matrix(1).size(), 1u);
  EXPECT_EQ(bayer_matrix(3).size(), 4u);
  EXPECT_EQ(bayer_matrix(9).size(), 16u);
  const auto m = bayer_matrix(8);
  // Sorted, the 64 entries must equal 0 to 63, which proves that no rank is missing or repeated.
  std::vector<std::uint32_t> all;
  for (const auto& row : m) {
    ASSERT_EQ(row.size(), 8u);
    all.insert(all.end(), row.begin(), row.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::uint32_t> expected(64);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(all, expected);
}

// Sizes round up to a power of two (9 gives 16) but stop at 1024, so an enormous request cannot
// exhaust memory.
TEST(BayerMatrix, HugeOrderIsBounded) { EXPECT_EQ(bayer_matrix(std::uint64_t{1} << 40).size(), 1024u); }

// A missing, malformed or overflowing number gives 8, values below 2 are raised to 2, and 0 means
// the name is not a Bayer shape. The prefix is case-sensitive.
TEST(BayerOrder, ReadsTheSizeAfterThePrefix) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"bayer", 8},  {"bayerx", 8},  {"bayer-", 8},  {"bayer-3", 8},  {"bayer+", 8},
      {"bayer+4", 4}, {"bayer0", 2}, {"bayer1", 2},  {"bayer2", 2},   {"bayer3", 3},
      {"bayer16", 16}, {"bayer4x", 8}, {"bayer++4", 8}, {"bayer99999999999999999999", 8},
      {"round", 0},  {"Bayer4", 0},  {"baye", 0},
  };
  for (const auto& [shape, order] : cases) EXPECT_EQ(bayer_order(shape), order) << shape;
}

struct CellCase {
  float cell;
  std::uint32_t side;
};

// A side holds whole cells and reaches at least 64 pixels: cell 6 needs 11 cells, hence 66, and
// 2.5 needs 26, hence 65. Zero, negative and NaN cells give 64, and huge ones stop at 1024.
TEST(AmTile, SpotTileSides) {
  const CellCase cases[] = {{8, 64},   {6, 66},  {2.5f, 65}, {1, 64}, {0, 64}, {-5, 64},
                            {100, 100}, {64, 64}, {std::numeric_limits<float>::quiet_NaN(), 64},
                            {1e9f, 1024}};
  for (const CellCase& c : cases) {
    const AmTile t = am_tile(am("round", c.cell));
    EXPECT_EQ(t.side, c.side) << "cell " << c.cell;
    EXPECT_EQ(t.values.size(), std::size_t{t.side} * t.side);
  }
}

TEST(AmTile, CellsRepeatWithTheirPeriod) {
  const AmTile eight = am_tile(am("euclid", 8));
  for (std::uint32_t r = 0; r < 64; ++r)
    for (std::uint32_t i = 0; i + 8 < 64; ++i) ASSERT_EQ(at(eight, r, i), at(eight, r, i + 8));
  // Period 2.5: every fifth pixel repeats.
  const AmTile fractional = am_tile(am("round", 2.5f));
  // Two cells of 2.5 span five whole pixels. The comparison allows a small tolerance because
  // fractional positions may round differently from cell to cell.
  for (std::uint32_t i = 0; i + 5 < 65; ++i) EXPECT_NEAR(at(fractional, 0, i), at(fractional, 0, i + 5), 1e-5f);
  // The cell centre holds the highest value of a round dot.
  EXPECT_EQ(*std::max_element(eight.values.begin(), eight.values.begin() + 8 * 64), at(eight, 3, 3));
}

TEST(AmTile, UnknownShapesAndBadAspectsFallBack) {
  const AmTile round = am_tile(am("round"));
  EXPECT_EQ(am_tile(am("Round")).values, round.values);
  EXPECT_EQ(am_tile(am("star")).values, round.values);
  const AmTile ellipse = am_tile(am("ellipse", 8, 1.6f));
  // Zero and negative aspects must give the same tile as 1.6, while 2.5 must change it, which
  // shows that the aspect is really used.
  EXPECT_EQ(am_tile(am("ellipse", 8, 0.0f)).values, ellipse.values);
  EXPECT_EQ(am_tile(am("ellipse", 8, -2.0f)).values, ellipse.values);
  EXPECT_NE(am_tile(am("ellipse", 8, 2.5f)).values, ellipse.values);
}

TEST(AmTile, ShapeProfiles) {
  const AmTile round = am_tile(am("round"));
  const AmTile inverted = am_tile(am("invround"));
  for (std::size_t i = 0; i < round.values.size(); ++i) ASSERT_EQ(inverted.values[i], -round.values[i]);
  const AmTile line = am_tile(am("line"));
  for (std::uint32_t r = 0; r < line.side; ++r)
    for (std::uint32_t i = 1; i < line.side; ++i) ASSERT_EQ(at(line, r, i), at(line, r, 0));
  // Corner pixel of a cell (x = y = -0.875): square, diamond and cross by their formulas.
  EXPECT_FLOAT_EQ(at(am_tile(am("square")), 0, 0), 1.0f - 0.875f);
  // With |x| + |y| = 1.75 this is about -0.237, so values may be negative.
  EXPECT_FLOAT_EQ(at(am_tile(am("diamond")), 0, 0), 1.0f - 0.7071f * 1.75f);
  EXPECT_FLOAT_EQ(at(am_tile(am("cross")), 0, 0), 0.125f - 0.25f * 0.875f);
  // Euclid turns square beyond the diamond |x| + |y| = 1.
  EXPECT_FLOAT_EQ(at(am_tile(am("euclid")), 0, 0), 2.0f * 0.125f * 0.125f - 1.0f);
}

TEST(AmTile, BayerTiles) {
  const AmTile b16 = am_tile(am("bayer16", 8));
  ASSERT_EQ(b16.side, 8u);
  const auto m16 = bayer_matrix(16);
  // Eight pixels span sixteen matrix entries, so pixel 3 reads entry 6. Ranks are negated, making
  // the lowest rank the highest value.
  for (std::uint32_t r = 0; r < 8; ++r)
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(at(b16, r, i), -static_cast<float>(m16[2 * r][2 * i]));

  // Order 3 uses three rows and columns of the 4 x 4 matrix.
  const AmTile b3 = am_tile(am("bayer3", 9));
  ASSERT_EQ(b3.side, 9u);
  const auto m4 = bayer_matrix(4);
  std::set<float> used(b3.values.begin(), b3.values.end());
  std::set<float> expected;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) expected.insert(-static_cast<float>(m4[r][c]));
  // Sets compare only which values occur, not where they lie or how often.
  EXPECT_EQ(used, expected);

  // Index 0 gives the highest value.
  const AmTile b2 = am_tile(am("bayer2", 4));
  EXPECT_EQ(*std::max_element(b2.values.begin(), b2.values.end()), at(b2, 0, 0));
  EXPECT_EQ(am_tile(am("bayer", 8)).values, am_tile(am("bayer8", 8)).values);
}

TEST(AmTile, HugeBayerOrderAndCellAreBounded) {
  const AmTile t = am_tile(am("bayer4000000000", 5000.0f));
  EXPECT_EQ(t.side, 1024u);
  EXPECT_EQ(t.values.size(), 1024u * 1024u);
}

}  // namespace
}  // namespace ondarine
