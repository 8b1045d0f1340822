// What the style editor asks of the map and of the main window. The main
// window fills the hooks with its map control and its rendering-order lists;
// tests fill them with recorders. An empty hook does nothing.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tavra::viewer {

struct TJosm;

namespace qt {

// The map's centre (degrees) and altitude at one moment.
struct TMapPlace {
  long double Longitude = 0;
  long double Latitude = 0;
  std::int32_t Altitude = 0;
};

struct TStyleEditorHost {
  // The map's active zoom level.
  std::function<int()> ActiveZoom;
  // Sets the map's Redraw flag and redraws it.
  std::function<void()> Redraw;
  // Resets the place and label marks of the loaded tiles.
  std::function<void()> ResetPlaceMarks;
  std::function<TMapPlace()> Place;
  std::function<void(const TMapPlace&)> SetPlace;
  // Clears the map's selection.
  std::function<void()> SelectNone;
  // Enables or disables the map control (disabled while the colour chooser is open).
  std::function<void(bool enabled)> EnableMap;
  // The zoom buttons: the projection's scale factor.
  std::function<void(double scale)> SetScale;
  // The map shows the globe.
  std::function<bool()> Globe;
  // The line rule at a position of the line rendering-order list (null: none).
  std::function<const TJosm*(int position)> SearchRuleLine;
  // A message box ("Warning" with a title, else plain); empty: a message box.
  std::function<void(const QString& title, const QString& text)> Message;
};

}  // namespace qt
}  // namespace tavra::viewer
