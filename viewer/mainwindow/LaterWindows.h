// The windows the viewer creates after its main window (style, relief,
// tiles, extraction, search, fonts, language, colour and tile-info dialogs,
// and the small overview globe).
// The main window reaches each through one small interface; a slot whose
// window is not built yet stays empty and every call on it does nothing.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace tavra::viewer {

enum class TLaterWindow : std::size_t {
  SvgImageList,    // TSVGImageListDlg "Dialog"
  About,           // TForm3
  Miscellaneous,   // TForm18
  ConfigFile,      // TForm20
  Relief,          // TForm5
  TilesMercator,   // TForm6
  Tiles,           // TForm2
  ExtractPbf,      // TForm28 "Extract file PBF"
  FeatureChooser,  // TFormHSV
  Search,          // TForm7 "Nominatim Search"
  ReliefParams,    // TForm10
  Fonts,           // TForm11
  Language,        // TForm14
  Form25,          // TForm25
  ColorChooser,    // Tdialogcolor
  TileInfo,        // TForm24 " Info Tile"
  JosmBrowser,     // TForm26: JOSM requests go through our HTTP client, so it stays empty
  SmallGlobe,      // TGlobeSmall, the overview globe: opened while shown, closed while hidden
  Count,
};
inline constexpr std::size_t kLaterWindowCount = static_cast<std::size_t>(TLaterWindow::Count);

// What the main window asks of a later window.
class TLaterWindowSlot {
 public:
  virtual ~TLaterWindowSlot() = default;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Visible() const = 0;
  // The view or the zoom band changed: an open window brings itself up to date.
  virtual void Refresh() = 0;
};

class TLaterWindows {
 public:
  // Fills a slot (the window's own code does this when it is built).
  void Set(TLaterWindow which, std::unique_ptr<TLaterWindowSlot> window) { slots_[Index(which)] = std::move(window); }
  TLaterWindowSlot* Get(TLaterWindow which) const noexcept { return slots_[Index(which)].get(); }

  void Open(TLaterWindow which) {
    if (auto* w = Get(which)) w->Open();
  }
  bool Visible(TLaterWindow which) const {
    const auto* w = Get(which);
    return w && w->Visible();
  }
  void RefreshOpen() {
    for (auto& w : slots_)
      if (w && w->Visible()) w->Refresh();
  }
  void CloseAll() {
    for (auto& w : slots_)
      if (w) w->Close();
  }

 private:
  static constexpr std::size_t Index(TLaterWindow which) noexcept { return static_cast<std::size_t>(which); }
  std::array<std::unique_ptr<TLaterWindowSlot>, kLaterWindowCount> slots_;
};

}  // namespace tavra::viewer
