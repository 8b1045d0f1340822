// The in-memory model of a GPX 1.1 file: one object per element, in a class
// tree that follows the GPX 1.1 schema, each object knowing the tag under
// which it was read. Strings are UTF-16 and empty when absent; each optional
// number or date has a Def flag that its setter raises; times are days since
// 30 December 1899 (the time of day as fraction), in UTC. Lists own their
// objects. The reader (GpxReader.h) fills a document; the main window walks
// its tracks, segments and routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::viewer {

// GPS fix kind; unknow: no fix element was read.
enum class TFix : std::uint8_t { unknow, none, d2, d3, dgps, pps };

struct TBound {
  double LatMin = 0;
  double LatMax = 0;
  double LongMin = 0;
  double LongMax = 0;
};

// An index outside a list of the document, or an object of the wrong class in it.
class EGpxListError : public TavraError {
 public:
  using TavraError::TavraError;
};

// More CDATA sections in one file than the reader's table holds.
class EGpxRangeError : public TavraError {
 public:
  using TavraError::TavraError;
};

struct TGpxReadContext;

class TGpxBasic {
 public:
  explicit TGpxBasic(std::u16string Tag_Value) : FTag(std::move(Tag_Value)) {}
  TGpxBasic(const TGpxBasic&) = delete;
  TGpxBasic& operator=(const TGpxBasic&) = delete;
  virtual ~TGpxBasic() = default;

  // Fills the object from the attribute text and the content of its element
  // (raw bytes of the reader's text); sets the context's Succes false on an error.
  virtual void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) = 0;

  const std::u16string& Tag() const noexcept { return FTag; }
  void SetTag(std::u16string value) { FTag = std::move(value); }

 protected:
  std::u16string FTag;
};

class TGpxLink final : public TGpxBasic {
 public:
  using TGpxBasic::TGpxBasic;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  const std::u16string& LinkText() const noexcept { return FLinkText; }
  const std::u16string& URI() const noexcept { return FURI; }
  const std::u16string& LinkType() const noexcept { return FLinkType; }
  void SetLinkText(std::u16string v) { FLinkText = std::move(v); }
  void SetURI(std::u16string v) { FURI = std::move(v); }
  void SetLinkType(std::u16string v) { FLinkType = std::move(v); }

 private:
  std::u16string FLinkText, FURI, FLinkType;
};

class TGpxExtension final : public TGpxBasic {
 public:
  using TGpxBasic::TGpxBasic;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  const std::u16string& Extension_Content() const noexcept { return FExtension_Content; }
  void SetExtension_Content(std::u16string v) { FExtension_Content = std::move(v); }

 private:
  std::u16string FExtension_Content;
};

class TGPXBasicExt : public TGpxBasic {
 public:
  using TGpxBasic::TGpxBasic;
  TGpxExtension* Extension() const noexcept { return FExtension.get(); }
  TGpxExtension& SetExtension(std::unique_ptr<TGpxExtension> extension);
  void DeleteExtension() noexcept { FExtension.reset(); }

 private:
  std::unique_ptr<TGpxExtension> FExtension;
};

// The texts and links that most points lack are kept apart, made at the first
// one set: a point without them costs no room for them.
struct TGpxCommonTexts {
  std::u16string Name, Description, Comment, Source, Category;
  std::vector<std::unique_ptr<TGpxLink>> Links;
};

class TGpxCommon : public TGPXBasicExt {
 public:
  using TGPXBasicExt::TGPXBasicExt;
  const std::u16string& Name() const noexcept { return texts_ ? texts_->Name : kNoText; }
  const std::u16string& Description() const noexcept { return texts_ ? texts_->Description : kNoText; }
  void SetName(std::u16string v) { Texts().Name = std::move(v); }
  void SetDescription(std::u16string v) { Texts().Description = std::move(v); }
  void AddLink(std::unique_ptr<TGpxLink> link);
  std::int32_t NbLinks() const noexcept { return texts_ ? static_cast<std::int32_t>(texts_->Links.size()) : 0; }
  TGpxLink& GetLinks(std::int32_t index) const;

 protected:
  static const std::u16string kNoText;
  TGpxCommonTexts& Texts();
  const TGpxCommonTexts* TextsIfAny() const noexcept { return texts_.get(); }

 private:
  std::unique_ptr<TGpxCommonTexts> texts_;
};

class TGpxCommonData : public TGpxCommon {
 public:
  using TGpxCommon::TGpxCommon;
  const std::u16string& Comment() const noexcept { return TextsIfAny() ? TextsIfAny()->Comment : kNoText; }
  const std::u16string& Source() const noexcept { return TextsIfAny() ? TextsIfAny()->Source : kNoText; }
  const std::u16string& Category() const noexcept { return TextsIfAny() ? TextsIfAny()->Category : kNoText; }
  void SetComment(std::u16string v) { Texts().Comment = std::move(v); }
  void SetSource(std::u16string v) { Texts().Source = std::move(v); }
  void SetCategory(std::u16string v) { Texts().Category = std::move(v); }
};

// One class for the three point elements; the tag tells which ("wpt", "rtept", "trkpt").
class TGPXWaypoint final : public TGpxCommonData {
 public:
  using TGpxCommonData::TGpxCommonData;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  std::int32_t Nb_Sat() const noexcept { return extras_ ? extras_->Nb_Sat : 0; }
  std::int32_t DGPSid() const noexcept { return extras_ ? extras_->DGPSid : 0; }
  double DGPS_Age() const noexcept { return extras_ ? extras_->DGPS_Age : 0; }
  double Latitude() const noexcept { return FLatitude; }
  double PDOP() const noexcept { return extras_ ? extras_->PDOP : 0; }
  double MagVar() const noexcept { return extras_ ? extras_->MagVar : 0; }
  double HDOP() const noexcept { return extras_ ? extras_->HDOP : 0; }
  double Longitude() const noexcept { return FLongitude; }
  double Elevation() const noexcept { return FElevation; }
  double GeoidHeight() const noexcept { return extras_ ? extras_->GeoidHeight : 0; }
  double VDOP() const noexcept { return extras_ ? extras_->VDOP : 0; }
  const std::u16string& Symbol() const noexcept { return extras_ ? extras_->Symbol : kNoText; }
  double Time() const noexcept { return FTime; }
  TFix Fix() const noexcept { return FFix; }

  void SetNb_Sat(std::int32_t v) { Extras().Nb_Sat = v, fDefNb_Sat = true; }
  void SetDGPSid(std::int32_t v) { Extras().DGPSid = v, fDefDGPSid = true; }
  void SetDGPS_Age(double v) { Extras().DGPS_Age = v, fDefDGPS_Age = true; }
  void SetLatitude(double v) noexcept { FLatitude = v, fDefLatitude = true; }
  void SetPDOP(double v) { Extras().PDOP = v, fDefPDOP = true; }
  void SetMagVar(double v) { Extras().MagVar = v, fDefMagVar = true; }
  void SetHDOP(double v) { Extras().HDOP = v, fDefHDOP = true; }
  void SetLongitude(double v) noexcept { FLongitude = v, fDefLongitude = true; }
  void SetElevation(double v) noexcept { FElevation = v, fDefElevation = true; }
  void SetGeoidHeight(double v) { Extras().GeoidHeight = v, fDefGeoidHeight = true; }
  void SetVDOP(double v) { Extras().VDOP = v, fDefVDOP = true; }
  void SetSymbol(std::u16string v) { Extras().Symbol = std::move(v); }
  void SetTime(double v) noexcept { FTime = v, fDefTime = true; }
  void SetFix(TFix v) noexcept { FFix = v; }

  bool fDefLatitude = false, fDefLongitude = false, fDefElevation = false, fDefTime = false, fDefDGPSid = false,
       fDefMagVar = false, fDefHDOP = false, fDefDGPS_Age = false, fDefNb_Sat = false, fDefPDOP = false,
       fDefGeoidHeight = false, fDefVDOP = false;

 private:
  // The values most points lack, made at the first one set.
  struct TExtras {
    std::int32_t Nb_Sat = 0, DGPSid = 0;
    double DGPS_Age = 0, PDOP = 0, MagVar = 0, HDOP = 0, GeoidHeight = 0, VDOP = 0;
    std::u16string Symbol;
  };
  TExtras& Extras() {
    if (!extras_) extras_ = std::make_unique<TExtras>();
    return *extras_;
  }

  double FLatitude = 0, FLongitude = 0, FElevation = 0;
  double FTime = 0;
  TFix FFix = TFix::unknow;
  std::unique_ptr<TExtras> extras_;
};

class TGPXTrackSegment final : public TGPXBasicExt {
 public:
  using TGPXBasicExt::TGPXBasicExt;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  void AddWayPoint(std::unique_ptr<TGPXWaypoint> point);
  std::int32_t NbWaypoints() const noexcept { return static_cast<std::int32_t>(FWayPoints_List.size()); }
  TGPXWaypoint& GetWayPoints(std::int32_t index) const;

 private:
  std::vector<std::unique_ptr<TGPXWaypoint>> FWayPoints_List;
};

class TGPXRoute final : public TGpxCommonData {
 public:
  using TGpxCommonData::TGpxCommonData;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  void AddWayPoint(std::unique_ptr<TGPXWaypoint> point);
  std::int32_t NbWaypoints() const noexcept { return static_cast<std::int32_t>(FWayPoints_List.size()); }
  TGPXWaypoint& GetWayPoints(std::int32_t index) const;
  std::int32_t Number() const noexcept { return FNumber; }
  void SetNumber(std::int32_t v) noexcept { FNumber = v, fDefNumber = true; }
  bool fDefNumber = false;

 private:
  std::vector<std::unique_ptr<TGPXWaypoint>> FWayPoints_List;
  std::int32_t FNumber = 0;
};

class TGPXTrack final : public TGpxCommonData {
 public:
  using TGpxCommonData::TGpxCommonData;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  void AddTrackSeg(std::unique_ptr<TGPXTrackSegment> segment);
  std::int32_t NbTrackSegs() const noexcept { return static_cast<std::int32_t>(FTrackSegs_List.size()); }
  TGPXTrackSegment& GetTrackSegs(std::int32_t index) const;
  std::int32_t Number() const noexcept { return FNumber; }
  void SetNumber(std::int32_t v) noexcept { FNumber = v, fDefNumber = true; }
  bool fDefNumber = false;

 private:
  std::vector<std::unique_ptr<TGPXTrackSegment>> FTrackSegs_List;
  std::int32_t FNumber = 0;
};

class TGPXPerson final : public TGpxBasic {
 public:
  using TGpxBasic::TGpxBasic;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  const std::u16string& Email_id() const noexcept { return FEmail_id; }
  const std::u16string& Email_domain() const noexcept { return FEmail_domain; }
  const std::u16string& Name() const noexcept { return FName; }
  void SetEmail_id(std::u16string v) { FEmail_id = std::move(v); }
  void SetEmail_domain(std::u16string v) { FEmail_domain = std::move(v); }
  void SetName(std::u16string v) { FName = std::move(v); }
  TGpxLink* Link() const noexcept { return FLink.get(); }
  TGpxLink& SetLink(std::unique_ptr<TGpxLink> link);
  void DeleteLink() noexcept { FLink.reset(); }

 private:
  std::u16string FEmail_id, FEmail_domain, FName;
  std::unique_ptr<TGpxLink> FLink;
};

class TGPXCopyright final : public TGpxBasic {
 public:
  using TGpxBasic::TGpxBasic;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  std::int32_t Year() const noexcept { return FYear; }
  void SetYear(std::int32_t v) noexcept { FYear = v, FDefYear = true; }
  const std::u16string& Author() const noexcept { return FAuthor; }
  const std::u16string& License() const noexcept { return FLicense; }
  void SetAuthor(std::u16string v) { FAuthor = std::move(v); }
  void SetLicense(std::u16string v) { FLicense = std::move(v); }
  bool FDefYear = false;

 private:
  std::int32_t FYear = 0;
  std::u16string FAuthor, FLicense;
};

class TGPXMetaData final : public TGpxCommon {
 public:
  using TGpxCommon::TGpxCommon;
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  bool FDefBounds = false;
  bool FDefTime = false;
  const std::u16string& Keywords() const noexcept { return FKeywords; }
  void SetKeywords(std::u16string v) { FKeywords = std::move(v); }
  const TBound& Bounds() const noexcept { return FBounds; }
  void SetBounds(const TBound& v) noexcept { FBounds = v, FDefBounds = true; }
  double Time() const noexcept { return FTime; }
  void SetTime(double v) noexcept { FTime = v, FDefTime = true; }
  TGPXCopyright* Copyright() const noexcept { return FCopyright.get(); }
  TGPXPerson* Author() const noexcept { return FAuthor.get(); }
  TGPXCopyright& SetCopyright(std::unique_ptr<TGPXCopyright> copyright);
  TGPXPerson& SetAuthor(std::unique_ptr<TGPXPerson> author);
  void DeleteCopyright() noexcept { FCopyright.reset(); }
  void DeleteAuthor() noexcept { FAuthor.reset(); }

 private:
  std::u16string FKeywords;
  TBound FBounds;
  double FTime = 0;
  std::unique_ptr<TGPXCopyright> FCopyright;
  std::unique_ptr<TGPXPerson> FAuthor;
};

// What LoadFromFile gives back.
struct TGpxLoadResult {
  bool Succes = false;
  std::string Error_Msg;        // the last error (UTF-8)
  std::string Warning_Msg;      // every warning, each after "\r\n" (UTF-8)
  std::int64_t Error_Line = 0;  // the file's line where the reading failed (1 = first); 0: none known
};

class TGPXData final : public TGPXBasicExt {
 public:
  explicit TGPXData(std::u16string Creator_Value = {}) : TGPXBasicExt(u"gpx"), FCreator(std::move(Creator_Value)) {}
  void ReadElement(std::string_view attributes, std::string_view content, TGpxReadContext& context) override;

  // Reads a GPX 1.1 file into this (new, empty) document, strictly (every
  // irregularity an error) or leniently (most become warnings). Raises
  // EGpxRangeError past 1,000,000 CDATA sections.
  TGpxLoadResult LoadFromFile(const std::string& FileName, bool Strict);
  // The same on the bytes of a file already in memory.
  TGpxLoadResult LoadFromBytes(std::string_view text, bool Strict);

  const std::u16string& Creator() const noexcept { return FCreator; }
  void SetCreator(std::u16string v) { FCreator = std::move(v); }

  void AddWayPoint(std::unique_ptr<TGPXWaypoint> point);
  void AddRoute(std::unique_ptr<TGPXRoute> route);
  void AddTrack(std::unique_ptr<TGPXTrack> track);
  std::int32_t NbWayPoints() const noexcept { return static_cast<std::int32_t>(FWayPoints_List.size()); }
  std::int32_t NbRoutes() const noexcept { return static_cast<std::int32_t>(FRoute_List.size()); }
  std::int32_t NbTracks() const noexcept { return static_cast<std::int32_t>(FTrack_List.size()); }
  TGPXWaypoint& GetWayPoints(std::int32_t index) const;
  TGPXRoute& GetRoutes(std::int32_t index) const;
  TGPXTrack& GetTracks(std::int32_t index) const;

  TGPXMetaData* Metadata() const noexcept { return FMetadata.get(); }
  TGPXMetaData& SetMetadata(std::unique_ptr<TGPXMetaData> metadata);
  void DeleteMetadata() noexcept { FMetadata.reset(); }

 private:
  TGpxLoadResult LoadText(std::string_view bytes, bool Strict, bool readable);

  std::vector<std::unique_ptr<TGPXWaypoint>> FWayPoints_List;
  std::vector<std::unique_ptr<TGPXRoute>> FRoute_List;
  std::vector<std::unique_ptr<TGPXTrack>> FTrack_List;
  std::u16string FCreator;
  std::unique_ptr<TGPXMetaData> FMetadata;
};

// Date-time value (days since 1899-12-30) of a Unix time in milliseconds, and back (rounded to the millisecond).
double GpxDateTimeFromUnixMs(std::int64_t ms) noexcept;
std::int64_t GpxDateTimeToUnixMs(double dateTime) noexcept;

}  // namespace tavra::viewer
