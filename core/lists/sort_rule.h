// The rule a header sort orders rows by: rows are taken in list order and
// each is inserted into a sequence kept in ascending key order, keys closer
// than 1e-7 counting as equal. A key equal to the smallest so far goes
// before the earlier rows, one equal to the largest so far after them, one
// equal to a middle key right after the equal row the bisection meets.
// `Sequence` holds row indexes: Size(), At(pos) and Insert(pos, row), with
// positions from 0 (Insert before the row at pos; Size() appends).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace quillark {

template <typename Sequence>
void PlaceRowsByKey(const std::vector<double>& key, Sequence& seq) {
  constexpr double kEps = 1e-7;
  // v(pos): the key at position pos of the rule, counted from 1.
  const auto v = [&](int pos) { return key[static_cast<std::size_t>(seq.At(pos - 1))]; };
  for (int i = 0; i < static_cast<int>(key.size()); ++i) {
    const double x = key[static_cast<std::size_t>(i)];
    const int len = seq.Size();
    if (len == 0 || x >= v(len) - kEps) {
      seq.Insert(len, i);
    } else if (x - v(1) <= kEps) {
      seq.Insert(0, i);
    } else {
      int lo = 1, hi = len;
      while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        if (std::fabs(x - v(mid)) <= kEps) {
          lo = mid;
          break;
        }
        if (x > v(mid)) lo = mid;
        else hi = mid;
      }
      seq.Insert(lo, i);  // right after position lo
    }
  }
}

}  // namespace quillark
