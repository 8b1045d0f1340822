// The GPX reader on small files: the irregularities of the format with their
// exact messages in strict and lenient mode, dates, code pages, CDATA,
// comments, blanks inside tags and the angles the map can hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/layers/gpx/GpxReader.h"

using namespace tavra::viewer;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Carries both version and creator, so a strict reading of a file built on it has nothing missing
// to report at the root; the cases about those attributes write their own tag.
const std::string kGpxOpen = "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">";

// Puts the body straight inside the root, with no blank or line end around it. The newline after
// the closing tag does not count as text after the root: bodies wrapped here are read strictly
// without an error.
std::string Gpx(const std::string& body) {
  return kDecl + kGpxOpen + body + "</gpx>\n";
}

// Takes one point or several joined together, since the text goes unchanged into a single segment.
std::string Track(const std::string& point) {
  return "<trk><trkseg>" + point + "</trkseg></trk>";
}

// Both angles are within range, so a message about such a point can only come from the children
// given. An empty string gives a point without content, which is accepted.
std::string Point(const std::string& children) {
  return "<trkpt lat=\"43.7\" lon=\"7.4\">" + children + "</trkpt>";
}

// Builds the expected times from the standard calendar instead of the reader's own date code, so
// the two check each other. The arguments are UTC and must form a real date, as nothing here
// verifies them. For 2009-06-01 at 08:00 it takes the days since 1970 in milliseconds and adds 8 *
// 3600 * 1000 = 28,800,000.
std::int64_t UnixMs(int y, unsigned m, unsigned d, int h, int mi, int s, int ms) {
  namespace ch = std::chrono;
  const ch::sys_days day{ch::year{y} / ch::month{m} / ch::day{d}};
  return ch::duration_cast<ch::milliseconds>(day.time_since_epoch()).count() +
         ((h * 60 + mi) * 60 + s) * std::int64_t{1000} + ms;
}

// One text with the mode to read it in and what must come back. The error is compared for equality
// in each row, so an empty string there demands that no error was left, while an empty warning
// demands nothing.
struct ReadCase {
  const char* what;
  std::string text;
  bool strict;
  // Independent of the error text: a reading can succeed and still leave a message, as the row
  // without an XML declaration does.
  bool succes;
  std::string error;    // exact Error_Msg
  std::string warning;  // a line that Warning_Msg holds (after "\r\n"); empty: nothing asked
};

}  // namespace

TEST(GpxReader, IrregularitiesGiveTheirExactMessages) {
  // Written out by hand because Gpx() would put the declaration in front.
  const std::string noDeclGpx = kGpxOpen + Track(Point("")) + "</gpx>";
  // Read once in each mode: the same sentence is a warning when lenient and the error when strict.
  const std::string foo = Gpx(Track(Point("<foo>1</foo>")));
  const std::string v10 = kDecl + "<gpx version=\"1.0\" creator=\"x\">" + Track(Point("")) + "</gpx>";
  // Three kinds of rows are mixed here. Departures from the schema, such as an unknown child or a
  // missing lat, are warnings in lenient mode and failures in strict mode. Unreadable values and
  // broken markup fail in lenient mode too. Troubles with the declaration or an unclosed CDATA
  // section leave an error message while the lenient reading still succeeds.
  const ReadCase cases[] = {
      {"no XML declaration is read", noDeclGpx, false, true, "Entête XML non trouvé",
       "Champ encoding manquant dans l'entête de <xml>"},
      {"unknown child kept leniently", foo, false, true, "", "Élement <foo> inconnu dans le groupe <trkpt>"},
      {"unknown child fails strictly", foo, true, false, "Élement <foo> inconnu dans le groupe <trkpt>", ""},
      {"comma decimal fails leniently", Gpx(Track(Point("<ele>12,5</ele>"))), false, false,
       "Angle \"12,5\" incorrect dans <ele>", ""},
      {"comma decimal fails strictly", Gpx(Track(Point("<ele>12,5</ele>"))), true, false,
       "Angle \"12,5\" incorrect dans <ele>", ""},
      {"empty fix", Gpx(Track(Point("<fix></fix>"))), false, false, "Contenu manquant dans l'élément <fix>", ""},
      {"unknown fix", Gpx(Track(Point("<fix>4d</fix>"))), false, false, "Erreur de lecture de la valeur de <fix> (4d)",
       ""},
      {"version 1.0 lenient", v10, false, true, "", "Version 1.0 de GPX non supportée. Version 1.1 attendue"},
      {"version 1.0 strict", v10, true, false, "Version 1.0 de GPX non supportée. Version 1.1 attendue", ""},
      {"bad time", Gpx(Track(Point("<time>2009-13-01T00:00:00Z</time>"))), false, false,
       "Temps \"2009-13-01T00:00:00Z\" incorrect dans <trkpt>", ""},
      {"bad integer", Gpx(Track(Point("<sat>x</sat>"))), false, false, "Erreur de lecture de la valeur de <sat> (x)",
       ""},
      {"latitude past the pole", Gpx(Track("<trkpt lat=\"91\" lon=\"7\"></trkpt>")), false, false,
       "Angle \"91\" incorrect dans <trkpt>", ""},
      {"longitude past the antimeridian", Gpx("<rte><rtept lat=\"1\" lon=\"-180.5\"></rtept></rte>"), false, false,
       "Angle \"-180.5\" incorrect dans <rtept>", ""},
      {"latitude not finite", Gpx(Track("<trkpt lat=\"nan\" lon=\"7\"></trkpt>")), false, false,
       "Angle \"nan\" incorrect dans <trkpt>", ""},
      {"longitude infinite", Gpx(Track("<trkpt lat=\"1\" lon=\"inf\"></trkpt>")), false, false,
       "Angle \"inf\" incorrect dans <trkpt>", ""},
      {"missing lat lenient", Gpx(Track("<trkpt lon=\"7\"></trkpt>")), false, true, "",
       "Champ lat manquant dans l'entête de <trkpt>"},
      {"missing lat strict", Gpx(Track("<trkpt lon=\"7\"></trkpt>")), true, false,
       "Champ lat manquant dans l'entête de <trkpt>", ""},
      {"unknown attribute", Gpx(Track("<trkpt lat=\"1\" lon=\"7\" speed=\"3\"></trkpt>")), true, false,
       "Champ speed inconnu dans l'entête de <trkpt>", ""},
      {"double attribute", Gpx(Track("<trkpt lat=\"1\" lat=\"2\" lon=\"7\"></trkpt>")), true, false,
       "Champ lat en double dans l'entête de <trkpt>", ""},
      {"duplicate name", Gpx("<trk><name>a</name><name>b</name></trk>"), true, false,
       "Élement <name> dupliqué dans le groupe <trk>", ""},
      {"duplicate ele lenient", Gpx(Track(Point("<ele>1</ele><ele>2</ele>"))), false, true, "",
       "Élement <ele> dupliqué dans le groupe <trkpt>"},
      {"attributes on a name", Gpx("<trk><name x=\"1\">a</name></trk>"), true, false,
       "Entête de <name> attendu vide mais x=\"1\" trouvé", ""},
      {"attributes on a track", Gpx("<trk id=\"1\"></trk>"), true, false,
       "Entête de <trk> attendu vide mais id=\"1\" trouvé", ""},
      {"content in bounds",
       Gpx("<metadata><bounds minlat=\"1\" minlon=\"2\" maxlat=\"3\" maxlon=\"4\">x</bounds>"
           "</metadata>"),
       true, false, "Contenu de <bounds> attendu vide mais x trouvé", ""},
      {"malformed attribute", Gpx(Track("<trkpt lat=1 lon=\"7\"></trkpt>")), false, false,
       "Entête de <trkpt> mal formé", ""},
      {"text before a child", Gpx("<trk>oops<name>a</name></trk>"), false, false, "Contenu de <trk> mal formé", ""},
      {"link without href", Gpx("<trk><link><text>t</text></link></trk>"), false, false,
       "Champ href manquant dans l'entête de <link>", ""},
      {"copyright without author", Gpx("<metadata><copyright><year>2009</year></copyright></metadata>"), false, false,
       "Champ author manquant dans l'entête de <copyright>", ""},
      // The failures before the root element leave their message, and the file is read on.
      {"unclosed CDATA", kDecl + kGpxOpen + "<trk><desc><![CDATA[x</desc></trk></gpx>", false, true,
       "Structure CDATA mal formée", ""},
      {"unclosed root", kDecl + kGpxOpen + "<trk></trk>", false, false, "Élement principal du fichier GPX mal formé",
       ""},
      {"no root", kDecl, false, false, "Élement principal non trouvé dans le fichier GPX", ""},
      {"other root", kDecl + "<kml></kml>", false, false, "Élement principal du fichier GPX pas de type <gpx>", ""},
      {"text after the root, strict", Gpx("") + "<gpx></gpx>", true, false,
       "Texte après l'élement GPX qui devrait être unique", ""},
      {"text after the root, lenient", Gpx("") + "<gpx></gpx>", false, true, "", ""},
      {"declaration not closed", "<?xml version=\"1.0\" " + kGpxOpen + "</gpx>", false, true, "Entête XML mal formé",
       "Champ encoding manquant dans l'entête de <xml>"},
      {"double encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-8\"?>" + kGpxOpen + "</gpx>", true,
       false, "Champ encoding en double dans l'entête de <xml>", ""},
      {"missing creator", kDecl + "<gpx version=\"1.1\"></gpx>", true, false,
       "Champ creator manquant dans l'entête de <gpx>", ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each row, so nothing read from an earlier text can influence the next.
    TGPXData doc;
    const TGpxLoadResult r = doc.LoadFromBytes(c.text, c.strict);
    EXPECT_EQ(r.Succes, c.succes);
    EXPECT_EQ(r.Error_Msg, c.error);
    if (!c.warning.empty()) {
      // The leading "\r\n" ties the match to the start of a warning line. Other warnings may stand
      // beside it, which is why this is a search and not a comparison.
      EXPECT_NE(r.Warning_Msg.find("\r\n" + c.warning), std::string::npos) << r.Warning_Msg;
    }
  }
}

// Reads two irregular points and compares the whole warning text, so the order of the warnings is
// checked as well: they follow the document, first the unknown child of the first point, then the
// missing lat of the second.
TEST(GpxReader, LenientReadingKeepsWhatItWarnsAbout) {
  TGPXData doc;
  const TGpxLoadResult r =
      doc.LoadFromBytes(Gpx(Track(Point("<foo>1</foo><ele>5</ele>") + "<trkpt lon=\"7.5\"></trkpt>")), false);
  ASSERT_TRUE(r.Succes) << r.Error_Msg;
  // Each warning is preceded by its line break, so the text begins with "\r\n" and has none at its
  // end.
  EXPECT_EQ(r.Warning_Msg,
            "\r\nÉlement <foo> inconnu dans le groupe <trkpt>\r\nChamp lat manquant dans l'entête de <trkpt>");
  const TGPXTrackSegment& s = doc.GetTracks(0).GetTrackSegs(0);
  // Stops the test here when a point is missing, because the lines below index both of them.
  ASSERT_EQ(s.NbWaypoints(), 2);
  EXPECT_EQ(s.GetWayPoints(0).Elevation(), 5.0);
  // A point read without lat keeps it unset.
  EXPECT_FALSE(s.GetWayPoints(1).fDefLatitude);
  // An unset latitude reads as 0.0, which is also a valid position on the equator; only the flag
  // tells the two apart.
  EXPECT_EQ(s.GetWayPoints(1).Latitude(), 0.0);
  EXPECT_EQ(s.GetWayPoints(1).Longitude(), 7.5);
}

// Covers calendar, week and day-of-year dates, in extended and basic notation, with offsets and
// fractions, each followed by its nearest invalid neighbours.
TEST(GpxReader, DatesOfEveryFormGiveUtc) {
  struct DateCase {
    const char* text;
    std::int64_t unixMs;  // -1: refused
  };
  // The offset is taken away to reach UTC: 10:00 at +02:00 is 08:00, and 10:00 at -05:30 is 15:30.
  // A fraction counts by its decimal place, so .5 is 500 ms and .25 is 250 ms. Day 152 of 2009 is
  // 1 June, since January to May have 31 + 28 + 31 + 30 + 31 = 151 days. Week 53 starts 52 * 7 =
  // 364 days after 29 December 2008, on 28 December 2009, so its seventh day is 3 January 2010. A
  // date without a time is refused.
  const DateCase cases[] = {
      {"2009-06-01T10:00:00+02:00", UnixMs(2009, 6, 1, 8, 0, 0, 0)},
      {"2009-06-01T10:00:00-05:30", UnixMs(2009, 6, 1, 15, 30, 0, 0)},
      {"2009-06-01T10:00:00+02", UnixMs(2009, 6, 1, 8, 0, 0, 0)},
      {"2009-W01-1T00:00Z", UnixMs(2008, 12, 29, 0, 0, 0, 0)},  // Monday of ISO week 1 of 2009
      {"2009-W53-7T00:00Z", UnixMs(2010, 1, 3, 0, 0, 0, 0)},    // 2009 has 53 ISO weeks
      {"2009-152T12:00:00Z", UnixMs(2009, 6, 1, 12, 0, 0, 0)},
      {"2009-06-01T10:00:00.5Z", UnixMs(2009, 6, 1, 10, 0, 0, 500)},
      {"2009-06-01T10:00:00.25Z", UnixMs(2009, 6, 1, 10, 0, 0, 250)},
      {"2009-06-01T10:00:00.123456Z", UnixMs(2009, 6, 1, 10, 0, 0, 123)},
      {"20090601T100000Z", UnixMs(2009, 6, 1, 10, 0, 0, 0)},
      {"2009-06-01T10Z", UnixMs(2009, 6, 1, 10, 0, 0, 0)},
      {"2008-02-29T23:59:59Z", UnixMs(2008, 2, 29, 23, 59, 59, 0)},
      {"2009-02-29T00:00:00Z", -1},
      {"2009-06-31T00:00:00Z", -1},
      {"2009-06-01T24:00:00Z", -1},
      {"2009-06-01T10:60:00Z", -1},
      {"2009-06-01T10:00:60Z", -1},
      {"2009-W54-1T00:00Z", -1},
      {"2010-W53-1T00:00Z", -1},  // 2010 has 52 ISO weeks
      {"2009-W01-8T00:00Z", -1},
      {"2009-366T00:00Z", -1},
      {"2009-000T00:00Z", -1},
      {"2009-06-01T10:00:00+2400", -1},
      {"2009-06-01T10:00:00+0260", -1},
      {"2009-06-01", -1},
      {"", -1},
      {"0000-01-01T00:00Z", -1},
      {"garbage", -1},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = GpxStrToDateTime(c.text);
    // A negative value can serve as the mark for refusal because the accepted dates in the table
    // all lie after 1970.
    if (c.unixMs < 0) {
      EXPECT_FALSE(v.has_value());
    } else {
      // Must be fatal, as the next line dereferences the optional. It also ends the test, so the
      // rows after a refused one are not tried.
      ASSERT_TRUE(v.has_value());
      // Converting back to Unix milliseconds keeps the table free of the unit and origin of the
      // returned double.
      EXPECT_EQ(GpxDateTimeToUnixMs(*v), c.unixMs);
    }
  }
}

// One strict reading of a text full of unusual but valid spacing. Strict mode matters: an
// attribute name or tag split wrongly at a tab or line end would surface as an error instead of a
// warning.
TEST(GpxReader, CdataCommentsAndBlanksInsideTags) {
  // Tabs and line ends between the words of tags are blanks (never glue
  // attributes); in text they go; comments are skipped, CDATA kept as written.
  const std::string text =
      "<?xml\tversion=\"1.0\"\n\tencoding=\"UTF-8\"?>\n<!-- made by hand -->\n<gpx\n\tversion=\"1.1\""
      "\n\tcreator=\"x\">\n<!-- <trk><name>not this</name></trk> -->\n<trk>\n\t<name>Le\ttour"
      "</name>\n\t<desc><![CDATA[a < b & c\n</desc> ]]></desc>\n\t<trkseg\n\t>\n\t\t<trkpt"
      "\n\t\t\tlat=\"43.73\"\r\n\t\t\tlon=\"7.42\"\n\t\t/>\n<trkpt lat=\"43.74\" lon=\"7.43\"><!-- x -->"
      "<ele>\n12.5\n</ele></trkpt>\n\t</trkseg>\n\t<extensions><a>1</a><![CDATA[z]]></extensions>"
      "\n</trk>\n</gpx>\n";
  TGPXData doc;
  const TGpxLoadResult r = doc.LoadFromBytes(text, true);
  ASSERT_TRUE(r.Succes) << r.Error_Msg;
  EXPECT_EQ(r.Error_Msg, "");
  EXPECT_EQ(r.Warning_Msg, "");
  // The track inside the comment must not be counted, nor its name taken for that of the real one.
  ASSERT_EQ(doc.NbTracks(), 1);
  const TGPXTrack& t = doc.GetTracks(0);
  EXPECT_EQ(t.Name(), u"Letour");
  // The closing tag written inside the CDATA section is plain text and must not end the
  // description. The line end and the final blank stay too, unlike the tab dropped from the name.
  EXPECT_EQ(t.Description(), u"a < b & c\n</desc> ");
  ASSERT_EQ(t.NbTrackSegs(), 1);
  ASSERT_EQ(t.GetTrackSegs(0).NbWaypoints(), 2);
  // This point has its attributes on separate lines, one ended by "\r\n", and closes itself with
  // "/>" after a line end.
  EXPECT_EQ(t.GetTrackSegs(0).GetWayPoints(0).Latitude(), 43.73);
  // The number stands between two line ends in the file, and they must be gone before it is
  // parsed.
  EXPECT_EQ(t.GetTrackSegs(0).GetWayPoints(1).Elevation(), 12.5);
  ASSERT_NE(t.Extension(), nullptr);
  // Extensions are kept as markup and not interpreted. Their CDATA section shows as a number in
  // place of its content "z"; the description holds the first section of the file and this is the
  // second, hence 000001.
  EXPECT_EQ(t.Extension()->Extension_Content(), u"<a>1</a><![CDATA[000001]]>");
}

TEST(GpxReader, ValuesAreReadInTheDeclaredCodePage) {
  struct CodePageCase {
    const char* encoding;
    std::string name;  // "Zoé €" in that encoding
    std::u16string expected;
  };
  // The byte E9 is é in both single-byte pages, but the last character differs: A4 is ¤ in
  // ISO-8859-1, which has no euro sign, while windows-1252 has the euro at 80. Reading one page as
  // the other would therefore show in the name.
  const CodePageCase cases[] = {
      {"UTF-8", "Zo\xC3\xA9 \xE2\x82\xAC", u"Zoé €"},
      {"ISO-8859-1", "Zo\xE9 \xA4", u"Zoé ¤"},
      {"windows-1252", "Zo\xE9 \x80", u"Zoé €"},
      {"no-such-encoding", "Zo\xC3\xA9 \xE2\x82\xAC", u"Zoé €"},  // unknown: UTF-8
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.encoding);
    TGPXData doc;
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>" + kGpxOpen +
                             "<rte><name>" + c.name + "</name><rtept lat=\"1\" lon=\"2\"/></rte></gpx>";
    // Strict mode accepts the unknown encoding as well; the fallback to UTF-8 is no failure.
    const TGpxLoadResult r = doc.LoadFromBytes(text, true);
    ASSERT_TRUE(r.Succes) << r.Error_Msg;
    EXPECT_EQ(doc.GetRoutes(0).Name(), c.expected);
    EXPECT_EQ(doc.GetRoutes(0).NbWaypoints(), 1);
  }
}

TEST(GpxReader, MetadataIsReadWhole) {
  const std::string body =
      "<metadata><name>n</name><desc>d</desc><author><name>Ann</name><email id=\"ann\" domain=\"example.org\"/>"
      "<link href=\"http://example.org\"><text>site</text><type>text/html</type></link></author>"
      "<copyright author=\"Ann\"><year>2009</year><license>CC0</license></copyright>"
      "<link href=\"a\"/><link href=\"b\"/><time>2009-06-01T10:00:00Z</time><keywords>k</keywords>"
      "<bounds minlat=\"1\" minlon=\"2\" maxlat=\"3\" maxlon=\"4\"/></metadata>"
      "<wpt lat=\"1\" lon=\"2\"><sym>Flag</sym><fix>3d</fix><sat>7</sat><dgpsid>12</dgpsid><hdop>1.5</hdop></wpt>"
      "<rte><number>3</number></rte><trk><number>4</number></trk>";
  TGPXData doc;
  // Being strict, this also shows that two links in one group are no duplicate, unlike a second
  // name in a track.
  const TGpxLoadResult r = doc.LoadFromBytes(Gpx(body), true);
  ASSERT_TRUE(r.Succes) << r.Error_Msg;
  const TGPXMetaData* m = doc.Metadata();
  // The nested objects are reached by pointer, so each is checked for null with a fatal assertion
  // before it is used.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name(), u"n");
  EXPECT_EQ(m->Description(), u"d");
  ASSERT_NE(m->Author(), nullptr);
  EXPECT_EQ(m->Author()->Name(), u"Ann");
  EXPECT_EQ(m->Author()->Email_id(), u"ann");
  EXPECT_EQ(m->Author()->Email_domain(), u"example.org");
  ASSERT_NE(m->Author()->Link(), nullptr);
  EXPECT_EQ(m->Author()->Link()->URI(), u"http://example.org");
  EXPECT_EQ(m->Author()->Link()->LinkText(), u"site");
  EXPECT_EQ(m->Author()->Link()->LinkType(), u"text/html");
  ASSERT_NE(m->Copyright(), nullptr);
  EXPECT_EQ(m->Copyright()->Author(), u"Ann");
  EXPECT_EQ(m->Copyright()->Year(), 2009);
  EXPECT_EQ(m->Copyright()->License(), u"CC0");
  ASSERT_EQ(m->NbLinks(), 2);
  EXPECT_EQ(m->GetLinks(1).URI(), u"b");
  EXPECT_TRUE(m->FDefTime);
  EXPECT_EQ(GpxDateTimeToUnixMs(m->Time()), UnixMs(2009, 6, 1, 10, 0, 0, 0));
  EXPECT_EQ(m->Keywords(), u"k");
  EXPECT_TRUE(m->FDefBounds);
  // The four bounds are 1, 2, 3 and 4 in the order minlat, minlon, maxlat, maxlon, so any exchange
  // of two of them fails here.
  EXPECT_EQ(m->Bounds().LatMin, 1.0);
  EXPECT_EQ(m->Bounds().LatMax, 3.0);
  EXPECT_EQ(m->Bounds().LongMin, 2.0);
  EXPECT_EQ(m->Bounds().LongMax, 4.0);
  ASSERT_EQ(doc.NbWayPoints(), 1);
  const TGPXWaypoint& w = doc.GetWayPoints(0);
  EXPECT_EQ(w.Tag(), u"wpt");
  EXPECT_EQ(w.Symbol(), u"Flag");
  EXPECT_EQ(w.Fix(), TFix::d3);
  EXPECT_EQ(w.Nb_Sat(), 7);
  EXPECT_EQ(w.DGPSid(), 12);
  EXPECT_EQ(w.HDOP(), 1.5);
  EXPECT_EQ(doc.GetRoutes(0).Number(), 3);
  EXPECT_TRUE(doc.GetTracks(0).fDefNumber);
}

// The name comes before the bad time in the text. It must survive the failure, which means that
// the metadata object belongs to the document before its children have all been read.
TEST(GpxReader, MetadataStaysAttachedWhenItsReadingFails) {
  TGPXData doc;
  const TGpxLoadResult r = doc.LoadFromBytes(Gpx("<metadata><name>n</name><time>x</time></metadata>"), false);
  EXPECT_FALSE(r.Succes);
  EXPECT_EQ(r.Error_Msg, "Temps \"x\" incorrect dans <metadata>");
  ASSERT_NE(doc.Metadata(), nullptr);
  EXPECT_EQ(doc.Metadata()->Name(), u"n");
}

// Unlike the other failures in these tests, which come back in the result, this one leaves
// LoadFromBytes as an exception.
TEST(GpxReader, TooManyCdataSectionsRaiseTheRangeError) {
  std::string text = kDecl + kGpxOpen + "<extensions>";
  // An empty section takes 12 characters and the closing tags 19, so the reserve covers the whole
  // text and the loop never reallocates.
  text.reserve(text.size() + (kGpxMaxCdata + 1) * 13 + 30);
  // The <= makes one section more than the maximum, the smallest count that must be refused.
  for (std::size_t i = 0; i <= kGpxMaxCdata; ++i) text += "<![CDATA[]]>";
  text += "</extensions></gpx>";
  TGPXData doc;
  try {
    doc.LoadFromBytes(text, false);
    // Reached only when nothing was thrown; without it a missing exception would let the test
    // pass.
    FAIL() << "no range error";
  } catch (const EGpxRangeError& e) {
    EXPECT_STREQ(e.what(), "Too much CDATA sequences");
  }
}

// A file that cannot be opened has no message of its own: the result is that of a text in which no
// root element was found.
TEST(GpxReader, AnUnreadableFileFindsNoRootElement) {
  TGPXData doc;
  const TGpxLoadResult r = doc.LoadFromFile("/nonexistent/folder/track.gpx", false);
  EXPECT_FALSE(r.Succes);
  EXPECT_EQ(r.Error_Msg, "Élement principal non trouvé dans le fichier GPX");
  // The full text is compared, so the missing encoding must be the only warning.
  EXPECT_EQ(r.Warning_Msg, "\r\nChamp encoding manquant dans l'entête de <xml>");
}

// Closing tags with blanks before their ">" are valid XML and close the
// element they name (not a later one); unknown elements are skipped, their
// warnings kept to a bounded count.
TEST(GpxReader, ClosingTagsWithBlanksAndUnknownElements) {
  struct ShapeCase {
    const char* what;
    std::string body;
    int points;
    // Elevation of the last point in the segment. Together with the count it shows that each
    // closing tag ended its own point: a missed one would swallow the points after it.
    double lastElevation;
  };
  // The elevations 3 and 4 tell the two closing forms apart when a case mixes them.
  const std::string blankClose = "<trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt >";
  const std::string lineClose = "<trkpt lat=\"1\" lon=\"2\"><ele>4</ele></trkpt\n>";
  const ShapeCase cases[] = {
      {"a blank before >", "<trk><trkseg>" + blankClose + blankClose + "</trkseg ></trk >", 2, 3},
      {"a line end before >", "<trk><trkseg>" + lineClose + lineClose + lineClose + "</trkseg\n></trk\t>", 3, 4},
      {"closing forms mixed", "<trk><trkseg>" + lineClose + Point("<ele>5</ele>") + blankClose + "</trkseg></trk>", 3,
       3},
      {"a longer name is not the closing tag",
       "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><trkptx>9</trkptx ><ele>6</ele></trkpt ></trkseg></trk>", 1, 6},
      {"unknown elements between points",
       "<trk><trkseg><x>1</x >" + blankClose + "<y a=\"1\"/><z></z\n>" + lineClose + "</trkseg></trk>", 2, 4},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGPXData doc;
    // Has to be lenient, because strict reading fails on the unknown elements in two of the cases.
    const TGpxLoadResult r = doc.LoadFromBytes(Gpx(c.body), false);
    ASSERT_TRUE(r.Succes) << r.Error_Msg;
    ASSERT_EQ(doc.NbTracks(), 1);
    const TGPXTrackSegment& s = doc.GetTracks(0).GetTrackSegs(0);
    ASSERT_EQ(s.NbWaypoints(), c.points);
    // Relies on every case expecting at least one point; zero would ask for index -1.
    EXPECT_EQ(s.GetWayPoints(c.points - 1).Elevation(), c.lastElevation);
  }

  // Many unknown elements: the first warnings, then how many more.
  std::string many = "<trk><trkseg>";
  // The excess over the limit is the number expected in the closing line: limit + 2500 elements,
  // one warning each, leave 2500 uncounted above.
  const std::size_t unknown = kGpxMaxWarnings + 2500;
  for (std::size_t i = 0; i < unknown; ++i) many += "<u></u >";
  // A valid point after the flood shows that reading goes on once warnings are no longer stored.
  many += blankClose + "</trkseg></trk>";
  TGPXData doc;
  const TGpxLoadResult r = doc.LoadFromBytes(Gpx(many), false);
  ASSERT_TRUE(r.Succes) << r.Error_Msg;
  EXPECT_EQ(doc.GetTracks(0).GetTrackSegs(0).NbWaypoints(), 1);
  const std::string line = "\r\nÉlement <u> inconnu dans le groupe <trkseg>";
  std::size_t kept = 0;
  // Searching again from at + 1 moves past the match just counted; starting at the same place
  // would never end.
  for (std::size_t at = r.Warning_Msg.find(line); at != std::string::npos; at = r.Warning_Msg.find(line, at + 1))
    ++kept;
  EXPECT_EQ(kept, kGpxMaxWarnings);
  // On failure only the first 200 characters are printed, since the text holds a line for every
  // warning kept.
  EXPECT_TRUE(r.Warning_Msg.ends_with("\r\n2500 avertissements de plus")) << r.Warning_Msg.substr(0, 200);
}

// A failed reading names the file's line where it failed, counting the line
// ends of comments and CDATA sections before it.
TEST(GpxReader, AFailureNamesItsLine) {
  struct LineCase {
    const char* what;
    std::string text;
    std::string error;
    std::int64_t line;
  };
  const std::string head = kDecl + kGpxOpen + "\n<trk>\n<trkseg>\n";  // the first point on line 5
  const LineCase cases[] = {
      {"a bad value", head + Point("") + "\n" + Point("<ele>x</ele>") + "\n</trkseg></trk></gpx>\n",
       "Angle \"x\" incorrect dans <ele>", 6},
      {"after a comment and a CDATA section of several lines",
       head + "<!-- one\ntwo\nthree -->\n" + Point("<desc><![CDATA[a\nb]]></desc>") + "\n" +
           "<trkpt lat=\"91\" lon=\"2\"></trkpt >\n</trkseg></trk></gpx>\n",
       "Angle \"91\" incorrect dans <trkpt>", 10},
      {"an unclosed point", head + "\n\n<trkpt lat=\"1\" lon=\"2\">\n</trkseg></trk></gpx>\n",
       "Contenu de <trkseg> mal formé", 7},
      {"an unclosed root", kDecl + "\n" + kGpxOpen, "Élement principal du fichier GPX mal formé", 3},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGPXData doc;
    const TGpxLoadResult r = doc.LoadFromBytes(c.text, false);
    EXPECT_FALSE(r.Succes);
    EXPECT_EQ(r.Error_Msg, c.error);
    EXPECT_EQ(r.Error_Line, c.line);
  }
  TGPXData good;
  EXPECT_EQ(good.LoadFromBytes(Gpx(Track(Point(""))), true).Error_Line, 0);
}
