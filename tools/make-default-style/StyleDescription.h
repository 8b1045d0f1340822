// The compact description of the default map style ("default.style"): a text
// of one statement per line from which the style folder is generated.
//
//   # comment (to the end of the line)
//   set KEY=VALUE ...                 settings of the whole style (halo colour, margins)
//   [NUM NAME]                        a section: the catalogue group row NUM named NAME
//   default KIND KEY=VALUE ...        what the rows of the section's group get for KIND
//   KIND ID KEY=VALUE ...             the rule of KIND for the catalogue row identified by ID
//   order KIND ID ... * ... ID        the drawing order of KIND, first drawn first; "*"
//                                     stands for every rule not listed, in catalogue order
//
// KIND is "node", "line" or "area"; values holding blanks are written in
// double quotes. A statement's row must lie in its section's group, so the
// description reads group by group like the catalogue. Every error names the
// file and line.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/style/JosmRuleRecords.h"

namespace tavra::tools {

enum class DescKind : std::uint8_t { Node, Line, Area };
inline constexpr std::size_t kDescKindCount = 3;

// The keys of one statement, in the order written.
using DescKeys = std::map<std::string, std::string>;

struct DescSection {
  std::int32_t GroupNum = 0;
  std::string Name;
  std::array<DescKeys, kDescKindCount> Defaults;
  std::size_t Line = 0;
};

struct DescRule {
  DescKeys Keys;
  std::size_t Section = 0;  // index into Sections
  std::size_t Line = 0;
};

struct StyleDescription {
  DescKeys Settings;
  std::vector<DescSection> Sections;
  // Per kind, rules by the row identifier.
  std::array<std::map<std::string, DescRule>, kDescKindCount> Rules;
  // Per kind, the drawing order as written ("*" included); empty when not given.
  std::array<std::vector<std::string>, kDescKindCount> Order;
};

// Parses the text; `source` names it in errors (ETavraException, "source:line: what").
StyleDescription ParseStyleDescription(std::string_view text, std::string_view source);
StyleDescription LoadStyleDescription(const std::string& file);

// --- Values ----------------------------------------------------------------------

// "#rrggbb" as 0xRRGGBB; raises naming `what`.
std::uint32_t ParseDescColour(std::string_view text, std::string_view what);
// A whole number in [low, high].
std::int32_t ParseDescInt(std::string_view text, std::int32_t low, std::int32_t high, std::string_view what);
// Zoom stops "10:1 13:3 16:8" (or one number for every zoom) as a value per
// zoom 3..20: linear between stops, the nearest stop's value outside them,
// rounded to the nearest integer (ties to even).
viewer::TZoomByte ParseDescZoomStops(std::string_view text, std::int32_t low, std::int32_t high, std::string_view what);
// Dash lengths "4,2" or "4,2,1,2" (0 to 40 each) as the packed pattern code:
// dot, space, dot, space from the highest byte; two lengths repeat.
std::uint64_t ParseDescDashes(std::string_view text, std::string_view what);

}  // namespace tavra::tools
