/*
 * Sorts and thins gathered label candidates in place, so that a walk from front to back meets the
 * preferred one first. Each function takes a whole vector and keeps nothing between calls. Merging
 * area pieces and ordering point candidates share one object key and one helper that visits runs
 * of equal neighbours, so both sort before they call that helper.
 */
#include "viewer/mapview/labels/LabelCandidates.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tavra::viewer {

namespace {

std::pair<std::uint8_t, std::int64_t> ObjectKey(const TPopnodePlace& c) noexcept {
  return {c.Pointer0, c.ID};
}

// Calls body(begin, end) for each run of candidates equal under `same`.
template <typename Same, typename Body>
void ForEachRun(std::vector<TPopnodePlace>& v, Same same, Body body) {
  // Only neighbours are joined, so equal elements must already be adjacent. The body may reorder
  // its own run, because the walk holds indices and goes on from e.
  for (std::size_t s = 0; s < v.size();) {
    std::size_t e = s + 1;
    while (e < v.size() && same(v[s], v[e])) ++e;
    body(v.begin() + static_cast<std::ptrdiff_t>(s), v.begin() + static_cast<std::ptrdiff_t>(e));
    s = e;
  }
}

bool GreaterPop(const TPopnodePlace& a, const TPopnodePlace& b) noexcept {
  return a.Pop > b.Pop;
}

}  // namespace

void SortPlaceCandidates(std::vector<TPopnodePlace>& candidates, bool byName) {
  if (candidates.size() < 2) return;
  std::stable_sort(candidates.begin(), candidates.end(), [byName](const TPopnodePlace& a, const TPopnodePlace& b) {
    if (a.Idx != b.Idx) return a.Idx > b.Idx;
    if (a.Pop != b.Pop) return a.Pop > b.Pop;
    return byName && a.Pop >= 0 && a.PVal > b.PVal;
  });
}

void MergeAreaPieces(std::vector<TPopnodePlace>& candidates) {
  if (candidates.size() < 2) return;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TPopnodePlace& a, const TPopnodePlace& b) { return ObjectKey(a) < ObjectKey(b); });
  std::vector<TPopnodePlace> kept;
  ForEachRun(
      candidates, [](const TPopnodePlace& a, const TPopnodePlace& b) { return ObjectKey(a) == ObjectKey(b); },
      [&](auto begin, auto end) {
        std::stable_sort(begin, end, GreaterPop);
        const TPointXY largest = begin->pt;
        for (auto it = begin; it != end; ++it) it->pt = largest;
        // The centre is saved before this second sort moves the pieces. Pieces with Pop 50, Ordre
        // 3 and Pop 20, Ordre 1 leave the second one, Pop 20 included, at the centre of the first.
        std::stable_sort(begin, end, [](const TPopnodePlace& a, const TPopnodePlace& b) { return a.Ordre < b.Ordre; });
        kept.push_back(std::move(*begin));
      });
  candidates = std::move(kept);
}

void OrderPointCandidates(std::vector<TPopnodePlace>& candidates, const std::vector<std::int64_t>& sortedPlaceIds) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const TPopnodePlace& a, const TPopnodePlace& b) {
    if (a.Ordre != b.Ordre) return a.Ordre < b.Ordre;
    return a.ID > b.ID;
  });
  std::set<std::pair<std::uint8_t, std::int64_t>> seen;
  for (TPopnodePlace& c : candidates) {
    // The key is inserted for places too, so the first of each object counts as seen whether or
    // not it is marked.
    const bool repeat = !seen.insert(ObjectKey(c)).second;
    const bool place = c.Pointer0 == 0 && std::binary_search(sortedPlaceIds.begin(), sortedPlaceIds.end(), c.ID);
    c.IDSuiv = repeat || place;
  }
  ForEachRun(
      candidates, [](const TPopnodePlace& a, const TPopnodePlace& b) { return a.Ordre == b.Ordre; },
      [](auto begin, auto end) {
        // The front element here is the one with the greatest ID; if its Pop is 0, the run stays
        // in ID order even when a later one has Pop 70.
        if (begin->Pop > 0) std::stable_sort(begin, end, GreaterPop);
      });
}

void SortRefCandidates(std::vector<TPopnodePlace>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TPopnodePlace& a, const TPopnodePlace& b) { return a.PVal > b.PVal; });
  for (TPopnodePlace& c : candidates) c.IDSuiv = false;
}

}  // namespace tavra::viewer
