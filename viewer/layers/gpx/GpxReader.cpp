/*
 * Parses GPX text straight into the document's object tree. LoadText swaps CDATA sections for
 * numbered placeholders and drops comments, reads the encoding from the XML declaration, skips
 * processing instructions and gives the root element to ReadElement. Each ReadElement checks its
 * attributes and, except for extensions, walks its children through ReadChildren, working on views
 * into one text buffer that must outlive the reading. A shared TGpxReadContext carries the code
 * page, the CDATA texts, the warnings, the position and the success flag; once that flag falls,
 * the child loops stop one after another.
 */
#include "viewer/layers/gpx/GpxReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::size_t kCdataPlaceholder = 18;  // "<![CDATA[" + 6 digits + "]]>"
// The root element has the longest list of known attributes, with five names. A longer list given
// to ReadAttributes would index past the array, so this number grows with it.
constexpr std::size_t kGpxMaxAttributes = 5;
// No date-time the reader accepts is longer than this.
constexpr std::size_t kGpxMaxDateText = 64;

bool GpxBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The characters dropped from values. A space is not among them: "a b" keeps its space, while a
// tab or line end between two letters joins them.
bool GpxLineChar(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\r';
}

void SkipBlanks(std::string_view& text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && GpxBlank(text[i])) ++i;
  text.remove_prefix(i);
}

std::string_view TrimBlanksRight(std::string_view text) noexcept {
  while (!text.empty() && GpxBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string TagText(const TGpxBasic& object) {
  return Utf16ToUtf8(object.Tag());
}

// One element from the front of `text`: name, attribute text and content.
struct TGpxTag {
  // All three are views into the text being read and are valid only as long as that buffer.
  std::string_view name;
  std::string_view attributes;
  std::string_view content;
};
// End means that nothing but blanks was left, which is how a list of children finishes normally.
enum class TGpxTagResult { Ok, Malformed, End };

// Where the two-character marker first stands in the text from `from` on,
// looked up by its second character ("!" of "<!", "?" of "<?"), which is rare
// in a GPX file where "<" is everywhere.
std::size_t GpxFindMarker(std::string_view text, std::string_view marker, std::size_t from = 0) {
  while (from < text.size()) {
    // Starting at from + 1 keeps at - 1 from falling before `from`. In "a<!b", searched from 0,
    // the "!" is found at 2 and the result is 1.
    const std::size_t at = text.find(marker[1], from + 1);
    if (at == std::string_view::npos) return std::string_view::npos;
    if (text[at - 1] == marker[0]) return at - 1;
    from = at;
  }
  return std::string_view::npos;
}

// Where the element `name` closes: the first "</name" followed by ">" or a
// blank ("</trkpt >", "</trkpt\n>" are valid XML). One pass over the text,
// whatever the closing tags hold: the search for each candidate resumes
// after the previous one.
std::size_t FindClosingTag(std::string_view text, std::string_view name) {
  std::string needle;
  needle.reserve(name.size() + 2);
  needle.append("</").append(name);
  for (std::size_t from = 0; from < text.size();) {
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    if (at == nullptr) return std::string_view::npos;
    const auto found = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    const std::size_t after = found + needle.size();
    // The name must end here, or a search for "</trk" would stop at "</trkseg>".
    if (after < text.size() && (text[after] == '>' || GpxBlank(text[after]))) return found;
    // Moves past the "</" only, as no other candidate can begin inside it.
    from = found + 2;
  }
  return std::string_view::npos;
}

// Takes one element off the front: the head runs to the first '>', the name to the first blank in
// it, and the content to the closing tag. From "<ele>12</ele><sat>" it gives the name "ele", no
// attributes and the content "12", and leaves "<sat>". After Malformed the text may already be
// partly consumed, so the caller must not go on with it.
TGpxTagResult ReadTag(std::string_view& text, TGpxTag& tag) {
  SkipBlanks(text);
  if (text.empty()) return TGpxTagResult::End;
  if (text.front() != '<') return TGpxTagResult::Malformed;
  const std::size_t close = text.find('>');
  if (close == std::string_view::npos) return TGpxTagResult::Malformed;
  // Trimming the right side makes "<trkpt >" a head without attributes, and guarantees that a
  // blank found below has something after it.
  const std::string_view head = TrimBlanksRight(text.substr(1, close - 1));
  std::size_t blank = 0;
  while (blank < head.size() && !GpxBlank(head[blank])) ++blank;
  tag.name = head.substr(0, blank);
  tag.attributes = blank < head.size() ? head.substr(blank + 1) : std::string_view{};
  text.remove_prefix(close + 1);
  bool empty = false;
  // The head was trimmed, so the slash of "/>" is its last character. It is markup and must not
  // reach ReadAttribute, which would find no '=' after it and call the text malformed.
  if (!tag.attributes.empty() && tag.attributes.back() == '/') {
    tag.attributes.remove_suffix(1);
    empty = true;
  } else if (tag.attributes.empty() && !tag.name.empty() && tag.name.back() == '/') {
    // "<trkseg/>": an empty element written without a blank before "/>".
    tag.name.remove_suffix(1);
    empty = true;
  }
  // An empty element has no closing tag; searching for one would run on into the next sibling of
  // the same name.
  if (empty) {
    tag.content = {};
    return TGpxTagResult::Ok;
  }
  const std::size_t end = FindClosingTag(text, tag.name);
  if (end == std::string_view::npos) return TGpxTagResult::Malformed;
  tag.content = text.substr(0, end);
  // FindClosingTag also accepts a blank after the name, so the '>' may still lie behind some
  // blanks.
  text.remove_prefix(end + 2 + tag.name.size());
  SkipBlanks(text);
  if (text.empty() || text.front() != '>') return TGpxTagResult::Malformed;
  text.remove_prefix(1);
  return TGpxTagResult::Ok;
}

enum class TGpxAttrResult { Ok, Malformed, End };

// Takes one name="value" pair off the front. From ` lat = "48.5" lon="2"` it gives "lat" and
// "48.5" and leaves ` lon="2"`. End is returned when only blanks remain.
TGpxAttrResult ReadAttribute(std::string_view& text, std::string_view& name, std::string_view& value) {
  SkipBlanks(text);
  if (text.empty()) return TGpxAttrResult::End;
  const std::size_t equal = text.find('=');
  if (equal == std::string_view::npos) return TGpxAttrResult::Malformed;
  name = TrimBlanksRight(text.substr(0, equal));
  text.remove_prefix(equal + 1);
  SkipBlanks(text);
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return TGpxAttrResult::Malformed;
  // Either quote may open the value, and only the same one closes it, so the other kind can stand
  // inside.
  const char quote = text.front();
  // The search starts at 1 because position 0 holds the opening quote.
  const std::size_t closing = text.find(quote, 1);
  if (closing == std::string_view::npos) return TGpxAttrResult::Malformed;
  value = text.substr(1, closing - 1);
  text.remove_prefix(closing + 1);
  return TGpxAttrResult::Ok;
}

std::string Str(std::string_view a) {
  return std::string(a);
}

// --- Messages --------------------------------------------------------------

std::string MsgHeadMalformed(const std::string& tag) {
  return "Entête de <" + tag + "> mal formé";
}
std::string MsgContentMalformed(const std::string& tag) {
  return "Contenu de <" + tag + "> mal formé";
}
// In these messages, text taken from the file arrives already decoded by Shown, while names that
// matched a known one are passed as they stand.
std::string MsgHeadNotEmpty(std::string_view name, const std::string& found) {
  return "Entête de <" + Str(name) + "> attendu vide mais " + found + " trouvé";
}
std::string MsgContentNotEmpty(std::string_view name, const std::string& found) {
  return "Contenu de <" + Str(name) + "> attendu vide mais " + found + " trouvé";
}
std::string MsgUnknownField(const std::string& field, const std::string& tag) {
  return "Champ " + field + " inconnu dans l'entête de <" + tag + ">";
}
std::string MsgMissingField(std::string_view field, const std::string& tag) {
  return "Champ " + Str(field) + " manquant dans l'entête de <" + tag + ">";
}
std::string MsgDoubleField(std::string_view field, const std::string& tag) {
  return "Champ " + Str(field) + " en double dans l'entête de <" + tag + ">";
}
std::string MsgUnknownElement(const std::string& name, const std::string& tag) {
  return "Élement <" + name + "> inconnu dans le groupe <" + tag + ">";
}
std::string MsgDuplicate(std::string_view name, const std::string& tag) {
  return "Élement <" + Str(name) + "> dupliqué dans le groupe <" + tag + ">";
}
std::string MsgValue(std::string_view name, const std::string& found) {
  return "Erreur de lecture de la valeur de <" + Str(name) + "> (" + found + ")";
}
std::string MsgTime(const std::string& found, const std::string& tag) {
  return "Temps \"" + found + "\" incorrect dans <" + tag + ">";
}
std::string MsgAngle(const std::string& found, const std::string& tag) {
  return "Angle \"" + found + "\" incorrect dans <" + tag + ">";
}

// --- Values ------------------------------------------------------------------

std::string_view TrimSpaces(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A value's bytes, without a copy when it holds no placeholder and no line character.
std::string_view ValueView(const TGpxReadContext& context, std::string_view raw, std::string& scratch) {
  // The result points into `raw` or into `scratch`, so both must outlive its use. A '<' counts as
  // not plain because it may open a CDATA placeholder.
  bool plain = true;
  for (const char c : raw)
    if (c == '<' || GpxLineChar(c)) {
      plain = false;
      break;
    }
  if (plain) return raw;
  scratch = context.Value(raw);
  return scratch;
}

std::optional<double> ParseGpxDouble(std::string_view text) noexcept {
  text = TrimSpaces(text);
  // std::from_chars accepts a minus sign but no plus, so "+12.5" needs its sign removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12.5m" is refused. The finite test is needed because
  // from_chars also reads "inf" and "nan".
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseGpxInt(std::string_view text) noexcept {
  text = TrimSpaces(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 32 bits comes back as an error from from_chars and is refused, as is "12.0",
  // where the reading stops at the point.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- Attribute texts -------------------------------------------------------------

// The values of the known attributes (none when absent), in the order of `known`.
using TGpxAttrValues = std::array<std::optional<std::string_view>, kGpxMaxAttributes>;

// Reads an attribute text: an unknown attribute is reported, a known one met
// twice reported (the later value kept). False when the text is malformed (failed).
bool ReadAttributes(TGpxReadContext& context, std::string_view text, const std::string& tag,
                    std::initializer_list<std::string_view> known, TGpxAttrValues& values) {
  // The loop consumes its own copy of the view. In lenient mode it goes through every attribute;
  // in strict mode the first report brings the flag down and ends it.
  while (context.Succes) {
    std::string_view name, value;
    const TGpxAttrResult r = ReadAttribute(text, name, value);
    if (r == TGpxAttrResult::End) break;
    if (r == TGpxAttrResult::Malformed) {
      context.Fail(MsgHeadMalformed(tag));
      return false;
    }
    // The position in `known` is also the slot in `values`, so callers read v[0], v[1] and so on
    // in the order they listed the names.
    std::size_t i = 0;
    for (const std::string_view k : known) {
      if (k == name) break;
      ++i;
    }
    if (i == known.size()) {
      context.Report(MsgUnknownField(context.Shown(name), tag));
      continue;
    }
    if (values[i]) {
      context.Report(MsgDoubleField(name, tag));
      if (!context.Succes) break;
    }
    values[i] = value;
  }
  // True after mere warnings, false once anything has failed, so callers need only this result.
  return context.Succes;
}

// An element that takes no attributes: a non-empty attribute text is reported.
bool NoAttributes(TGpxReadContext& context, std::string_view name, std::string_view attributes) {
  // The blanks are skipped on a copy, so that the message shows the attribute text as it was
  // found.
  std::string_view rest = attributes;
  SkipBlanks(rest);
  if (!rest.empty()) context.Report(MsgHeadNotEmpty(name, context.Shown(attributes)));
  return context.Succes;
}

// --- Children --------------------------------------------------------------------

// Runs `child` on each child element of `content` while reading goes on.
template <class Child>
void ReadChildren(TGpxReadContext& context, std::string_view content, const std::string& tag, Child&& child) {
  // A failure deep inside a child leaves the flag down, so the loop of each enclosing element ends
  // as soon as control returns to it.
  while (context.Succes) {
    TGpxTag t;
    SkipBlanks(content);
    // Taken after the blanks, so that it points at the '<' of the child; otherwise a failure would
    // be placed on the line where the previous element ended.
    const char* start = content.data();
    const TGpxTagResult r = ReadTag(content, t);
    if (r == TGpxTagResult::End) break;
    // Set before the child runs. Nested loops move it further, so a failure is placed at the
    // element begun last, at whatever depth.
    context.At = start;
    if (r == TGpxTagResult::Malformed) {
      context.Fail(MsgContentMalformed(tag));
      break;
    }
    child(t);
  }
}

// TextChild checks attributes for these names only. For its other users, such as sym, keywords,
// license and text, attributes are passed over without a report.
bool TakesNoAttributes(std::string_view name) noexcept {
  return name == "name" || name == "desc" || name == "cmt" || name == "src" || name == "type";
}

// A text child: a duplicate when the field already holds text.
template <class Setter>
void TextChild(TGpxReadContext& context, const TGpxTag& t, const std::string& tag, const std::u16string& current,
               Setter&& set) {
  if (TakesNoAttributes(t.name) && !NoAttributes(context, t.name, t.attributes)) return;
  // Existing text is the only sign of an earlier element, so an empty <name></name> followed by a
  // filled one is not a duplicate. In lenient mode a real duplicate warns and the later text is
  // handed to the setter.
  if (!current.empty()) {
    context.Report(MsgDuplicate(t.name, tag));
    if (!context.Succes) return;
  }
  set(context.Text(t.content));
}

// Reads a decimal child. `defined` tells a value of 0 already read from no value at all. A
// repeated element is only reported, but one that holds no number fails the reading in lenient
// mode too.
template <class Setter>
void NumberChild(TGpxReadContext& context, const TGpxTag& t, const std::string& tag, bool defined, Setter&& set) {
  if (defined) {
    context.Report(MsgDuplicate(t.name, tag));
    if (!context.Succes) return;
  }
  std::string scratch;
  const std::optional<double> v = ParseGpxDouble(ValueView(context, t.content, scratch));
  if (!v) {
    // The message names the child itself here, such as <ele>, not the group around it.
    context.Fail(MsgAngle(context.Shown(t.content), std::string(t.name)));
    return;
  }
  set(*v);
}

// The whole-number counterpart of NumberChild, with the same rules on duplicates and bad values
// but its own message.
template <class Setter>
void IntegerChild(TGpxReadContext& context, const TGpxTag& t, const std::string& tag, bool defined, Setter&& set) {
  if (defined) {
    context.Report(MsgDuplicate(t.name, tag));
    if (!context.Succes) return;
  }
  std::string scratch;
  const std::optional<std::int32_t> v = ParseGpxInt(ValueView(context, t.content, scratch));
  if (!v) {
    context.Fail(MsgValue(t.name, context.Shown(t.content)));
    return;
  }
  set(*v);
}

// Has no duplicate check: a second time element goes to the setter without a report. A date that
// cannot be read fails the reading in both modes, and the message names the group, not the time
// element.
template <class Setter>
void TimeChild(TGpxReadContext& context, const TGpxTag& t, const std::string& tag, Setter&& set) {
  std::string scratch;
  const std::optional<double> v = GpxStrToDateTime(ValueView(context, t.content, scratch));
  if (!v) {
    context.Fail(MsgTime(context.Shown(t.content), tag));
    return;
  }
  set(*v);
}

void ExtensionChild(TGpxReadContext& context, TGPXBasicExt& owner, const TGpxTag& t, const std::string& tag) {
  // The object itself marks the element as seen, so even empty extensions count for the duplicate
  // check.
  if (owner.Extension() != nullptr) {
    context.Report(MsgDuplicate(t.name, tag));
    if (!context.Succes) return;
  }
  // Attached first, then read: it stays when its reading fails.
  owner.SetExtension(std::make_unique<TGpxExtension>(u"extensions")).ReadElement(t.attributes, t.content, context);
}

// An element may have several links, so there is no duplicate check. Unlike an extension, a link
// joins its owner only once it has been read in full.
void LinkChild(TGpxReadContext& context, TGpxCommon& owner, const TGpxTag& t) {
  auto link = std::make_unique<TGpxLink>(u"link");
  link->ReadElement(t.attributes, t.content, context);
  if (context.Succes) owner.AddLink(std::move(link));
}

// The children that name, describe and link every TGpxCommonData (name, desc,
// cmt, src, link, type); false when `t` is none of them.
bool CommonDataChild(TGpxReadContext& context, TGpxCommonData& owner, const TGpxTag& t, const std::string& tag) {
  // True means only that the name was recognised, even when reading the child failed; success must
  // be taken from the context.
  const std::string_view n = t.name;
  if (n == "name") {
    TextChild(context, t, tag, owner.Name(), [&](std::u16string v) { owner.SetName(std::move(v)); });
  } else if (n == "desc") {
    TextChild(context, t, tag, owner.Description(), [&](std::u16string v) { owner.SetDescription(std::move(v)); });
  } else if (n == "cmt") {
    TextChild(context, t, tag, owner.Comment(), [&](std::u16string v) { owner.SetComment(std::move(v)); });
  } else if (n == "src") {
    TextChild(context, t, tag, owner.Source(), [&](std::u16string v) { owner.SetSource(std::move(v)); });
  } else if (n == "type") {
    TextChild(context, t, tag, owner.Category(), [&](std::u16string v) { owner.SetCategory(std::move(v)); });
  } else if (n == "link") {
    LinkChild(context, owner, t);
  } else {
    return false;
  }
  return true;
}

// A lat or lon attribute: a finite angle within its bound.
bool ReadAngle(TGpxReadContext& context, std::string_view raw, double bound, const std::string& tag, double& out) {
  std::string scratch;
  const std::optional<double> v = ParseGpxDouble(ValueView(context, raw, scratch));
  // The bounds are inclusive: with a bound of 90, 90 passes and 90.5 fails the reading, in lenient
  // mode too. `out` is written only on success.
  if (!v || *v < -bound || *v > bound) {
    context.Fail(MsgAngle(context.Shown(raw), tag));
    return false;
  }
  out = *v;
  return true;
}

// The file's text with its CDATA sections set aside and its comments dropped:
// the bytes themselves when they hold neither, else a copy kept in `out`.
std::string_view SetCdataAside(std::string_view text, TGpxReadContext& context, std::string& out) {
  // Most of the cost is saved here when there is nothing to set aside: the caller's bytes are used
  // as they are. Otherwise the result is a view into `out`, which must then stay unchanged while
  // it is read.
  if (GpxFindMarker(text, "<!") == std::string_view::npos) return text;
  out.reserve(text.size());
  std::size_t i = 0;
  while (true) {
    const std::size_t at = GpxFindMarker(text, "<!", i);
    if (at == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    // CDATA may hold '<' and '>', which would mislead the tag search. "<![CDATA[A<B]]>" therefore
    // becomes "<![CDATA[000000]]>" and "A<B" goes to Cdata[0]; Value puts it back when the text is
    // used.
    if (text.compare(at, kCdataOpen.size(), kCdataOpen) == 0) {
      const std::size_t end = text.find(kCdataClose, at + kCdataOpen.size());
      if (end == std::string_view::npos) {
        // The rest is kept unchanged, since LoadText raises the flag again after the declaration
        // step and goes on with this text.
        context.Fail("Structure CDATA mal formée");
        out.append(text.substr(i));
        break;
      }
      // The placeholder has exactly six digits, so an index may not pass 999999. The exception
      // leaves LoadText altogether instead of becoming a failed result.
      if (context.Cdata.size() >= kGpxMaxCdata) throw EGpxRangeError("Too much CDATA sequences");
      std::array<char, 8> digits{};
      // The index is written before the section is stored, so the number equals the slot that
      // emplace_back fills next. Eight bytes hold six digits and the final null.
      std::snprintf(digits.data(), digits.size(), "%06zu", context.Cdata.size());
      out.append(text.substr(i, at - i));
      out += kCdataOpen;
      out.append(digits.data(), 6);
      out += kCdataClose;
      // Copied into its own string, because Cdata must not depend on where the placeholder ends up
      // in the new text.
      context.Cdata.emplace_back(text.substr(at + kCdataOpen.size(), end - at - kCdataOpen.size()));
      i = end + kCdataClose.size();
    } else if (text.compare(at, 4, "<!--") == 0) {
      // A comment, left to us by the format's rules: skipped. One without its end runs to the end of the text.
      // Its line ends stay (as blanks or dropped line ends of a value), so
      // that a message names the file's own line.
      out.append(text.substr(i, at - i));
      const std::size_t end = text.find("-->", at + 4);
      const std::string_view comment =
          text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      // A comment over three lines leaves two line ends behind.
      out.append(static_cast<std::size_t>(std::count(comment.begin(), comment.end(), '\n')), '\n');
      if (end == std::string_view::npos) break;
      i = end + 3;
    } else {
      // Other markup, such as a DOCTYPE, is copied as it stands. The scan resumes after its "<!",
      // so a comment or section further on is still found.
      out.append(text.substr(i, at + 2 - i));
      i = at + 2;
    }
  }
  return out;
}

// The bytes of a file, read whole into a buffer that is not cleared first
// (a file that shrinks meanwhile gives what was read; one that grows, its first
// size bytes). False when the file cannot be opened or read. The buffer is an
// anonymous mapping the kernel may back with large pages: a file of a million
// points is then copied in without a fault per 4 KiB.
class TGpxFileBytes {
 public:
  TGpxFileBytes() = default;
  ~TGpxFileBytes() {
    if (buffer_ != nullptr) ::munmap(buffer_, mapped_);
  }
  TGpxFileBytes(const TGpxFileBytes&) = delete;
  TGpxFileBytes& operator=(const TGpxFileBytes&) = delete;

  bool Open(const std::string& fileName) {
    // O_CLOEXEC keeps the descriptor from passing to a program started meanwhile by another
    // thread.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ReadAll(fd);
    ::close(fd);
    return ok;
  }
  // The view ends with this object, which must therefore outlive the whole parse. Before a
  // successful Open it is empty.
  std::string_view Bytes() const noexcept { return std::string_view(static_cast<const char*>(buffer_), size_); }

 private:
  // 2 MiB, that is 2,097,152 bytes.
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;

  bool ReadAll(int fd) {
    struct stat st {};
    // Pipes, devices and directories are refused: the size reported for them does not say how much
    // can be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    const auto capacity = static_cast<std::size_t>(st.st_size);
    // Rounds up to whole large pages: a file of 3 MiB maps 4 MiB. An empty file counts as one
    // byte, because mmap refuses a length of zero.
    mapped_ = (std::max<std::size_t>(capacity, 1) + kLargePage - 1) / kLargePage * kLargePage;
    void* at = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    // Stored only once the mapping succeeded, so the destructor does not unmap MAP_FAILED. mapped_
    // must keep the same length for munmap.
    buffer_ = at;
    if (capacity >= kLargePage) (void)::madvise(buffer_, mapped_, MADV_HUGEPAGE);  // advice only
    char* bytes = static_cast<char*>(buffer_);
    // read may return fewer bytes than asked, so it is repeated until the size found above is
    // reached.
    while (size_ < capacity) {
      const ssize_t n = ::read(fd, bytes + size_, capacity - size_);
      // A signal interrupted the call before it read anything; that is no error of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      size_ += static_cast<std::size_t>(n);
    }
    return true;
  }
  void* buffer_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

// --- Code page -------------------------------------------------------------------

TGpxCodePage::TGpxCodePage(const std::string& name) {
  // No name, or one ICU cannot open, leaves the converter null, and Decode then takes the bytes as
  // UTF-8. An unknown encoding therefore does not stop the reading.
  if (name.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (converter) ucnv_close(converter);
    return;
  }
  converter_ = converter;
}

TGpxCodePage::~TGpxCodePage() {
  if (converter_) ucnv_close(converter_);
}

// The source is left with null, so that exactly one object closes the converter.
TGpxCodePage::TGpxCodePage(TGpxCodePage&& other) noexcept : converter_(std::exchange(other.converter_, nullptr)) {}

TGpxCodePage& TGpxCodePage::operator=(TGpxCodePage&& other) noexcept {
  // Without this test, assigning an object to itself would close the converter and then keep the
  // closed pointer.
  if (this != &other) {
    if (converter_) ucnv_close(converter_);
    converter_ = std::exchange(other.converter_, nullptr);
  }
  return *this;
}

// Gives UTF-16 through the converter, or from UTF-8 when there is none. ICU keeps working state in
// the converter, so although this is const, two threads must not use the same object at once.
std::u16string TGpxCodePage::Decode(std::string_view bytes) const {
  if (bytes.empty()) return {};
  bool ascii = true;
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // The shortcut is limited to UTF-8, because in another code page a byte below 0x80 need not
  // stand for the ASCII character.
  if (ascii && converter_ == nullptr) {
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<char16_t>(bytes[i]);
    return out;
  }
  // UTF-8 never yields more UTF-16 units than it has bytes, so the first attempt suffices for it;
  // the extra unit is for the final null.
  std::u16string out(bytes.size() + 1, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    if (converter_ == nullptr) {
      // Invalid sequences become U+FFFD instead of failing the whole text.
      u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, bytes.data(),
                           static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    } else {
      length = ucnv_toUChars(converter_, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                             static_cast<std::int32_t>(bytes.size()), &status);
    }
    // On overflow ICU still reports the length it needs, so the second attempt has a buffer that
    // fits.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, u'\0');
      continue;
    }
    // Any other ICU error gives an empty text, which the caller cannot tell from an empty element.
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return {};
}

// --- Context ---------------------------------------------------------------------

void TGpxReadContext::Report(const std::string& message) {
  // The one place where the two modes part: the same finding ends a strict reading and is a
  // warning in a lenient one. Callers must test Succes after each report before they go on.
  if (Strict) {
    // From here the flag is down, so a strict reading collects no warnings through this method.
    Fail(message);
  } else if (++Warnings <= kGpxMaxWarnings) {
    // Counting goes on past the limit while the text stops growing, and LoadText adds the number
    // left out. Each message starts with a line break, the first one included.
    Warning_Msg += "\r\n";
    Warning_Msg += message;
  }
}

// Records a failure in both modes. A later call replaces the message and the position, which is
// why callers test the flag before they report again.
void TGpxReadContext::Fail(const std::string& message) {
  Succes = false;
  Error_Msg = message;
  FailedAt = At;
}

std::int64_t TGpxReadContext::LineOf(const char* at) const {
  // Zero stands for "no line known". The end of the text itself is accepted, since an element may
  // be missing exactly there.
  if (at == nullptr || at < Whole.data() || at > Whole.data() + Whole.size()) return 0;
  const std::string_view before = Whole.substr(0, static_cast<std::size_t>(at - Whole.data()));
  // Lines count from 1, so the number is one more than the line ends before the position.
  std::int64_t line = 1 + std::count(before.begin(), before.end(), '\n');
  // The line ends of the CDATA sections set aside before it.
  for (std::size_t from = 0;;) {
    const std::size_t open = before.find(kCdataOpen, from);
    // A placeholder that is not wholly before the position cannot be read and ends the search.
    if (open == std::string_view::npos || open + kCdataPlaceholder > before.size()) break;
    std::size_t index = 0;
    const char* digits = before.data() + open + kCdataOpen.size();
    const auto [end, error] = std::from_chars(digits, digits + 6, index);
    // An unclosed section stays in the text as written, so what follows the marker may not be an
    // index; it then adds nothing.
    if (error == std::errc{} && end == digits + 6 && index < Cdata.size())
      line += std::count(Cdata[index].begin(), Cdata[index].end(), '\n');
    from = open + kCdataPlaceholder;
  }
  return line;
}

// Builds a value's real bytes: placeholders are replaced by their sections and line characters are
// dropped. With "x<y" in Cdata[0], "a", a line end, "<![CDATA[000000]]>" and "b" give "ax<yb".
std::string TGpxReadContext::Value(std::string_view raw) const {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    // The size test must come before the look at the closing marker, which lies 15 characters
    // further on and would otherwise be out of range.
    if (c == '<' && raw.compare(i, kCdataOpen.size(), kCdataOpen) == 0 && i + kCdataPlaceholder <= raw.size() &&
        raw.compare(i + kCdataOpen.size() + 6, kCdataClose.size(), kCdataClose) == 0) {
      std::size_t index = 0;
      const char* first = raw.data() + i + kCdataOpen.size();
      const auto [end, error] = std::from_chars(first, first + 6, index);
      if (error == std::errc{} && end == first + 6 && index < Cdata.size()) {
        // Added unfiltered, so line ends inside a section survive while those around it are
        // dropped.
        out += Cdata[index];
        i += kCdataPlaceholder;
        continue;
      }
    }
    // Also reached by a '<' that opens no valid placeholder; it is copied like any other
    // character.
    if (!GpxLineChar(c)) out += c;
    ++i;
  }
  return out;
}

std::u16string TGpxReadContext::Text(std::string_view raw) const {
  std::string scratch;
  return CodePage.Decode(ValueView(*this, raw, scratch));
}

// File text goes into messages only through here, so that they are UTF-8 whatever the code page of
// the file.
std::string TGpxReadContext::Shown(std::string_view raw) const {
  return Utf16ToUtf8(Text(raw));
}

// --- Dates -------------------------------------------------------------------------

namespace {

// Reads exactly `count` digits, with no sign or blank; a text that ends too early gives none.
// Callers ask for at most four, so the sum cannot overflow.
std::optional<std::int32_t> GpxDigits(std::string_view text, std::size_t from, std::size_t count) noexcept {
  if (from + count > text.size() || count == 0) return std::nullopt;
  std::int32_t v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// Brings an ISO 8601 date-time to its basic form, cuts it into date, time and zone, and returns
// UTC as days since 30 December 1899, with the time as a fraction. "2024-05-01T12:30:00Z" becomes
// "20240501T123000Z" and gives 45413.5208 (rounded). Without a zone the time counts as UTC.
std::optional<double> GpxStrToDateTime(std::string_view input) {
  namespace ch = std::chrono;
  // This check is what makes the copies into the 64-byte buffers below fit.
  if (input.size() > kGpxMaxDateText) return std::nullopt;
  // Small fixed buffers: a point's time is read without a heap allocation.
  std::array<char, kGpxMaxDateText> sb{};
  std::size_t sn = input.size();
  std::copy(input.begin(), input.end(), sb.begin());
  const auto sv = [&] { return std::string_view(sb.data(), sn); };
  // 1. Extended format: the dashes of the date and every ':', ',' and '.' go.
  const auto dashInFirst8 = [&] {
    const std::size_t p = sv().find('-');
    return p != std::string_view::npos && p < 8;
  };
  if (dashInFirst8()) {
    // Only a dash among the first eight characters belongs to the date.
    // "2024-05-01T10:00:00-02:00" loses its first two and keeps the third, which is the sign of
    // the zone.
    while (dashInFirst8()) {
      const std::size_t p = sv().find('-');
      std::copy(sb.begin() + static_cast<std::ptrdiff_t>(p) + 1, sb.begin() + static_cast<std::ptrdiff_t>(sn),
                sb.begin() + static_cast<std::ptrdiff_t>(p));
      --sn;
    }
    std::size_t kept = 0;
    // With the separators gone, every field has a fixed place: "12:30:00.25" becomes "12300025".
    // Texts without date dashes skip this step and must already be in basic form.
    for (std::size_t i = 0; i < sn; ++i)
      if (sb[i] != ':' && sb[i] != ',' && sb[i] != '.') sb[kept++] = sb[i];
    sn = kept;
  }
  // 2. Date and time.
  const std::size_t t = sv().find('T');
  const std::string_view date = t == std::string_view::npos ? sv() : sv().substr(0, t);
  std::array<char, kGpxMaxDateText> tb{};
  std::size_t tn = 0;
  if (t != std::string_view::npos) {
    const std::string_view rest = sv().substr(t + 1);
    std::copy(rest.begin(), rest.end(), tb.begin());
    tn = rest.size();
  }
  // 3. Zone.
  std::array<char, 8> zb{};
  std::size_t zn = 0;
  // "Z" means UTC, so the zone stays empty and the offset zero.
  if (tn > 0 && tb[tn - 1] == 'Z') {
    --tn;
  } else {
    const std::string_view tv(tb.data(), tn);
    std::size_t p = tv.find('+');
    if (p == std::string_view::npos) p = tv.find('-');
    if (p != std::string_view::npos) {
      // Takes the sign and up to four digits: "123000+0200" leaves the time "123000" and the zone
      // "+0200".
      zn = std::min<std::size_t>(5, tn - p);
      std::copy(tb.begin() + static_cast<std::ptrdiff_t>(p), tb.begin() + static_cast<std::ptrdiff_t>(p + zn),
                zb.begin());
      std::copy(tb.begin() + static_cast<std::ptrdiff_t>(p + zn), tb.begin() + static_cast<std::ptrdiff_t>(tn),
                tb.begin() + static_cast<std::ptrdiff_t>(p));
      tn -= zn;
    }
  }
  const std::string_view time(tb.data(), tn);
  const std::string_view zone(zb.data(), zn);
  // 4. Date.
  ch::sys_days day;
  // The week form must be tested first, since "2024W183" has eight characters like a calendar
  // date.
  if (date.size() >= 5 && date[4] == 'W') {
    const auto y = GpxDigits(date, 0, 4), w = GpxDigits(date, 5, 2), d = GpxDigits(date, 7, 1);
    if (date.size() != 8 || !y || !w || !d || *y < 1 || *d < 1 || *d > 7) return std::nullopt;
    const auto mondayOfWeek1 = [](int year) {
      // By ISO 8601, 4 January always lies in week 1. Going back by its weekday less one gives
      // that week's Monday: in 2024 it is a Thursday, so three days back, 1 January.
      const ch::sys_days jan4{ch::year{year} / ch::January / 4};
      return jan4 - ch::days{ch::weekday{jan4}.iso_encoding() - 1};
    };
    const ch::sys_days first = mondayOfWeek1(*y);
    // A year has 52 or 53 such weeks; the distance between two first Mondays tells which, so week
    // 53 is accepted only where it exists.
    const auto weeks = (mondayOfWeek1(*y + 1) - first).count() / 7;
    if (*w < 1 || *w > weeks) return std::nullopt;
    // For "2024W183" this is 17 * 7 + 2 = 121 days after 1 January, that is 1 May.
    day = first + ch::days{(*w - 1) * 7 + (*d - 1)};
  } else if (date.size() == 8) {
    const auto y = GpxDigits(date, 0, 4), m = GpxDigits(date, 4, 2), d = GpxDigits(date, 6, 2);
    if (!y || !m || !d || *y < 1) return std::nullopt;
    const ch::year_month_day ymd{ch::year{*y}, ch::month{static_cast<unsigned>(*m)},
                                 ch::day{static_cast<unsigned>(*d)}};
    // Refuses days that do not exist, such as 30 February or month 13.
    if (!ymd.ok()) return std::nullopt;
    day = ymd;
  } else {
    // What is left is the ordinal form, year and day of the year: "2024122" is 121 days after 1
    // January, again 1 May.
    const auto y = GpxDigits(date, 0, 4), n = GpxDigits(date, 4, 3);
    if (date.size() != 7 || !y || !n || *y < 1) return std::nullopt;
    const int length = ch::year{*y}.is_leap() ? 366 : 365;
    if (*n < 1 || *n > length) return std::nullopt;
    day = ch::sys_days{ch::year{*y} / ch::January / 1} + ch::days{*n - 1};
  }
  // 5. Time of day.
  std::int32_t hours = 0, minutes = 0, seconds = 0, millis = 0;
  {
    const auto h = GpxDigits(time, 0, 2);
    // The hour is required, so a date without a time is refused.
    if (!h) return std::nullopt;
    hours = *h;
    if (time.size() >= 4) {
      const auto m = GpxDigits(time, 2, 2);
      if (!m) return std::nullopt;
      minutes = *m;
    }
    if (time.size() >= 6) {
      const auto sec = GpxDigits(time, 4, 2);
      if (!sec) return std::nullopt;
      seconds = *sec;
    }
    std::optional<std::int32_t> fraction;
    // The length tells how many decimals follow the seconds. Each case scales them to
    // milliseconds: "5" gives 500 and "25" gives 250.
    switch (time.size()) {
      case 2:
      case 4:
      case 6:
        fraction = 0;
        break;
      case 7:
        if ((fraction = GpxDigits(time, 6, 1))) *fraction *= 100;
        break;
      case 8:
        if ((fraction = GpxDigits(time, 6, 2))) *fraction *= 10;
        break;
      default:
        // Decimals past the third are cut, not rounded. Lengths 3 and 5 end up here too and are
        // refused, as they have no digits at position 6.
        fraction = GpxDigits(time, 6, 3);
        break;
    }
    if (!fraction) return std::nullopt;
    millis = *fraction;
  }
  // An hour of 24 and a leap second of 60 are refused.
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  // 6. Zone offset.
  std::int64_t zoneMinutes = 0;
  if (!zone.empty()) {
    const int sign = zone[0] == '-' ? -1 : 1;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    // Accepts "+02" and "+0200"; other lengths are refused below.
    if (zone.size() == 3 || zone.size() == 5) {
      const auto zh = GpxDigits(zone, 1, 2);
      if (!zh || *zh > 23) return std::nullopt;
      zoneMinutes = sign * *zh * 60;
      if (zone.size() == 5) {
        const auto zm = GpxDigits(zone, 3, 2);
        if (!zm || *zm > 59) return std::nullopt;
        // The sign applies to the minutes as well: "-0330" is -180 - 30 = -210 minutes.
        zoneMinutes += sign * *zm;
      }
    } else {
      return std::nullopt;
    }
  }
  const ch::sys_days base{ch::year{1899} / ch::December / 30};
  // The offset is subtracted to reach UTC: 12:30 at +02:00 is 10:30. The sum stays in whole
  // milliseconds, and only the division below can round.
  const std::int64_t ms = static_cast<std::int64_t>((day - base).count()) * 86'400'000 +
                          ((hours * 60 + minutes) * 60 + seconds) * std::int64_t{1000} + millis - zoneMinutes * 60'000;
  return static_cast<double>(ms) / 86'400'000.0;
}

// --- ReadElement of each class ----------------------------------------------------

void TGpxLink::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  TGpxAttrValues v;
  if (!ReadAttributes(context, attributes, tag, {"href"}, v)) return;
  // The link is nothing without its address, so a missing href fails the reading in lenient mode
  // too, where other missing attributes mostly only warn.
  if (!v[0]) {
    context.Fail(MsgMissingField("href", tag));
    return;
  }
  SetURI(context.Text(*v[0]));
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    if (t.name == "text") {
      // FLinkText is looked at afresh for each child, so a second <text> sees what the first one
      // stored.
      TextChild(context, t, tag, FLinkText, [&](std::u16string s) { SetLinkText(std::move(s)); });
    } else if (t.name == "type") {
      TextChild(context, t, tag, FLinkType, [&](std::u16string s) { SetLinkType(std::move(s)); });
    } else {
      context.Report(MsgUnknownElement(context.Shown(t.name), tag));
    }
  });
}

void TGpxExtension::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  // The content is not parsed: elements of other schemas below this one are not checked or
  // reported.
  if (!NoAttributes(context, "extensions", attributes)) return;
  // Kept as read, placeholders included; line characters go as everywhere in text.
  std::string kept;
  kept.reserve(content.size());
  for (const char c : content)
    if (!GpxLineChar(c)) kept += c;
  // Decoded directly, because Text would put the CDATA sections back and their '<' could then no
  // longer be told from markup.
  SetExtension_Content(context.CodePage.Decode(kept));
}

// Serves wpt, rtept and trkpt alike; the tag given at construction is the one messages name. A
// coordinate that is present but wrong fails the reading, while an absent one is only reported, so
// in lenient mode the point stays without it.
void TGPXWaypoint::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  TGpxAttrValues v;
  if (!ReadAttributes(context, attributes, tag, {"lat", "lon"}, v)) return;
  if (v[0]) {
    double lat = 0;
    if (!ReadAngle(context, *v[0], 90.0, tag, lat)) return;
    SetLatitude(lat);
  }
  if (v[1]) {
    double lon = 0;
    if (!ReadAngle(context, *v[1], 180.0, tag, lon)) return;
    SetLongitude(lon);
  }
  if (!v[0]) context.Report(MsgMissingField("lat", tag));
  // The test keeps a strict failure on lat from being replaced by the message on lon.
  if (context.Succes && !v[1]) context.Report(MsgMissingField("lon", tag));
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    const std::string_view n = t.name;
    // The shared children come first; on true the child is done, whether it succeeded or not.
    if (CommonDataChild(context, *this, t, tag)) return;
    if (n == "sym") {
      TextChild(context, t, tag, Symbol(), [&](std::u16string s) { SetSymbol(std::move(s)); });
    } else if (n == "ele") {
      NumberChild(context, t, tag, fDefElevation, [&](double x) { SetElevation(x); });
    } else if (n == "time") {
      TimeChild(context, t, tag, [&](double x) { SetTime(x); });
    } else if (n == "magvar") {
      NumberChild(context, t, tag, fDefMagVar, [&](double x) { SetMagVar(x); });
    } else if (n == "geoidheight") {
      NumberChild(context, t, tag, fDefGeoidHeight, [&](double x) { SetGeoidHeight(x); });
    } else if (n == "fix") {
      // The value unknow doubles as "not read yet", so no separate flag is needed.
      if (Fix() != TFix::unknow) {
        context.Report(MsgDuplicate(n, tag));
        if (!context.Succes) return;
      }
      std::string scratch;
      // Spaces around the value are allowed, but the words must match exactly: " 3d " is read and
      // "3D" fails.
      const std::string_view text = TrimSpaces(ValueView(context, t.content, scratch));
      if (text.empty()) {
        context.Fail("Contenu manquant dans l'élément <fix>");
      } else if (text == "none") {
        SetFix(TFix::none);
      } else if (text == "2d") {
        SetFix(TFix::d2);
      } else if (text == "3d") {
        SetFix(TFix::d3);
      } else if (text == "dgps") {
        SetFix(TFix::dgps);
      } else if (text == "pps") {
        SetFix(TFix::pps);
      } else {
        context.Fail(MsgValue(n, context.Shown(t.content)));
      }
    } else if (n == "sat") {
      IntegerChild(context, t, tag, fDefNb_Sat, [&](std::int32_t x) { SetNb_Sat(x); });
    } else if (n == "hdop") {
      NumberChild(context, t, tag, fDefHDOP, [&](double x) { SetHDOP(x); });
    } else if (n == "vdop") {
      NumberChild(context, t, tag, fDefVDOP, [&](double x) { SetVDOP(x); });
    } else if (n == "pdop") {
      NumberChild(context, t, tag, fDefPDOP, [&](double x) { SetPDOP(x); });
    } else if (n == "ageofdgpsdata") {
      NumberChild(context, t, tag, fDefDGPS_Age, [&](double x) { SetDGPS_Age(x); });
    } else if (n == "dgpsid") {
      IntegerChild(context, t, tag, fDefDGPSid, [&](std::int32_t x) { SetDGPSid(x); });
    } else if (n == "extensions") {
      ExtensionChild(context, *this, t, tag);
    } else {
      context.Report(MsgUnknownElement(context.Shown(n), tag));
    }
  });
}

void TGPXTrackSegment::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  if (!NoAttributes(context, tag, attributes)) return;
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    if (t.name == "trkpt") {
      auto point = std::make_unique<TGPXWaypoint>(u"trkpt");
      point->ReadElement(t.attributes, t.content, context);
      // A point that failed is dropped, while those before it stay in the segment.
      if (context.Succes) AddWayPoint(std::move(point));
    } else if (t.name == "extensions") {
      ExtensionChild(context, *this, t, tag);
    } else {
      context.Report(MsgUnknownElement(context.Shown(t.name), tag));
    }
  });
}

namespace {

// A route or a track: the common data, "number", its parts (route points or
// track segments, of element `partName`) in order, and "extensions".
template <typename Part, typename Owner, typename Add>
void ReadNumberedParts(Owner& owner, std::string_view attributes, std::string_view content, TGpxReadContext& context,
                       std::string_view partName, const char16_t* partTag, const Add& add) {
  // `partName` and `partTag` are the same element name in two encodings and must agree: one is
  // compared with the file, the other becomes the tag of the new part. `add` is passed in because
  // routes and tracks store their parts through different methods.
  const std::string tag = TagText(owner);
  if (!NoAttributes(context, tag, attributes)) return;
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    if (CommonDataChild(context, owner, t, tag)) return;
    if (t.name == "number") {
      IntegerChild(context, t, tag, owner.fDefNumber, [&](std::int32_t x) { owner.SetNumber(x); });
    } else if (t.name == partName) {
      auto part = std::make_unique<Part>(partTag);
      part->ReadElement(t.attributes, t.content, context);
      // Parts are handed over one by one as they are met, which keeps the file's order; one that
      // failed is destroyed here.
      if (context.Succes) add(std::move(part));
    } else if (t.name == "extensions") {
      ExtensionChild(context, owner, t, tag);
    } else {
      context.Report(MsgUnknownElement(context.Shown(t.name), tag));
    }
  });
}

}  // namespace

// Route points are ordinary waypoints with their own tag, so a message about one names <rtept>.
void TGPXRoute::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  ReadNumberedParts<TGPXWaypoint>(*this, attributes, content, context, "rtept", u"rtept",
                                  [&](std::unique_ptr<TGPXWaypoint> point) { AddWayPoint(std::move(point)); });
}

void TGPXTrack::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  // The lambda takes the segment by value, so ownership passes through it into the track.
  ReadNumberedParts<TGPXTrackSegment>(
      *this, attributes, content, context, "trkseg", u"trkseg",
      [&](std::unique_ptr<TGPXTrackSegment> segment) { AddTrackSeg(std::move(segment)); });
}

// Reads a person's name, email and link. The email comes as two attributes, id and domain, of an
// element that should have no content.
void TGPXPerson::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  if (!NoAttributes(context, tag, attributes)) return;
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    if (t.name == "name") {
      TextChild(context, t, tag, FName, [&](std::u16string s) { SetName(std::move(s)); });
    } else if (t.name == "email") {
      // Only a filled id marks an email as seen, as with the text children.
      if (!FEmail_id.empty()) {
        context.Report(MsgDuplicate(t.name, tag));
        if (!context.Succes) return;
      }
      TGpxAttrValues v;
      if (!ReadAttributes(context, t.attributes, "email", {"id", "domain"}, v)) return;
      if (!v[0]) context.Report(MsgMissingField("id", "email"));
      // Asked only while reading goes on, so that in strict mode the message on id stays.
      if (context.Succes && !v[1]) context.Report(MsgMissingField("domain", "email"));
      if (!context.Succes) return;
      std::string_view rest = t.content;
      SkipBlanks(rest);
      if (!rest.empty()) {
        context.Report(MsgContentNotEmpty("email", context.Shown(t.content)));
        if (!context.Succes) return;
      }
      // In lenient mode a missing half is stored as empty text and the other half is kept.
      SetEmail_id(v[0] ? context.Text(*v[0]) : std::u16string());
      SetEmail_domain(v[1] ? context.Text(*v[1]) : std::u16string());
    } else if (t.name == "link") {
      if (FLink) {
        context.Report(MsgDuplicate(t.name, tag));
        if (!context.Succes) return;
      }
      // Attached before it is read, so a link that fails stays with the person, unlike one read by
      // LinkChild.
      SetLink(std::make_unique<TGpxLink>(u"link")).ReadElement(t.attributes, t.content, context);
    } else {
      context.Report(MsgUnknownElement(context.Shown(t.name), tag));
    }
  });
}

void TGPXCopyright::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  TGpxAttrValues v;
  if (!ReadAttributes(context, attributes, tag, {"author"}, v)) return;
  if (!v[0]) {
    // The author is required in both modes, like the href of a link.
    context.Fail(MsgMissingField("author", tag));
    return;
  }
  SetAuthor(context.Text(*v[0]));
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    if (t.name == "year") {
      IntegerChild(context, t, tag, FDefYear, [&](std::int32_t x) { SetYear(x); });
    } else if (t.name == "license") {
      TextChild(context, t, tag, FLicense, [&](std::u16string s) { SetLicense(std::move(s)); });
    } else {
      context.Report(MsgUnknownElement(context.Shown(t.name), tag));
    }
  });
}

void TGPXMetaData::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  if (!NoAttributes(context, tag, attributes)) return;
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    const std::string_view n = t.name;
    if (n == "name") {
      TextChild(context, t, tag, Name(), [&](std::u16string s) { SetName(std::move(s)); });
    } else if (n == "desc") {
      TextChild(context, t, tag, Description(), [&](std::u16string s) { SetDescription(std::move(s)); });
    } else if (n == "author") {
      if (FAuthor) {
        context.Report(MsgDuplicate(n, tag));
        if (!context.Succes) return;
      }
      SetAuthor(std::make_unique<TGPXPerson>(u"author")).ReadElement(t.attributes, t.content, context);
    } else if (n == "copyright") {
      if (FCopyright) {
        context.Report(MsgDuplicate(n, tag));
        if (!context.Succes) return;
      }
      SetCopyright(std::make_unique<TGPXCopyright>(u"copyright")).ReadElement(t.attributes, t.content, context);
    } else if (n == "link") {
      LinkChild(context, *this, t);
    } else if (n == "time") {
      TimeChild(context, t, tag, [&](double x) { SetTime(x); });
    } else if (n == "keywords") {
      TextChild(context, t, tag, FKeywords, [&](std::u16string s) { SetKeywords(std::move(s)); });
    } else if (n == "bounds") {
      if (FDefBounds) {
        context.Report(MsgDuplicate(n, tag));
        if (!context.Succes) return;
      }
      // One set of values is filled in the order minlat, minlon, maxlat, maxlon. The list given
      // here and kNames must keep the same order, as one index serves both.
      TGpxAttrValues v;
      if (!ReadAttributes(context, t.attributes, "bounds", {"minlat", "minlon", "maxlat", "maxlon"}, v)) return;
      // Zeros to begin with, so in lenient mode an edge that is missing is reported and stays 0.
      std::array<double, 4> b{};
      constexpr std::array<std::string_view, 4> kNames{"minlat", "minlon", "maxlat", "maxlon"};
      for (std::size_t i = 0; i < 4 && context.Succes; ++i) {
        if (!v[i]) {
          context.Report(MsgMissingField(kNames[i], "bounds"));
          continue;
        }
        std::string scratch;
        // Here a number need only be finite; the limits of 90 and 180 degrees in ReadAngle are not
        // applied.
        const std::optional<double> x = ParseGpxDouble(ValueView(context, *v[i], scratch));
        if (!x) {
          context.Fail(MsgAngle(context.Shown(*v[i]), "bounds"));
          return;
        }
        b[i] = *x;
      }
      // The loop also ends on a strict report, so this test is needed before the content is
      // checked.
      if (!context.Succes) return;
      std::string_view rest = t.content;
      SkipBlanks(rest);
      if (!rest.empty()) {
        context.Report(MsgContentNotEmpty("bounds", context.Shown(t.content)));
        if (!context.Succes) return;
      }
      // TBound takes both latitudes first, so the middle two change places: minlat 1, minlon 2,
      // maxlat 3 and maxlon 4 give {1, 3, 2, 4}.
      SetBounds(TBound{b[0], b[2], b[1], b[3]});
    } else if (n == "extensions") {
      ExtensionChild(context, *this, t, tag);
    } else {
      context.Report(MsgUnknownElement(context.Shown(n), tag));
    }
  });
}

void TGPXData::ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) {
  const std::string tag = TagText(*this);
  TGpxAttrValues v;
  // The last three names are listed only so that they are not reported as unknown; their values
  // are not used.
  if (!ReadAttributes(context, attributes, tag, {"version", "creator", "xmlns", "xmlns:xsi", "xsi:schemaLocation"}, v))
    return;
  if (!v[0]) {
    context.Report(MsgMissingField("version", tag));
  } else {
    std::string scratch;
    // The comparison is exact. Another version only warns in lenient mode, and its elements are
    // then read by the same rules.
    if (ValueView(context, *v[0], scratch) != "1.1")
      context.Report("Version " + context.Shown(*v[0]) + " de GPX non supportée. Version 1.1 attendue");
  }
  if (context.Succes && !v[1]) context.Report(MsgMissingField("creator", tag));
  ReadChildren(context, content, tag, [&](const TGpxTag& t) {
    const std::string_view n = t.name;
    if (n == "metadata") {
      if (FMetadata) {
        context.Report(MsgDuplicate(n, tag));
        if (!context.Succes) return;
      }
      // Metadata is attached before it is read and survives a failure, unlike the points, routes
      // and tracks below.
      SetMetadata(std::make_unique<TGPXMetaData>(u"metadata")).ReadElement(t.attributes, t.content, context);
    } else if (n == "wpt") {
      auto point = std::make_unique<TGPXWaypoint>(u"wpt");
      point->ReadElement(t.attributes, t.content, context);
      if (context.Succes) AddWayPoint(std::move(point));
    } else if (n == "rte") {
      auto route = std::make_unique<TGPXRoute>(u"rte");
      route->ReadElement(t.attributes, t.content, context);
      if (context.Succes) AddRoute(std::move(route));
    } else if (n == "trk") {
      auto track = std::make_unique<TGPXTrack>(u"trk");
      track->ReadElement(t.attributes, t.content, context);
      // A track that fails part way is dropped whole, with the segments already read in it; tracks
      // completed before stay in the document.
      if (context.Succes) AddTrack(std::move(track));
    } else if (n == "extensions") {
      ExtensionChild(context, *this, t, tag);
    } else {
      context.Report(MsgUnknownElement(context.Shown(n), tag));
    }
  });
}

// --- LoadFromFile --------------------------------------------------------------------

TGpxLoadResult TGPXData::LoadFromFile(const std::string& FileName, bool Strict) {
  // Must live until LoadText returns, since the parse works on views into its buffer.
  TGpxFileBytes file;
  const bool readable = file.Open(FileName);
  // An unreadable file takes the same way as an empty one, marked by the flag, so callers get one
  // kind of result.
  return LoadText(readable ? file.Bytes() : std::string_view(), Strict, readable);
}

TGpxLoadResult TGPXData::LoadFromBytes(std::string_view bytes, bool Strict) {
  return LoadText(bytes, Strict, true);
}

// Runs the steps in a fixed order: setting CDATA aside, declaration, encoding, processing
// instructions, root element and, when strict, the text after it. The encoding must be known
// before the root is read, because each text is decoded as it is met.
TGpxLoadResult TGPXData::LoadText(std::string_view bytes, bool Strict, bool readable) {
  TGpxReadContext context;
  context.Strict = Strict;
  // An unreadable file is an empty text after the failure: nothing is found in it.
  if (!readable) context.Fail("Impossible de lire le fichier");
  // Holds the altered text when there is one. It is declared out here because `text`, Whole and
  // the failure position all point into it until the end.
  std::string copy;
  std::string_view text = context.Succes ? SetCdataAside(bytes, context, copy) : std::string_view();
  // Kept before anything is cut from the front, so that LineOf counts from the start of the file.
  context.Whole = text;
  // The XML declaration.
  std::string_view declaration;
  if (context.Succes) {
    const std::size_t at = text.find("<?xml");
    if (at == std::string_view::npos) {
      context.Fail("Entête XML non trouvé");
    } else {
      // Skips "<?xml" and the character after it; the minimum covers a text that ends right there.
      text.remove_prefix(std::min(text.size(), at + 6));
      const std::size_t end = text.find("?>");
      if (end == std::string_view::npos) {
        context.Fail("Entête XML mal formé");
      } else {
        declaration = text.substr(0, end);
        text.remove_prefix(end + 2);
      }
    }
  }
  // Those failures leave their message; a file without declaration is read.
  context.Succes = true;
  std::optional<std::string_view> encoding;
  while (context.Succes) {
    std::string_view name, value;
    const TGpxAttrResult r = ReadAttribute(declaration, name, value);
    if (r == TGpxAttrResult::End) break;
    if (r == TGpxAttrResult::Malformed) {
      context.Fail("Entête XML mal formé");
      break;
    }
    // The version and other declared attributes are passed over without a report.
    if (name != "encoding") continue;
    if (encoding) context.Report(MsgDoubleField("encoding", "xml"));
    // When encoding is given twice, the later one wins in lenient mode.
    encoding = value;
  }
  if (!encoding) {
    // Written directly and not through Report, so a missing encoding does not fail a strict
    // reading and does not count towards the limit.
    context.Warning_Msg += "\r\n" + MsgMissingField("encoding", "xml");
  } else {
    context.CodePage = TGpxCodePage(std::string(TrimSpaces(*encoding)));
  }
  // Processing instructions: everything up to the end of the last one goes.
  while (context.Succes) {
    const std::size_t at = GpxFindMarker(text, "<?");
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 2);
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) {
      context.Fail("Entête XML mal formé");
      break;
    }
    // The loop then looks again from here, so only what follows the last instruction is left for
    // the root search.
    text.remove_prefix(end + 2);
  }
  if (context.Succes) {
    const std::size_t at = text.find("<gpx");
    // Passes over whatever precedes the root, such as a DOCTYPE. A name that merely starts with
    // "gpx" is found too and is refused by the comparison below.
    if (at != std::string_view::npos) text.remove_prefix(at);
    TGpxTag root;
    SkipBlanks(text);
    // ReadChildren sets the position for inner elements; for the root it has to be done here.
    context.At = text.data();
    const TGpxTagResult r = ReadTag(text, root);
    if (r == TGpxTagResult::Malformed) {
      context.Fail("Élement principal du fichier GPX mal formé");
    } else if (r == TGpxTagResult::End) {
      context.Fail("Élement principal non trouvé dans le fichier GPX");
    } else if (root.name != "gpx") {
      context.Fail("Élement principal du fichier GPX pas de type <gpx>");
    } else {
      ReadElement(root.attributes, root.content, context);
    }
  }
  // In lenient mode whatever follows the root element is left unread.
  if (context.Succes && Strict) {
    TGpxTag more;
    SkipBlanks(text);
    context.At = text.data();
    // Anything but End is refused, be it a second element or plain text.
    if (ReadTag(text, more) != TGpxTagResult::End) context.Fail("Texte après l'élement GPX qui devrait être unique");
  }
  if (context.Warnings > kGpxMaxWarnings)
    context.Warning_Msg += "\r\n" + std::to_string(context.Warnings - kGpxMaxWarnings) + " avertissements de plus";
  // Must run while `copy` and `bytes` are alive, as it compares pointers into the text. A line of
  // 0 means success or an unknown place.
  const std::int64_t line = context.Succes ? 0 : context.LineOf(context.FailedAt);
  return TGpxLoadResult{context.Succes, std::move(context.Error_Msg), std::move(context.Warning_Msg), line};
}

}  // namespace tavra::viewer
