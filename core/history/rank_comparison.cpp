/*
 * Compares two saved rank queries by (关键词, 端). FirstRows indexes each list by the first row of
 * each key. CompareRankQueries then walks `newer` in its own order, skips every later row of a key
 * already seen, and finds the matching first row in `older`. StandingOf reads each 总排名 as a place,
 * not found, or unknown, and a result row is built only for a pair whose standing changed in one
 * of four ways. The maps hold pointers into the caller's vectors, so both must outlive the call.
 */
#include "core/history/rank_comparison.h"

#include <map>
#include <string>
#include <utility>

#include "core/lists/rank_list.h"
#include "core/text/charset.h"

namespace quillark {

namespace {

using Key = std::pair<std::string, std::string>;  // (关键词, 端)

// A column outside the row reads as an empty cell instead of failing. The reference is to a
// function-local static, so it stays valid after the call returns.
const std::string& Cell(const TextTable::Row& row, int column) {
  static const std::string empty;
  return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
}

Key KeyOf(const TextTable::Row& row) { return {Cell(row, kRankColKeyword), Cell(row, kRankColEnd)}; }

// What a 总排名 says: a place, not found within the pages searched, or
// unknown (a page could not be fetched).
enum class Standing { Found, NotFound, Unknown };

// Found needs 1 to 9 digits only, so the std::stoll in CompareRankQueries cannot overflow. For
// example, "37" is Found, "前5页未找到" is NotFound by its suffix, and an empty cell or any other text
// is Unknown.
Standing StandingOf(const std::string& overall) {
  if (!overall.empty() && overall.size() <= 9 && overall.find_first_not_of("0123456789") == std::string::npos)
    return Standing::Found;
  const std::string& notFound = G("页未找到");
  if (overall.size() >= notFound.size() && overall.compare(overall.size() - notFound.size(), notFound.size(), notFound) == 0)
    return Standing::NotFound;
  return Standing::Unknown;
}

// emplace leaves an existing key untouched, so each key keeps a pointer to its first row, which is
// a seller's best place.
std::map<Key, const TextTable::Row*> FirstRows(const std::vector<TextTable::Row>& rows) {
  std::map<Key, const TextTable::Row*> first;
  for (const TextTable::Row& row : rows) first.emplace(KeyOf(row), &row);
  return first;
}

}  // namespace

std::vector<TextTable::Row> CompareRankQueries(const std::vector<TextTable::Row>& older,
                                               const std::vector<TextTable::Row>& newer) {
  const auto olderAt = FirstRows(older);
  const auto newerAt = FirstRows(newer);
  std::vector<TextTable::Row> out;
  for (const TextTable::Row& row : newer) {
    const Key key = KeyOf(row);
    // at() always finds the key, because newerAt was built from these same rows. Comparing
    // addresses keeps only the row that FirstRows chose.
    if (newerAt.at(key) != &row) continue;  // a later row of the same keyword and end
    const auto before = olderAt.find(key);
    if (before == olderAt.end()) continue;
    const TextTable::Row& o = *before->second;
    const std::string& oldOverall = Cell(o, kRankColOverall);
    const std::string& newOverall = Cell(row, kRankColOverall);
    const Standing was = StandingOf(oldOverall);
    const Standing is = StandingOf(newOverall);
    std::string change;
    // A smaller number is a better place. For example, 12 before and 5 now gives 上升, and an
    // unchanged place gives no row.
    if (was == Standing::Found && is == Standing::Found) {
      const long long a = std::stoll(oldOverall), b = std::stoll(newOverall);
      if (a == b) continue;
      change = b < a ? G("上升") : G("下降");
    } else if (was == Standing::NotFound && is == Standing::Found) {
      change = G("新进入");
    } else if (was == Standing::Found && is == Standing::NotFound) {
      change = G("跌出");
    } else {
      continue;
    }
    // For 跌出 the new row has no place, so the item id and title come from the older row where it
    // was found.
    const TextTable::Row& named = is == Standing::Found ? row : o;
    TextTable::Row r(kRankComparisonColumnCount);
    r[kRankCmpKeyword] = key.first;
    r[kRankCmpEnd] = key.second;
    r[kRankCmpChange] = std::move(change);
    r[kRankCmpOldOverall] = oldOverall;
    r[kRankCmpNewOverall] = newOverall;
    r[kRankCmpItemId] = Cell(named, kRankColItemId);
    r[kRankCmpTitle] = Cell(named, kRankColTitle);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quillark
