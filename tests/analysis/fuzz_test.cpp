// Random bytes through the analyses' readers: list cells and CSV files come
// from web pages and from disk, so nothing in them may crash or hang.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/analysis/dates.h"
#include "core/analysis/listing_end.h"
#include "core/analysis/price_bands.h"
#include "core/lists/csv.h"
#include "core/lists/search_list.h"
#include "core/lists/search_list_csv.h"

namespace quillark {
namespace {

// Mostly the bytes date-times, numbers and CSV are made of, sometimes any byte.
std::string RandomText(std::mt19937& rng, std::size_t maxLength) {
  // Static, so it is built once for all rounds. It holds the digits, separators, quote, CR, LF and
  // exponent letters that number, date and CSV readers branch on, plus some high bytes.
  static const std::string kAlphabet = "0123456789 -/.:,\"\r\n+eE\xc4\xea\xd4\xc2\xc8\xd5\xca\xb1\xb7\xd6\xc3\xeb";
  // The length is uniform over 0..maxLength inclusive, so empty strings occur too.
  std::string out(rng() % (maxLength + 1), '\0');
  // About one character in eight is a fully random byte, which reaches control characters and
  // bytes outside the alphabet.
  for (char& c : out)
    c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : kAlphabet[rng() % kAlphabet.size()];
  return out;
}

TEST(AnalysisFuzz, RandomCellsAndFilesGiveBoundedResults) {
  // A fixed seed replays the same 300 rounds on every run, so any failure reproduces.
  std::mt19937 rng(20160805);
  const LocalDateTime now{2016, 8, 5, 9, 0, 0};
  for (int round = 0; round < 300; ++round) {
    std::vector<TextTable::Row> rows;
    for (int i = 0; i < 10; ++i) {
      TextTable::Row row(kSearchColumnCount);
      for (int c : {kColItemId, kColSalePrice, kColSales, kColListingEnd}) row[c] = RandomText(rng, 24);
      // Half the rows get a plausible date prefix with a day from 0 to 39. This reaches day-range
      // checks that pure noise would seldom hit.
      if (rng() % 2) row[kColListingEnd] = "2016/8/" + std::to_string(rng() % 40) + " " + RandomText(rng, 8);
      rows.push_back(std::move(row));
    }
    for (const auto& row : rows) {
      if (auto t = ParseDateTime(row[kColListingEnd])) {
        EXPECT_GE(t->month, 1);
        EXPECT_LE(t->month, 12);
        EXPECT_LE(t->hour, 23);
      }
    }
    // Whatever the rows hold, the grid keeps its 25 rows and the detail at least 20. The price
    // bands return exactly the requested number of bars with an axis maximum of at least 10, even
    // for random custom bounds.
    const auto grid = ComputeListingEndGrid(rows, rng() % 2, now);
    EXPECT_EQ(grid.size(), 25u);
    const auto detail = ComputeFiveMinuteDetail(rows, 1 + static_cast<int>(rng() % 24), 1 + static_cast<int>(rng() % 7), now);
    EXPECT_GE(detail.size(), 20u);
    PriceBandChoices choices;
    choices.bandCount = rng() % 2 ? 5 : 10;
    if (rng() % 3 == 0) {
      choices.customRange = true;
      choices.low = RandomText(rng, 6);
      choices.high = RandomText(rng, 6);
    }
    const auto bands = ComputePriceBands(rows, choices);
    EXPECT_EQ(bands.chart.bars.size(), static_cast<std::size_t>(choices.bandCount));
    EXPECT_GE(bands.chart.axisMaximum, 10);

    const SearchListCsv csv = ParseSearchListCsv(RandomText(rng, 400));
    // Every row read from a search-list CSV must have 12 cells, however malformed the text.
    for (const auto& row : csv.rows) EXPECT_EQ(row.size(), 12u);
    const CsvParseResult parsed = ParseCsv(RandomText(rng, 400));
    // ParseCsv either reports an error or yields records, never both.
    EXPECT_TRUE(parsed.error.empty() || parsed.records.empty());
  }
}

}  // namespace
}  // namespace quillark
