/*
 * Holds the fixed list of label languages and turns a one-byte language number into the name key
 * to look up on a map object. The number is simply a position in the list, so the default
 * constants of the header and a choice held as a number depend on the order of the rows. Nothing
 * here changes at run time.
 */
#include "viewer/foundation/style/LabelLanguages.h"

namespace tavra::viewer {

// The position of a row is its language number: row 0 has to stay the plain "name" key, which is
// the fallback, and rows 6 and 1 have to stay French and English for the two default constants. A
// new language therefore goes at the end, with kLangPaysCount raised to match; a count larger than
// the rows would leave null pointers in the last entries.
const std::array<TLangPays, kLangPaysCount> LangPays = {{
    {"name", "Default name"},        {"name:en", "en English"},         {"name:ru", "ru Russian"},
    {"name:ja", "ja Japanese"},      {"name:de", "de German"},          {"name:ar", "ar Arabic"},
    {"name:fr", "fr French"},        {"name:fi", "fi Finnish"},         {"name:uk", "uk Ukrainian"},
    {"name:zh", "zh Chinese"},       {"name:be", "be Belarusian"},      {"name:es", "es Spanish"},
    {"name:ko", "ko Korean"},        {"name:sv", "sv Swedish"},         {"name:he", "he Hebrew"},
    {"name:pl", "pl Polish"},        {"name:sr", "sr Serbian"},         {"name:it", "it Italian"},
    {"name:kn", "kn Kannada"},       {"name:lt", "lt Lithuanian"},      {"name:th", "th Thai"},
    {"name:nl", "nl Dutch"},         {"name:el", "el Greek"},           {"name:cs", "cs Czech"},
    {"name:ka", "ka Georgian"},      {"name:hu", "hu Hungarian"},       {"name:ga", "ga Irish"},
    {"name:ca", "ca Catalan"},       {"name:ro", "ro Romanian"},        {"name:pt", "pt Portuguese"},
    {"name:br", "br Breton"},        {"name:vi", "vi Viêt Namese"},     {"name:ku", "ku Kurdish"},
    {"name:eu", "eu Basque"},        {"name:tt", "tt Tatar"},           {"name:tr", "tr Turkish"},
    {"name:cy", "cy Welsh"},         {"name:hy", "hy Armenian"},        {"name:kk", "kk Kazakh"},
    {"name:eo", "eo Esperanto"},     {"name:my", "my Burmese"},         {"name:cv", "cv Chuvash"},
    {"name:sl", "sl Slovene"},       {"name:gl", "gl Galician"},        {"name:af", "af Afrikaans"},
    {"name:az", "az Azerbaijani"},   {"name:ne", "ne Nepali"},          {"name:no", "no Norwegian"},
    {"name:ta", "ta Tamil"},         {"name:bg", "bg Bulgarian"},       {"name:mr", "mr Marathi"},
    {"name:hr", "hr Croatian"},      {"name:fa", "fa Persian"},         {"name:sk", "sk Slovak"},
    {"name:mn", "mn Mongolian"},     {"name:lv", "lv Latvian"},         {"name:ba", "ba Bashkir"},
    {"name:uz", "uz Uzbek"},         {"name:hi", "hi Hindi"},           {"name:am", "am Amharic"},
    {"name:lb", "lb Luxembourgish"}, {"name:la", "la Latin"},           {"name:os", "os Ossetian"},
    {"name:sq", "sq Albanian"},      {"name:ky", "ky Kirghiz"},         {"name:se", "se Northern Sami"},
    {"name:bo", "bo Tibetan"},       {"name:fy", "fy Western Frisian"}, {"name:et", "et Estonian"},
    {"name:tk", "tk Turkmen"},       {"name:gd", "gd Scottish Gaelic"}, {"name:ps", "ps Pashto"},
    {"name:ml", "ml Malayalam"},     {"name:oc", "oc Occitan"},         {"name:da", "da Danish"},
    {"name:mk", "mk Macedonian"},    {"name:ms", "ms Malay"},           {"name:ur", "ur Urdu"},
    {"name:bn", "bn Bengali"},       {"name:ug", "ug Uighur"},          {"name:te", "te Telugu"},
    {"name:tg", "tg Tajik"},         {"name:bs", "bs Bosnian"},         {"name:lo", "lo Lao"},
    {"name:gv", "gv Manx"},          {"name:mt", "mt Maltese"},
}};

std::string_view LabelLanguageKey(std::uint8_t index) noexcept {
  // The 86 rows take numbers 0 to 85, so 86 to 255 fall back to row 0. The view points at a string
  // literal and stays valid for the whole run.
  return LangPays[index < LangPays.size() ? index : 0].lang;
}

}  // namespace tavra::viewer
