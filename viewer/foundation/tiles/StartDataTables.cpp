/*
 * Supplies the viewer's fixed lookup data: a country table built at compile time, and two tables
 * of boundary boxes and populations read from binary files of fixed-size little-endian records.
 * LoadStartDataTables reads both files, and TStartDataTables::Population then answers from the
 * loaded rows by a halving search. That search relies on rows ascending by id, and neither the
 * readers nor the encoders sort, so whoever writes a file must supply the order. The encoders
 * produce the same layout the readers expect. Countries are ordered by area instead, so their
 * searches go row by row.
 */
#include "viewer/foundation/tiles/StartDataTables.h"

#include <array>
#include <fstream>
#include <iterator>

#include "platform/LittleEndian.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

// Field offsets of the two records.
constexpr std::size_t kIdOffset = 0;
// A box record is an 8-byte id followed by four 4-byte values, a population record is three 8-byte
// values; both take 24 bytes. These offsets must agree with the order in which the encoders append
// the fields.
constexpr std::size_t kMinLoOffset = 8, kMinLaOffset = 12, kMaxLoOffset = 16, kMaxLaOffset = 20;
constexpr std::size_t kIdRelOffset = 8, kPopOffset = 16;

// The countries and territories by decreasing area (km2): place node id
// (-1: none known, the row is found by its code), boundary relation id (0:
// none known), area, ISO 3166-1 alpha-2 code, English short name and the ISO
// 639-1 code of the main official language.
struct TCountrySource {
  // Rows with -1 are out of reach for SearchCountry and are found through Iso2.
  std::int64_t IdNode;
  std::int32_t IdRel;
  // Whole square kilometres, so the last row, with less than one, holds 0.
  std::int32_t Area;
  // Must be two capital letters: SearchCountryByCode raises the case of the searched code but not
  // of the row, so a row in small letters would not be found.
  std::string_view Iso2;
  // Some names contain letters outside ASCII, so the length in bytes can exceed the number of
  // letters.
  std::string_view Name;
  std::string_view Language;
};
// The position in this list becomes the country's rank, so a new row belongs at its place by area,
// and inserting it renumbers every row after it.
constexpr TCountrySource kCountrySources[] = {
    {424314830, 60189, 18307628, "RU", "Russia", "ru"},
    {424313760, 1428125, 12764780, "CA", "Canada", "en"},
    {424317935, 148838, 10366089, "US", "United States", "en"},
    {-1, 0, 9596961, "CN", "China", "zh"},
    {-1, 0, 8515767, "BR", "Brazil", "pt"},
    {-1, 0, 7692024, "AU", "Australia", "en"},
    {-1, 0, 3287263, "IN", "India", "hi"},
    {-1, 0, 2780400, "AR", "Argentina", "es"},
    {-1, 0, 2724900, "KZ", "Kazakhstan", "kk"},
    {-1, 0, 2381741, "DZ", "Algeria", "ar"},
    {-1, 0, 2344858, "CD", "Democratic Republic of the Congo", "fr"},
    {-1, 0, 2166086, "GL", "Greenland", "kl"},
    {-1, 0, 2149690, "SA", "Saudi Arabia", "ar"},
    {-1, 0, 1964375, "MX", "Mexico", "es"},
    {-1, 0, 1904569, "ID", "Indonesia", "id"},
    {-1, 0, 1886068, "SD", "Sudan", "ar"},
    {-1, 0, 1759540, "LY", "Libya", "ar"},
    {-1, 0, 1648195, "IR", "Iran", "fa"},
    {-1, 0, 1564110, "MN", "Mongolia", "mn"},
    {-1, 0, 1285216, "PE", "Peru", "es"},
    {-1, 0, 1284000, "TD", "Chad", "fr"},
    {-1, 0, 1267000, "NE", "Niger", "fr"},
    {-1, 0, 1246700, "AO", "Angola", "pt"},
    {-1, 0, 1240192, "ML", "Mali", "fr"},
    {-1, 0, 1221037, "ZA", "South Africa", "en"},
    {-1, 0, 1141748, "CO", "Colombia", "es"},
    {-1, 0, 1104300, "ET", "Ethiopia", "am"},
    {-1, 0, 1098581, "BO", "Bolivia", "es"},
    {-1, 0, 1030700, "MR", "Mauritania", "ar"},
    {-1, 0, 1002450, "EG", "Egypt", "ar"},
    {-1, 0, 945087, "TZ", "Tanzania", "sw"},
    {-1, 0, 923768, "NG", "Nigeria", "en"},
    {-1, 0, 916445, "VE", "Venezuela", "es"},
    {-1, 0, 881913, "PK", "Pakistan", "ur"},
    {-1, 0, 825615, "NA", "Namibia", "en"},
    {-1, 0, 801590, "MZ", "Mozambique", "pt"},
    {-1, 0, 783562, "TR", "Turkey", "tr"},
    {-1, 0, 756102, "CL", "Chile", "es"},
    {-1, 0, 752612, "ZM", "Zambia", "en"},
    {-1, 0, 676578, "MM", "Myanmar", "my"},
    {-1, 0, 652230, "AF", "Afghanistan", "ps"},
    {-1, 0, 643801, "FR", "France", "fr"},
    {-1, 0, 637657, "SO", "Somalia", "so"},
    {-1, 0, 622984, "CF", "Central African Republic", "fr"},
    {-1, 0, 619745, "SS", "South Sudan", "en"},
    {-1, 0, 603550, "UA", "Ukraine", "uk"},
    {-1, 0, 587041, "MG", "Madagascar", "mg"},
    {-1, 0, 581730, "BW", "Botswana", "en"},
    {-1, 0, 580367, "KE", "Kenya", "sw"},
    {-1, 0, 527968, "YE", "Yemen", "ar"},
    {-1, 0, 513120, "TH", "Thailand", "th"},
    {-1, 0, 505990, "ES", "Spain", "es"},
    {-1, 0, 488100, "TM", "Turkmenistan", "tk"},
    {-1, 0, 475442, "CM", "Cameroon", "fr"},
    {-1, 0, 462840, "PG", "Papua New Guinea", "en"},
    {-1, 0, 450295, "SE", "Sweden", "sv"},
    {-1, 0, 448978, "UZ", "Uzbekistan", "uz"},
    {-1, 0, 446550, "MA", "Morocco", "ar"},
    {-1, 0, 438317, "IQ", "Iraq", "ar"},
    {-1, 0, 406752, "PY", "Paraguay", "es"},
    {-1, 0, 390757, "ZW", "Zimbabwe", "en"},
    {-1, 0, 385207, "NO", "Norway", "no"},
    {-1, 0, 377975, "JP", "Japan", "ja"},
    {-1, 0, 357588, "DE", "Germany", "de"},
    {-1, 0, 342000, "CG", "Republic of the Congo", "fr"},
    {-1, 0, 338455, "FI", "Finland", "fi"},
    {-1, 0, 331212, "VN", "Vietnam", "vi"},
    {-1, 0, 330803, "MY", "Malaysia", "ms"},
    {-1, 0, 322463, "CI", "Côte d'Ivoire", "fr"},
    {-1, 0, 312696, "PL", "Poland", "pl"},
    {-1, 0, 309500, "OM", "Oman", "ar"},
    {-1, 0, 301340, "IT", "Italy", "it"},
    {-1, 0, 300000, "PH", "Philippines", "tl"},
    {-1, 0, 283561, "EC", "Ecuador", "es"},
    {-1, 0, 274222, "BF", "Burkina Faso", "fr"},
    {-1, 0, 268021, "NZ", "New Zealand", "en"},
    {-1, 0, 267668, "GA", "Gabon", "fr"},
    {-1, 0, 266000, "EH", "Western Sahara", "ar"},
    {-1, 0, 245857, "GN", "Guinea", "fr"},
    {-1, 0, 242495, "GB", "United Kingdom", "en"},
    {-1, 0, 241550, "UG", "Uganda", "en"},
    {-1, 0, 238533, "GH", "Ghana", "en"},
    {-1, 0, 238397, "RO", "Romania", "ro"},
    {-1, 0, 236800, "LA", "Laos", "lo"},
    {-1, 0, 214969, "GY", "Guyana", "en"},
    {-1, 0, 207600, "BY", "Belarus", "be"},
    {-1, 0, 199951, "KG", "Kyrgyzstan", "ky"},
    {-1, 0, 196722, "SN", "Senegal", "fr"},
    {-1, 0, 185180, "SY", "Syria", "ar"},
    {-1, 0, 181035, "KH", "Cambodia", "km"},
    {-1, 0, 176215, "UY", "Uruguay", "es"},
    {-1, 0, 163820, "SR", "Suriname", "nl"},
    {-1, 0, 163610, "TN", "Tunisia", "ar"},
    {-1, 0, 148460, "BD", "Bangladesh", "bn"},
    {-1, 0, 147181, "NP", "Nepal", "ne"},
    {-1, 0, 143100, "TJ", "Tajikistan", "tg"},
    {-1, 0, 131957, "GR", "Greece", "el"},
    {-1, 0, 130373, "NI", "Nicaragua", "es"},
    {-1, 0, 120540, "KP", "North Korea", "ko"},
    {-1, 0, 118484, "MW", "Malawi", "ny"},
    {-1, 0, 117600, "ER", "Eritrea", "ti"},
    {-1, 0, 114763, "BJ", "Benin", "fr"},
    {-1, 0, 112492, "HN", "Honduras", "es"},
    {-1, 0, 111369, "LR", "Liberia", "en"},
    {-1, 0, 110879, "BG", "Bulgaria", "bg"},
    {-1, 0, 109884, "CU", "Cuba", "es"},
    {-1, 0, 108889, "GT", "Guatemala", "es"},
    {-1, 0, 103000, "IS", "Iceland", "is"},
    {-1, 0, 100210, "KR", "South Korea", "ko"},
    {-1, 0, 93028, "HU", "Hungary", "hu"},
    {-1, 0, 92212, "PT", "Portugal", "pt"},
    {-1, 0, 89342, "JO", "Jordan", "ar"},
    {-1, 0, 88361, "RS", "Serbia", "sr"},
    {-1, 0, 86600, "AZ", "Azerbaijan", "az"},
    {-1, 0, 83879, "AT", "Austria", "de"},
    {-1, 0, 83600, "AE", "United Arab Emirates", "ar"},
    {-1, 0, 78871, "CZ", "Czechia", "cs"},
    {-1, 0, 75417, "PA", "Panama", "es"},
    {-1, 0, 71740, "SL", "Sierra Leone", "en"},
    {-1, 0, 70273, "IE", "Ireland", "ga"},
    {-1, 0, 69700, "GE", "Georgia", "ka"},
    {-1, 0, 65610, "LK", "Sri Lanka", "si"},
    {-1, 0, 65300, "LT", "Lithuania", "lt"},
    {-1, 0, 64559, "LV", "Latvia", "lv"},
    {-1, 0, 56785, "TG", "Togo", "fr"},
    {-1, 0, 56594, "HR", "Croatia", "hr"},
    {-1, 0, 51209, "BA", "Bosnia and Herzegovina", "bs"},
    {-1, 0, 51100, "CR", "Costa Rica", "es"},
    {-1, 0, 49035, "SK", "Slovakia", "sk"},
    {-1, 0, 48671, "DO", "Dominican Republic", "es"},
    {-1, 0, 45339, "EE", "Estonia", "et"},
    {-1, 0, 43094, "DK", "Denmark", "da"},
    {-1, 0, 41850, "NL", "Netherlands", "nl"},
    {-1, 0, 41285, "CH", "Switzerland", "de"},
    {-1, 0, 38394, "BT", "Bhutan", "dz"},
    {-1, 0, 36193, "TW", "Taiwan", "zh"},
    {-1, 0, 36125, "GW", "Guinea-Bissau", "pt"},
    {-1, 0, 33846, "MD", "Moldova", "ro"},
    {-1, 0, 30528, "BE", "Belgium", "nl"},
    {-1, 0, 30355, "LS", "Lesotho", "st"},
    {-1, 0, 29743, "AM", "Armenia", "hy"},
    {-1, 0, 28896, "SB", "Solomon Islands", "en"},
    {-1, 0, 28748, "AL", "Albania", "sq"},
    {-1, 0, 28051, "GQ", "Equatorial Guinea", "es"},
    {-1, 0, 27834, "BI", "Burundi", "rn"},
    {-1, 0, 27750, "HT", "Haiti", "fr"},
    {-1, 0, 26338, "RW", "Rwanda", "rw"},
    {-1, 0, 25713, "MK", "North Macedonia", "mk"},
    {-1, 0, 23200, "DJ", "Djibouti", "fr"},
    {-1, 0, 22966, "BZ", "Belize", "en"},
    {-1, 0, 21041, "SV", "El Salvador", "es"},
    {-1, 0, 20770, "IL", "Israel", "he"},
    {-1, 0, 20273, "SI", "Slovenia", "sl"},
    {-1, 0, 18575, "NC", "New Caledonia", "fr"},
    {-1, 0, 18274, "FJ", "Fiji", "en"},
    {-1, 0, 17818, "KW", "Kuwait", "ar"},
    {-1, 0, 17364, "SZ", "Eswatini", "ss"},
    {-1, 0, 14874, "TL", "Timor-Leste", "pt"},
    {-1, 0, 13943, "BS", "Bahamas", "en"},
    {-1, 0, 13812, "ME", "Montenegro", "sr"},
    {-1, 0, 12189, "VU", "Vanuatu", "bi"},
    {-1, 0, 12173, "FK", "Falkland Islands", "en"},
    {-1, 0, 11586, "QA", "Qatar", "ar"},
    {-1, 0, 11295, "GM", "Gambia", "en"},
    {-1, 0, 10991, "JM", "Jamaica", "en"},
    {-1, 0, 10887, "XK", "Kosovo", "sq"},
    {-1, 0, 10452, "LB", "Lebanon", "ar"},
    {-1, 0, 9251, "CY", "Cyprus", "el"},
    {-1, 0, 9104, "PR", "Puerto Rico", "es"},
    {-1, 0, 6020, "PS", "Palestine", "ar"},
    {-1, 0, 5765, "BN", "Brunei", "ms"},
    {-1, 0, 5130, "TT", "Trinidad and Tobago", "en"},
    {-1, 0, 4167, "PF", "French Polynesia", "fr"},
    {-1, 0, 4033, "CV", "Cape Verde", "pt"},
    {-1, 0, 2842, "WS", "Samoa", "sm"},
    {-1, 0, 2586, "LU", "Luxembourg", "lb"},
    {-1, 0, 2040, "MU", "Mauritius", "en"},
    {-1, 0, 1861, "KM", "Comoros", "fr"},
    {-1, 0, 1393, "FO", "Faroe Islands", "fo"},
    {-1, 0, 1106, "HK", "Hong Kong", "zh"},
    {-1, 0, 964, "ST", "São Tomé and Príncipe", "pt"},
    {-1, 0, 948, "TC", "Turks and Caicos Islands", "en"},
    {-1, 0, 811, "KI", "Kiribati", "en"},
    {-1, 0, 786, "BH", "Bahrain", "ar"},
    {-1, 0, 751, "DM", "Dominica", "en"},
    {-1, 0, 747, "TO", "Tonga", "to"},
    {-1, 0, 728, "SG", "Singapore", "en"},
    {-1, 0, 702, "FM", "Micronesia", "en"},
    {-1, 0, 616, "LC", "Saint Lucia", "en"},
    {-1, 0, 572, "IM", "Isle of Man", "en"},
    {-1, 0, 549, "GU", "Guam", "en"},
    {-1, 0, 468, "AD", "Andorra", "ca"},
    {-1, 0, 464, "MP", "Northern Mariana Islands", "en"},
    {-1, 0, 459, "PW", "Palau", "en"},
    {-1, 0, 452, "SC", "Seychelles", "en"},
    {-1, 0, 444, "CW", "Curaçao", "nl"},
    {-1, 0, 442, "AG", "Antigua and Barbuda", "en"},
    {-1, 0, 430, "BB", "Barbados", "en"},
    {-1, 0, 394, "SH", "Saint Helena, Ascension and Tristan da Cunha", "en"},
    {-1, 0, 389, "VC", "Saint Vincent and the Grenadines", "en"},
    {-1, 0, 347, "VI", "United States Virgin Islands", "en"},
    {-1, 0, 344, "GD", "Grenada", "en"},
    {-1, 0, 316, "MT", "Malta", "mt"},
    {-1, 0, 298, "MV", "Maldives", "dv"},
    {-1, 0, 264, "KY", "Cayman Islands", "en"},
    {-1, 0, 261, "KN", "Saint Kitts and Nevis", "en"},
    {-1, 0, 260, "NU", "Niue", "en"},
    {-1, 0, 242, "PM", "Saint Pierre and Miquelon", "fr"},
    {-1, 0, 236, "CK", "Cook Islands", "en"},
    {-1, 0, 199, "AS", "American Samoa", "en"},
    {-1, 0, 181, "MH", "Marshall Islands", "mh"},
    {-1, 0, 180, "AW", "Aruba", "nl"},
    {-1, 0, 160, "LI", "Liechtenstein", "de"},
    {-1, 0, 151, "VG", "British Virgin Islands", "en"},
    {-1, 0, 142, "WF", "Wallis and Futuna", "fr"},
    {-1, 0, 102, "MS", "Montserrat", "en"},
    {-1, 0, 91, "AI", "Anguilla", "en"},
    {-1, 0, 61, "SM", "San Marino", "it"},
    {-1, 0, 54, "BM", "Bermuda", "en"},
    {-1, 0, 34, "SX", "Sint Maarten", "nl"},
    {-1, 0, 33, "MO", "Macao", "zh"},
    {-1, 0, 26, "TV", "Tuvalu", "en"},
    {-1, 0, 21, "NR", "Nauru", "na"},
    {-1, 0, 7, "GI", "Gibraltar", "en"},
    {-1, 0, 2, "MC", "Monaco", "fr"},
    {-1, 0, 0, "VA", "Vatican City", "it"},
};
// The loops below run to kCountryCount and index this list, so both must agree. Adding or removing
// a row without changing the constant stops the build here.
static_assert(std::size(kCountrySources) == kCountryCount);

// Numbers the rows from 1 in list order, so Russia gets 1, Canada 2 and China 4. The third field
// of each row starts at 0.
constexpr std::array<TCountryInfo, kCountryCount> MakeCountries() {
  std::array<TCountryInfo, kCountryCount> out{};
  for (std::size_t i = 0; i < kCountryCount; ++i) {
    const TCountrySource& c = kCountrySources[i];
    out[i] = {{c.IdNode, c.IdRel, 0, static_cast<std::int32_t>(i + 1), c.Area}, c.Iso2, c.Name, c.Language};
  }
  return out;
}
// Copies the plain rows into an array of their own, because a span of TCountryRow needs them
// adjacent and in TCountryInfo the texts lie between them. An index means the same country in both
// arrays.
constexpr std::array<TCountryRow, kCountryCount> MakeCountryRows() {
  std::array<TCountryRow, kCountryCount> out{};
  const auto countries = MakeCountries();
  for (std::size_t i = 0; i < kCountryCount; ++i) out[i] = countries[i].Row;
  return out;
}
// Both arrays are constants with static lifetime, so the spans handed out below stay valid for the
// whole run.
constexpr auto kCountries = MakeCountries();
constexpr auto kCountryRows = MakeCountryRows();

// Changes a to z and leaves other bytes alone, independent of the locale: k becomes K, while a
// digit stays as it is.
char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Assembles the value byte by byte, so the result does not depend on the machine's byte order or
// on the alignment of p. The bytes 2C 01 00 00 give 300 as a 32-bit value. Negative numbers come
// out right through the final cast: four bytes FF become -1. The caller must provide sizeof(T)
// readable bytes.
template <typename T>
T ReadLE(const unsigned char* p) noexcept {
  std::uint64_t v = 0;
  // Starts at the last byte, which is the most significant one. The test comes before the
  // decrement, so the unsigned counter ends cleanly after index 0.
  for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | p[i];
  return static_cast<T>(v);
}

// Reads whole records until the stream ends and keeps them in file order. A short remainder makes
// the read fail and is dropped: with 24-byte records, a file of 50 bytes gives two rows. An empty
// file gives an empty table.
template <typename Record, typename Decode>
std::vector<Record> ReadRecords(const std::filesystem::path& file, Decode decode) {
  std::ifstream in(file, std::ios::binary);
  // A stream that fails to open does not throw by itself. Without this test, a file that cannot be
  // opened would look the same as an empty one.
  if (!in) throw ETavraException("cannot open start-data file " + file.string());
  std::vector<Record> table;
  // One buffer serves every record, so decode must return values and not keep the pointer it is
  // given.
  unsigned char record[kStartDataRecordSize];
  while (in.read(reinterpret_cast<char*>(record), kStartDataRecordSize)) table.push_back(decode(record));
  return table;
}

// Needs ids in ascending order, which it does not check. The range is half open, with hi just past
// the last candidate. For ids 10, 20, 30, 40 a search for 20 probes position 2, sets hi to 2 and
// finds it at 1. A search for 25 takes the same two probes and fails with k at 1, so after a miss
// k is merely the last probe and no insertion point.
template <typename Table, typename Id>
bool BinarySearch(const Table& table, std::size_t& k, std::int64_t id, Id idOf) noexcept {
  // Gives k a defined value even for an empty table, where the loop does not run.
  k = 0;
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    k = lo + (hi - lo) / 2;
    const std::int64_t v = idOf(table[k]);
    if (v == id) return true;
    if (v < id)
      lo = k + 1;
    else
      hi = k;
  }
  return false;
}

}  // namespace

// The rows come by decreasing area, not by id, so a halving search by id does not work on them.
std::span<const TCountryRow> CountryTable() noexcept {
  return kCountryRows;
}

// Has the same length and order as CountryTable, so an index from either country search fits both.
std::span<const TCountryInfo> CountryInfos() noexcept {
  return kCountries;
}

// Throws when the file cannot be opened. Rows stay in file order, and SearchBoxID works only if
// the file is ascending by ID.
TTabBoxID ReadBoundaryBoxes(const std::filesystem::path& file) {
  return ReadRecords<TboxID>(file, [](const unsigned char* r) {
    return TboxID{ReadLE<std::int64_t>(r + kIdOffset), ReadLE<std::int32_t>(r + kMinLoOffset),
                  ReadLE<std::int32_t>(r + kMinLaOffset), ReadLE<std::int32_t>(r + kMaxLoOffset),
                  ReadLE<std::int32_t>(r + kMaxLaOffset)};
  });
}

// Behaves like ReadBoundaryBoxes, but here the file must be ascending by IdNode, the field
// SearchPopulation compares.
TabTrelNodePop ReadPopulationTable(const std::filesystem::path& file) {
  return ReadRecords<TrelNodePop>(file, [](const unsigned char* r) {
    return TrelNodePop{ReadLE<std::int64_t>(r + kIdOffset), ReadLE<std::int64_t>(r + kIdRelOffset),
                       ReadLE<std::int64_t>(r + kPopOffset)};
  });
}

// Writes the rows in the order given. The caller sorts them by ID beforehand if the bytes are
// meant for ReadBoundaryBoxes and SearchBoxID.
std::vector<std::uint8_t> EncodeBoundaryBoxes(const TTabBoxID& table) {
  std::vector<std::uint8_t> out;
  out.reserve(table.size() * kStartDataRecordSize);
  for (const TboxID& b : table) {
    platform::AppendLE<std::int64_t>(out, b.ID);
    // The sequence must follow the offsets 8, 12, 16 and 20. Swapping two values would still give
    // a readable file, but with exchanged box edges.
    for (std::int32_t v : {b.MinLo, b.MinLa, b.MaxLo, b.MaxLa}) platform::AppendLE<std::int32_t>(out, v);
  }
  return out;
}

// The counterpart of ReadPopulationTable: the node id lands at offset 0, the relation id at 8 and
// the population at 16. Rows are written unsorted, just as they come.
std::vector<std::uint8_t> EncodePopulationTable(const TabTrelNodePop& table) {
  std::vector<std::uint8_t> out;
  out.reserve(table.size() * kStartDataRecordSize);
  for (const TrelNodePop& p : table)
    for (std::int64_t v : {p.IdNode, p.IdRel, p.Pop}) platform::AppendLE<std::int64_t>(out, v);
  return out;
}

// Needs both files: if one cannot be opened, the exception passes through and no half-filled
// result is returned. The braces fix the order of evaluation, so when neither opens, the error
// names the box file.
TStartDataTables LoadStartDataTables(const std::filesystem::path& utilsFolder) {
  return {ReadBoundaryBoxes(utilsFolder / kBoundaryBoxFile), ReadPopulationTable(utilsFolder / kPopulationFile)};
}

// Use k as an index only after true; after false it is where the search happened to stop.
bool SearchBoxID(const TTabBoxID& table, std::size_t& k, std::int64_t id) noexcept {
  return BinarySearch(table, k, id, [](const TboxID& b) { return b.ID; });
}

// Looks up by node id alone. The relation id in a row plays no part, so a relation id passed here
// would be compared with node ids.
bool SearchPopulation(const TabTrelNodePop& table, std::size_t& k, std::int64_t id) noexcept {
  return BinarySearch(table, k, id, [](const TrelNodePop& p) { return p.IdNode; });
}

// Scans row by row because the table is ordered by area. After a full scan without a hit k equals
// the number of rows and must not be used as an index.
bool SearchCountry(std::int64_t id, std::size_t& k) noexcept {
  // Rows without a known node share one marker value. Refusing it first keeps such a search from
  // returning the first of those rows as if it were a real match; k is left untouched.
  if (id == kNoCountryNode) return false;
  for (k = 0; k < kCountryRows.size(); ++k)
    if (kCountryRows[k].IdNode == id) return true;
  return false;
}

// Accepts either case, so fr and Fr both find FR. A text of another length is refused before its
// letters are read, which also covers the empty one, and leaves k as it was. A code that matches
// no row leaves k at the table size.
bool SearchCountryByCode(std::string_view iso2, std::size_t& k) noexcept {
  if (iso2.size() != 2) return false;
  const char a = AsciiUpper(iso2[0]), b = AsciiUpper(iso2[1]);
  for (k = 0; k < kCountries.size(); ++k)
    if (kCountries[k].Iso2[0] == a && kCountries[k].Iso2[1] == b) return true;
  return false;
}

// An empty result means that the node has no row, which keeps it apart from a row that stores a
// population of 0.
std::optional<std::int64_t> TStartDataTables::Population(std::int64_t nodeId) const noexcept {
  std::size_t k = 0;
  if (!SearchPopulation(Populations, k, nodeId)) return std::nullopt;
  return Populations[k].Pop;
}

}  // namespace tavra::viewer
