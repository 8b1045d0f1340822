// The body of the GPX reader's fuzz target: a GPX file is outside data. The
// reader reads any bytes strictly and leniently and gives back its messages;
// past 1,000,000 CDATA sections it raises EGpxRangeError. A crash, a
// sanitizer report, a hang or any other exception is a fault. What it read is
// walked as the main window walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/layers/gpx/GpxReader.h"

namespace tavra::fuzz {

inline void FuzzGpxReader(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool strict : {false, true}) {
    viewer::TGPXData doc;
    try {
      doc.LoadFromBytes(text, strict);
    } catch (const viewer::EGpxRangeError&) {
    }
    double sum = 0;
    for (std::int32_t t = 0; t < doc.NbTracks(); ++t)
      for (std::int32_t s = 0; s < doc.GetTracks(t).NbTrackSegs(); ++s) {
        const viewer::TGPXTrackSegment& segment = doc.GetTracks(t).GetTrackSegs(s);
        for (std::int32_t i = 0; i < segment.NbWaypoints(); ++i)
          sum += segment.GetWayPoints(i).Latitude() + segment.GetWayPoints(i).Longitude();
      }
    for (std::int32_t r = 0; r < doc.NbRoutes(); ++r)
      for (std::int32_t i = 0; i < doc.GetRoutes(r).NbWaypoints(); ++i)
        sum += doc.GetRoutes(r).GetWayPoints(i).Latitude();
    static_cast<void>(sum);
  }
}

}  // namespace tavra::fuzz
