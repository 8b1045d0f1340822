// The orderings of the label candidates: which of two labels competing for
// one place is tried first, and which candidates stand for the same object.
// Every sort is stable, so equal candidates keep their gathering order and
// the result never depends on timing.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

// Places: by feature number, greatest first; then by population, greatest
// first; with `byName` (above zoom 4) equal non-negative populations by name,
// greatest first (UTF-16 code units).
void SortPlaceCandidates(std::vector<TPopnodePlace>& candidates, bool byName);

// The pieces of one area (cut by tile borders) become one candidate at the
// centre of the largest piece, with the smallest drawing order among them.
// Objects are known by kind and id: a way and a relation of one number are two.
void MergeAreaPieces(std::vector<TPopnodePlace>& candidates);

// Areas, relations and nodes: by drawing order, then id greatest first;
// IDSuiv marks a repeat of an earlier (kind, id) and a node whose id is in
// `sortedPlaceIds` (it is labelled as a place); within a run of one order
// whose first candidate has a positive priority, by priority, greatest first.
void OrderPointCandidates(std::vector<TPopnodePlace>& candidates, const std::vector<std::int64_t>& sortedPlaceIds);

// Road references: by text, greatest first.
void SortRefCandidates(std::vector<TPopnodePlace>& candidates);

// The point of a way of `count` points that carries its reference.
inline std::int32_t RefPointIndex(std::int32_t count) noexcept {
  return count / 2;
}

}  // namespace tavra::viewer
