/*
 * Finds which lines differ between two texts and prints them as hunks. unified_diff splits both
 * texts, takes a changed mark per line from diff_lines, and pairs the unmarked lines in order to
 * collect changes and group near ones. diff_lines numbers the lines, sets some aside as changed,
 * runs Comparer on the rest and slides the marked runs. The sides must end with equally many
 * unmarked lines, equal pair by pair, since the walk in unified_diff relies on it.
 */
#include "platform/diff/line_diff.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>

namespace qv::diff {

namespace {

// Myers' middle-snake search and recursion on line numbers (interned), marking changed lines.
class Comparer {
 public:
  // `a_real` / `b_real` give the line number of each compared line in its whole text.
  Comparer(const std::vector<int>& a, const std::vector<int>& b, const std::vector<long>& a_real,
           const std::vector<long>& b_real, std::vector<char>& a_changed, std::vector<char>& b_changed)
      : a_(a), b_(b), a_real_(a_real), b_real_(b_real), a_changed_(a_changed), b_changed_(b_changed) {
    // Diagonals d = x - y run from -b.size() to a.size(), with a fence slot at each end. For 2 old
    // and 3 new lines that is -4 to 3: 8 entries, and offset_ 4 puts d = -4 at index 0.
    const size_t diagonals = a.size() + b.size() + 3;
    fd_.assign(diagonals, 0);
    bd_.assign(diagonals, 0);
    offset_ = static_cast<long>(b.size()) + 1;
  }

  // Works on old lines [xoff, xlim) and new lines [yoff, ylim). Once equal ends are trimmed, an
  // empty side means the rest of the other is changed; otherwise the box is split at a point on a
  // shortest path and each part is solved alone.
  void compare(long xoff, long xlim, long yoff, long ylim) {
    while (xoff < xlim && yoff < ylim && a_[xoff] == b_[yoff]) ++xoff, ++yoff;
    while (xlim > xoff && ylim > yoff && a_[xlim - 1] == b_[ylim - 1]) --xlim, --ylim;
    if (xoff == xlim) {
      for (long y = yoff; y < ylim; ++y) b_changed_[b_real_[y]] = 1;
    } else if (yoff == ylim) {
      for (long x = xoff; x < xlim; ++x) a_changed_[a_real_[x]] = 1;
    } else {
      long xmid, ymid;
      middle_snake(xoff, xlim, yoff, ylim, xmid, ymid);
      compare(xoff, xmid, yoff, ymid);
      compare(xmid, xlim, ymid, ylim);
    }
  }

 private:
  long& fd(long d) { return fd_[d + offset_]; }
  long& bd(long d) { return bd_[d + offset_]; }

  // Searches from both corners, one more edit per round, until the paths meet. fd(d) is the
  // largest x reached forward on diagonal d, bd(d) the smallest reached backward, and y is x - d.
  // Earlier rounds are overwritten, which keeps memory linear and is why compare must recurse for
  // the rest of the path.
  void middle_snake(long xoff, long xlim, long yoff, long ylim, long& xmid, long& ymid) {
    const long dmin = xoff - ylim, dmax = xlim - yoff;
    const long fmid = xoff - yoff, bmid = xlim - ylim;
    long fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    // The shortest script's length has the parity of this difference: an odd one is met in the
    // forward pass, an even one in the backward pass. 3 lines against 2 give 0 - 1 = -1, odd.
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd(fmid) = xoff;
    bd(bmid) = xlim;
    while (true) {
      // Widens by one diagonal and fences it with -1, so the unreached neighbour loses the
      // comparison. At the box's edge the range narrows instead, which keeps d on this round's
      // parity.
      if (fmin > dmin) fd(--fmin - 1) = -1;
      else ++fmin;
      if (fmax < dmax) fd(++fmax + 1) = -1;
      else --fmax;
      for (long d = fmax; d >= fmin; d -= 2) {
        const long tlo = fd(d - 1), thi = fd(d + 1);
        // Coming from d - 1 deletes an old line, so x grows by one; coming from d + 1 inserts a
        // new line and x stays.
        long x = tlo >= thi ? tlo + 1 : thi;
        long y = x - d;
        while (x < xlim && y < ylim && a_[x] == b_[y]) ++x, ++y;
        fd(d) = x;
        if (odd && bmin <= d && d <= bmax && bd(d) <= x) {
          xmid = x;
          ymid = y;
          return;
        }
      }
      // Going backward the smaller x is better, so the fence is LONG_MAX.
      if (bmin > dmin) bd(--bmin - 1) = LONG_MAX;
      else ++bmin;
      if (bmax < dmax) bd(++bmax + 1) = LONG_MAX;
      else --bmax;
      for (long d = bmax; d >= bmin; d -= 2) {
        const long tlo = bd(d - 1), thi = bd(d + 1);
        long x = tlo < thi ? tlo : thi - 1;
        long y = x - d;
        while (x > xoff && y > yoff && a_[x - 1] == b_[y - 1]) --x, --y;
        bd(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd(d)) {
          xmid = x;
          ymid = y;
          return;
        }
      }
    }
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  const std::vector<long>& a_real_;
  const std::vector<long>& b_real_;
  std::vector<char>& a_changed_;
  std::vector<char>& b_changed_;
  std::vector<long> fd_, bd_;
  long offset_ = 0;
};

// Before the search, lines that match no line of the other text are set aside as changed, and so are
// lines that match very many where they sit inside such runs: GNU diff's pass, which both speeds the
// search and decides which of several equally short edit scripts it finds.
std::vector<char> discardable(const std::vector<int>& equivs, const std::vector<long>& other_counts) {
  const long end = static_cast<long>(equivs.size());
  std::vector<char> discards(equivs.size(), 0);
  // More matches than `many` make a line too frequent. It is 5 below 256 lines; 1024 lines give
  // tem 16, then 4 and 1, so it doubles twice to 20.
  long many = 5;
  long tem = end / 64;
  while ((tem = tem >> 2) > 0) many *= 2;
  for (long i = 0; i < end; ++i) {
    const long nmatch = other_counts[equivs[i]];
    // A 1 is final. A 2 is provisional: the passes below may reset it to 0, and one that survives
    // is discarded too.
    if (nmatch == 0) discards[i] = 1;
    else if (nmatch > many) discards[i] = 2;
  }
  for (long i = 0; i < end; ++i) {
    if (discards[i] == 2) {
      discards[i] = 0;
    } else if (discards[i] != 0) {
      long j, provisional = 0;
      for (j = i; j < end; ++j) {
        if (discards[j] == 0) break;
        if (discards[j] == 2) ++provisional;
      }
      while (j > i && discards[j - 1] == 2) discards[--j] = 0, --provisional;
      const long length = j - i;
      if (provisional * 4 > length) {
        while (j > i) {
          if (discards[--j] == 2) discards[j] = 0;
        }
      } else {
        long consec;
        long minimum = 1;
        // minimum becomes the length at which a streak of 2s is put back: 2 in runs under 16
        // lines, 3 from 16, 5 from 64.
        long t = length >> 2;
        while (0 < (t >>= 2)) minimum <<= 1;
        ++minimum;
        // At the minimum, j steps back before the streak but consec keeps its count, so the second
        // walk clears it. With minimum 3 and 2s at offsets 5 to 7, j drops from 7 to 4, then 5, 6
        // and 7 are cleared.
        for (j = 0, consec = 0; j < length; ++j) {
          if (discards[i + j] != 2) consec = 0;
          else if (minimum == ++consec) j -= consec;
          else if (minimum < consec) discards[i + j] = 0;
        }
        // Puts back the 2s near the run's start, until three 1s in a row or a 1 at offset 8 or
        // later. The same is then done from the run's end.
        for (j = 0, consec = 0; j < length; ++j) {
          if (j >= 8 && discards[i + j] == 1) break;
          if (discards[i + j] == 2) consec = 0, discards[i + j] = 0;
          else if (discards[i + j] == 0) consec = 0;
          else ++consec;
          if (consec == 3) break;
        }
        i += length - 1;
        for (j = 0, consec = 0; j < length; ++j) {
          if (j >= 8 && discards[i - j] == 1) break;
          if (discards[i - j] == 2) consec = 0, discards[i - j] = 0;
          else if (discards[i - j] == 0) consec = 0;
          else ++consec;
          if (consec == 3) break;
        }
      }
    }
  }
  return discards;
}

// Slides each run of changed lines as GNU diff does: back while the line before it equals its last line
// (merging with earlier runs), then forward while its first line equals the line after it (merging with
// later runs), and finally back to where it lines up with a change in the other file, if it can.
// `changed` and `other` carry one zero sentinel at each end (index 0 and size-1).
void shift_boundaries(std::vector<char>& changed_storage, const std::vector<char>& other_storage,
                      const std::vector<int>& equivs) {
  // Shifted by one, the sentinels sit at -1 and i_end and stop the scans below, which have no
  // bounds check of their own.
  char* changed = changed_storage.data() + 1;
  const char* other_changed = other_storage.data() + 1;
  const long i_end = static_cast<long>(equivs.size());
  long i = 0, j = 0;
  while (true) {
    // Keeps i and j in step: each unchanged line here uses up one unchanged line of the other side
    // and the changed ones before it.
    while (i < i_end && !changed[i]) {
      while (other_changed[j++]) {
      }
      ++i;
    }
    if (i == i_end) break;
    long start = i;
    while (changed[++i]) {
    }
    while (other_changed[j]) ++j;
    long runlength, corresponding;
    // A merge lengthens the run, and the longer run may slide further, so this repeats until the
    // length holds.
    do {
      runlength = i - start;
      while (start && equivs[start - 1] == equivs[i - 1]) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (changed[start - 1]) --start;
        while (other_changed[--j]) {
        }
      }
      // Holds the last run end that has a change beside it on the other side; i_end means none,
      // and then nothing is moved back below.
      corresponding = other_changed[j - 1] ? i : i_end;
      while (i != i_end && equivs[start] == equivs[i]) {
        changed[start++] = 0;
        changed[i++] = 1;
        while (changed[i]) ++i;
        while (other_changed[++j]) corresponding = i;
      }
    } while (runlength != i - start);
    while (corresponding < i) {
      changed[--start] = 1;
      changed[--i] = 0;
      while (other_changed[--j]) {
      }
    }
  }
}

void append_range(std::string& out, size_t first, size_t count) {
  // GNU diff: "a" for one line, "a,n" otherwise; an empty range names the line before it.
  if (count == 0) {
    // `first` counts from 0, so without the + 1 it is the number of the line before, or 0 at the
    // top.
    out += std::to_string(first) + ",0";
  } else if (count == 1) {
    out += std::to_string(first + 1);
  } else {
    out += std::to_string(first + 1) + "," + std::to_string(count);
  }
}

void append_line(std::string& out, char prefix, std::string_view line) {
  out.push_back(prefix);
  out.append(line);
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines) {
  // One map serves both sides, so equal numbers mean equal lines, line end included. Numbers are
  // dense from 0 and index the count tables, which can be sized only after both sides are
  // interned.
  std::unordered_map<std::string_view, int> ids;
  auto intern = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view l : lines) out.push_back(ids.emplace(l, static_cast<int>(ids.size())).first->second);
    return out;
  };
  const std::vector<int> a = intern(old_lines), b = intern(new_lines);
  std::vector<long> a_counts(ids.size(), 0), b_counts(ids.size(), 0);
  for (int id : a) ++a_counts[id];
  for (int id : b) ++b_counts[id];
  const std::vector<char> a_discard = discardable(a, b_counts), b_discard = discardable(b, a_counts);
  std::vector<char> a_changed(a.size(), 0), b_changed(b.size(), 0);
  std::vector<int> a_kept, b_kept;
  std::vector<long> a_real, b_real;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a_discard[i] != 0) {
      a_changed[i] = 1;
    } else {
      a_kept.push_back(a[i]);
      a_real.push_back(static_cast<long>(i));
    }
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (b_discard[j] != 0) {
      b_changed[j] = 1;
    } else {
      b_kept.push_back(b[j]);
      b_real.push_back(static_cast<long>(j));
    }
  }
  Comparer(a_kept, b_kept, a_real, b_real, a_changed, b_changed)
      .compare(0, static_cast<long>(a_kept.size()), 0, static_cast<long>(b_kept.size()));
  // Zero sentinels at both ends for the sliding pass.
  std::vector<char> a_marks(a.size() + 2, 0), b_marks(b.size() + 2, 0);
  std::copy(a_changed.begin(), a_changed.end(), a_marks.begin() + 1);
  std::copy(b_changed.begin(), b_changed.end(), b_marks.begin() + 1);
  // The order matters: the new side is aligned with the old side's marks as already slid.
  shift_boundaries(a_marks, b_marks, a);
  shift_boundaries(b_marks, a_marks, b);
  LineChanges out;
  out.old_changed.assign(a_marks.begin() + 1, a_marks.end() - 1);
  out.new_changed.assign(b_marks.begin() + 1, b_marks.end() - 1);
  return out;
}

std::string unified_diff(std::string_view old_text, std::string_view new_text, size_t context) {
  const std::vector<std::string_view> a = split_lines(old_text), b = split_lines(new_text);
  const LineChanges marks = diff_lines(a, b);
  // The changes as (old start, deleted, new start, inserted), walking both sides together.
  struct Change {
    size_t line0, deleted, line1, inserted;
  };
  std::vector<Change> changes;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if ((i < a.size() && marks.old_changed[i]) || (j < b.size() && marks.new_changed[j])) {
      Change c{i, 0, j, 0};
      while (i < a.size() && marks.old_changed[i]) ++i, ++c.deleted;
      while (j < b.size() && marks.new_changed[j]) ++j, ++c.inserted;
      changes.push_back(c);
    } else {
      ++i;
      ++j;
    }
  }
  std::string out;
  // Up to 2 * context unchanged lines between changes keep them in one hunk. With context 1, a gap
  // of 2 joins and a gap of 3 splits.
  const size_t threshold = 2 * context + 1;
  for (size_t k = 0; k < changes.size();) {
    size_t last = k;
    while (last + 1 < changes.size() &&
           changes[last + 1].line0 - (changes[last].line0 + changes[last].deleted) < threshold) {
      ++last;
    }
    const size_t first0 = changes[k].line0 >= context ? changes[k].line0 - context : 0;
    // The leading context is unchanged, so the new side starts equally many lines before its own
    // change; end1 mirrors this for the trailing context.
    const size_t first1 = changes[k].line1 - (changes[k].line0 - first0);
    const size_t end0 = std::min(a.size(), changes[last].line0 + changes[last].deleted + context);
    const size_t end1 = end0 - (changes[last].line0 + changes[last].deleted) + changes[last].line1 +
                        changes[last].inserted;
    out += "@@ -";
    append_range(out, first0, end0 - first0);
    out += " +";
    append_range(out, first1, end1 - first1);
    out += " @@\n";
    size_t x = first0;
    for (size_t c = k; c <= last; ++c) {
      for (; x < changes[c].line0; ++x) append_line(out, ' ', a[x]);
      for (size_t d = 0; d < changes[c].deleted; ++d) append_line(out, '-', a[changes[c].line0 + d]);
      for (size_t n = 0; n < changes[c].inserted; ++n) append_line(out, '+', b[changes[c].line1 + n]);
      x = changes[c].line0 + changes[c].deleted;
    }
    for (; x < end0; ++x) append_line(out, ' ', a[x]);
    k = last + 1;
  }
  return out;
}

}  // namespace qv::diff
