/*
 * Turns the built-in tab-separated catalogue rows into feature records, and tells which area
 * numbers count as built-in features. BuildFeatureBase1 passes each row through
 * ParseFeatureBase1Row, which splits it and converts its numbers; malformed text raises
 * ETavraException quoting the row's first 60 characters. The area test reads a constant list
 * instead, so it works before a table is built.
 */
#include "viewer/foundation/FeatureCatalogue.h"

#include <array>
#include <bitset>
#include <charconv>

#include "viewer/foundation/TavraGlobalCTV.h"

namespace tavra::viewer {

TabTFeatureBase1 FeatureBase1Table;

namespace {

// The views point into `row`, which must outlive them. Empty fields keep their place: "7\t\tx"
// gives "7", "" and "x".
std::vector<std::string_view> SplitOnTab(std::string_view row) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = row.find('\t', start);
        fields.push_back(row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

std::int32_t ParseInteger(std::string_view text, std::string_view row, const char* field) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so comparing `end` rejects "12a"; a
    // leading space or plus sign fails too.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        throw ETavraException("feature catalogue: field " + std::string(field) + " is not an integer (\"" +
                              std::string(text) + "\") in row \"" + std::string(row.substr(0, 60)) + "\"");
    }
    return value;
}

// Numbers of the catalogue are kept in 16 bits.
std::uint16_t ParseWord(std::string_view text, std::string_view row, const char* field) {
    return static_cast<std::uint16_t>(ParseInteger(text, row, field));
}

// Area numbers below 256 of the land-cover and water features; 573 (meadow) is tested apart.
constexpr std::array<std::uint8_t, 27> kBuiltInAreaNumbers = {
    2,  6,  22, 23, 25, 28, 29, 30, 32,  34,  35,  36,  37,  38,
    39, 43, 44, 58, 61, 115, 116, 117, 118, 119, 120, 121, 122};
constexpr std::uint32_t kMeadowArea = 573;

const std::bitset<256>& BuiltInAreaSet() {
    static const std::bitset<256> set = [] {
        std::bitset<256> bits;
        for (const std::uint8_t n : kBuiltInAreaNumbers) bits.set(n);
        return bits;
    }();
    return set;
}

}  // namespace

TFeatureBase1 ParseFeatureBase1Row(std::string_view row) {
    const std::vector<std::string_view> fields = SplitOnTab(row);
    if (fields.size() < 3) {
        throw ETavraException("feature catalogue: row \"" + std::string(row.substr(0, 60)) +
                              "\" has fewer than 3 fields");
    }
    const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };
    TFeatureBase1 result;
    result.Num = ParseInteger(fields[0], row, "Num");
    result.level = ParseInteger(fields[1], row, "level");
    result.NoeudText = std::string(fields[2]);
    result.KV = std::string(field(3));
    result.CheckList = std::string(field(4));
    // With the sixth field empty or absent, everything from N on keeps its default. Once it is
    // filled, L and A are required, because ParseInteger refuses empty text; a tenth field
    // likewise demands all three zooms.
    if (!field(5).empty()) {
        result.N = ParseWord(field(5), row, "N");
        result.L = ParseWord(field(6), row, "L");
        result.A = ParseWord(field(7), row, "A");
        if (fields.size() >= 9) result.Area = std::string(fields[8]);
        if (fields.size() >= 10) {
            result.ZoomN = ParseWord(fields[9], row, "ZoomN");
            result.ZoomL = ParseWord(field(10), row, "ZoomL");
            result.ZoomA = ParseWord(field(11), row, "ZoomA");
        }
    }
    return result;
}

void BuildFeatureBase1(TabTFeatureBase1& table) {
    // A rebuild replaces the old rows; if a row throws, the table holds only those parsed before
    // it.
    table.clear();
    const auto rows = BuiltInCatalogueRows();
    table.reserve(rows.size());
    for (const std::string_view row : rows) table.push_back(ParseFeatureBase1Row(row));
}

bool IsBuiltInAreaFeature(std::uint32_t area) noexcept {
    if (area == kMeadowArea) return true;
    // The bound comes first because test throws past 256 bits, which would end the program inside
    // a noexcept function.
    return area < 256 && BuiltInAreaSet().test(area);
}

}  // namespace tavra::viewer
