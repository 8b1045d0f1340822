// What the map control asks of the small overview globe beside it. The map
// control holds the globe only through this link (TGlobeSmall.h makes one).
#pragma once

namespace tavra::viewer {

class TSmallGlobeLink {
 public:
  virtual ~TSmallGlobeLink() = default;
  virtual bool OnTop() const = 0;
  virtual void BringToTop() = 0;
  virtual long double CenterLatitude() const = 0;
  virtual long double CenterLongitude() const = 0;
  // Takes the centre and redraws.
  virtual void CenterOn(long double latitude, long double longitude) = 0;
};

}  // namespace tavra::viewer
