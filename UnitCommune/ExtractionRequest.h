// The extraction request: the one file through which the viewer tells the
// extractor what to take (the zoom band, the feature filters and lists, the
// zone and the tiles). One item per line, UTF-8, every line ended by CR LF.
// The record below is the file's content; the writer lays it out line by
// line and the parser reads it back, refusing any line that does not hold
// what its position asks for (the error names the line, counted from 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/cProtoBufUtils.h"
#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {

class EExtractionRequestError : public EpbError {
 public:
  explicit EExtractionRequestError(const std::string& message) : EpbError(message) {}
};

// The kinds of object of a filter line.
enum class ObjectsOSM : std::uint8_t { ObWaysLine, ObWaysPoly, ObRelations, ObNodes, ObObjects };
std::string_view EnumName(ObjectsOSM value) noexcept;
bool EnumFromName(std::string_view name, ObjectsOSM& value) noexcept;

// One leaf of the dialog's relation tree. A name the reader does not know
// reads as a value that selects nothing (ObObjects, TNoneRelation,
// TroutenoneSelected), as the extractor's filter rules want.
struct TSelectExtract {
  bool Checked = false;
  ObjectsOSM TypeObject = ObjectsOSM::ObObjects;
  TTypeRelation TypeRelation = TTypeRelation::Tother;
  TTypeRelationRoute TypeRelationRoute = TTypeRelationRoute::Troutenone;
  friend bool operator==(const TSelectExtract&, const TSelectExtract&) = default;
};

struct TRequestPoint {  // 1e-7 degree
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TRequestPoint&, const TRequestPoint&) = default;
};

// One listed tile: key, band file value ("OnLine" or the packed file), slice.
struct TRequestTile {
  std::string Qrst;
  std::string Fichier;
  std::uint64_t Position = 0;
  std::uint32_t DataSize = 0;
  friend bool operator==(const TRequestTile&, const TRequestTile&) = default;
};

inline constexpr std::string_view kRequestFileName = "Data.dat1";
inline constexpr std::string_view kRequestFolder = "FilePbf";
inline constexpr std::string_view kPolygonWord = "Polygon";
inline constexpr std::string_view kDrawnZoneLabel = "FreePolyGon";
inline constexpr std::string_view kDrawnZoneName = "FreePolygon";
inline constexpr std::string_view kOnlineBandFile = "OnLine";
inline constexpr std::size_t kMaxFeatureNumbers = 1000;
inline constexpr std::size_t kMaxFilterLines = 1000;
inline constexpr std::size_t kMaxPolygonPoints = 1000000;
inline constexpr std::size_t kMaxRequestTiles = 4000000;

struct TExtractionRequest {
  std::string RequestPath;     // informative only
  std::string SelectionLabel;  // zone label + "Z" + zoom code; the default output name
  std::int32_t ZoomCode = 5;
  std::vector<TSelectExtract> Filters;
  std::vector<std::uint16_t> AreaNumbers;
  std::vector<std::uint16_t> LineNumbers;
  std::vector<std::uint16_t> NodeNumbers;
  bool Drawn = false;                  // the "Polygon" lines are present
  std::vector<TRequestPoint> Polygon;  // one ring, first point repeated last (see JoinRequestRings)
  std::string DisplayName;
  std::int64_t BoundaryId = 0;
  std::vector<TRequestTile> Tiles;
  friend bool operator==(const TExtractionRequest&, const TExtractionRequest&) = default;
};

// The zoom codes and their bands: 5 "Z3Z6" ... 20 "Z15Z20"; "" for another code.
bool IsValidZoomCode(std::int32_t zoomCode) noexcept;
std::string_view BandNameOfZoomCode(std::int32_t zoomCode) noexcept;

// The 90 leaves of the relation tree in tree order, all with the given check.
std::vector<TSelectExtract> StandardRelationTreeLeaves(bool checked);

// Zone label + "Z" + zoom code ("62422Z14", "FreePolyGonZ14").
std::string MakeSelectionLabel(std::string_view zoneLabel, std::int32_t zoomCode);

// Margin added on every side of a boundary's box (1e-7 degree).
std::int64_t BoundaryBoxMargin(std::int64_t width, std::int64_t height) noexcept;

// The lines of the file, in order (no line ends). Control characters in the
// texts become blanks so that every item stays one line. Values the format
// cannot hold (a bad zoom code, a relation value past Tother, a list longer
// than allowed, a bad tile key) raise EExtractionRequestError.
std::vector<std::string> RequestToLines(const TExtractionRequest& request);
// The file's bytes: every line followed by CR LF.
std::string RequestToText(const TExtractionRequest& request);
// Writes the file under a temporary name, then renames it over `path`.
void WriteExtractionRequest(const std::string& path, const TExtractionRequest& request);

// Splits a file's text into its lines (CR LF or LF ends; a final line
// without end is kept). A leading UTF-8 byte-order mark is dropped.
std::vector<std::string> SplitRequestLines(std::string_view text);
// Reads the record back from its lines; errors name the line and the file.
TExtractionRequest ParseRequestLines(const std::vector<std::string>& lines, std::string_view fileName = "");
TExtractionRequest ReadExtractionRequest(const std::string& path);

// The feature part of a request on its own, as a features file holds it: the
// filter line count and lines, then the area, line and node counts each
// followed by its numbers, one item per line (the request's lines from 3 up
// to the node list). The lines as the request holds them:
std::vector<std::string> FeatureLinesOf(const TExtractionRequest& request);
// Reads such lines into the request's filters and lists (replacing them).
// Errors name the file and the line, counted from 1 as in a text editor; a
// line left after the node list is refused.
void ParseFeatureLines(const std::vector<std::string>& lines, std::string_view fileName, TExtractionRequest& request);
void ReadFeatureFile(const std::string& path, TExtractionRequest& request);

// A zone of several rings (outer rings and holes) in the request's one ring:
// each ring closed, one after the other, then the first point once more, so
// that every ring is joined to the next and back by the same segment walked
// both ways. Filled even-odd, the joined ring covers what the rings cover
// together, holes left out. One ring comes back as itself, closed.
std::vector<TRequestPoint> JoinRequestRings(const std::vector<std::vector<TRequestPoint>>& rings);
// The rings of a joined ring: split only when the ring has exactly the
// joined form (closed rings of at least 4 points, then the first point);
// any other ring comes back whole.
std::vector<std::vector<TRequestPoint>> SplitRequestRing(const std::vector<TRequestPoint>& ring);

// Exit codes of the extractors, which the viewer reads to tell what a run did.
enum class ExtractExit : int {
  Written = 0,
  Failed = 1,
  Stopped = 2,           // cancelled, or stopped at the download limit
  WrittenMissing = 3,    // written, some tiles missing
  NothingToExtract = 4,  // no tile kept
  DamagedInput = 5       // a store tile or the request is damaged (platform's kExitDamagedInput)
};

// True when the text can serve as one plain file name (no folder part, no
// control character, not "." or "..", not empty).
bool IsPlainFileName(std::string_view name) noexcept;

}  // namespace tavra::pbf
