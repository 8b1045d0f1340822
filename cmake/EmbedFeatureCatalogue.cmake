# Writes the C++ source that holds the feature catalogue rows as built-in constants.
# cmake -DINPUT=<NewTreeViewZoomFinal.txt> -DOUTPUT=<generated .cpp> -P EmbedFeatureCatalogue.cmake
file(READ "${INPUT}" text)
string(REGEX REPLACE "\r" "" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\t" "\\t" text "${text}")
string(REPLACE "\n" "\",\n    \"" text "${text}")
set(source "// Generated from NewTreeViewZoomFinal.txt by EmbedFeatureCatalogue.cmake; do not edit.
#include <array>
#include <span>
#include <string_view>

#include \"viewer/foundation/style/FeatureCatalogue.h\"

namespace tavra::viewer {
namespace {
constexpr std::array<std::string_view, kBuiltInCatalogueRowCount> kRows = {
    \"${text}\",
};
}  // namespace

std::span<const std::string_view> BuiltInCatalogueRows() noexcept { return kRows; }

}  // namespace tavra::viewer
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
