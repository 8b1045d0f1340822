// Rings of relation areas: member ways joined into rings where the relation
// says a ring continues, projected and clipped like single polygons, noted as
// the relation's rings in the paint's notes and (for drawing) added to one
// crossing buffer so that inner rings cut holes by parity.
#pragma once

namespace tavra::viewer {

class TTracePoly;
class TChainStoreBis;
struct TosmRelArea;

// The rings of a relation area (chain: its member ways, joined where the
// relation's pairs say a ring continues): resets the crossings, notes the
// projected rings clipped to ClpRect as the relation's rings and adds their
// edges, so holes cancel by parity. True when a ring was added.
bool AddRelationRings(TTracePoly& t, TChainStoreBis& chain, const TosmRelArea& rel);
// With multi and a non-empty chain, notes the rings of the relation the
// same way, clipped to ClpRectWide, without adding edges (for highlighting).
bool GaPointsPolygon(TTracePoly& t, TChainStoreBis& poly, bool multi, const TosmRelArea& uneRel);

}  // namespace tavra::viewer
