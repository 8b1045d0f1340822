// The extract dialog "Extract file PBF": the zoom band, the prompt grid that
// says what zone is chosen, the relation and tag trees with their popup
// menu, the forest switch, and the two buttons "Extract PBF" and "View
// Selection". It writes the extraction request, runs the extractor and
// offers the import of its file (ExtractAction). The main window hands it
// what it needs of the map and of itself through TExtractDialogHost; the
// file chooser and the questions go through TExtractPrompts, which tests
// answer.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/startup/ViewFit.h"
#include "viewer/tools/extract/ExtractAction.h"
#include "viewer/tools/extract/ExtractTrees.h"
#include "viewer/tools/extract/ExtractionGeometry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeView;
class QWidget;

namespace tavra::viewer::qt {

// A selected boundary as the prompt grid shows it.
struct TExtractBoundary {
  std::int64_t Id = 0;
  bool HasRelation = true;  // the selection carries its relation record
  std::string Name;         // its "name" tag (empty without one)
  std::uint8_t MinZoom = 3;
};

struct TExtractDialogHost {
  std::filesystem::path Root;  // the program root
  // The zone the map holds now (selection and drawn ring).
  std::function<TExtractZone()> Zone;
  // The selected boundary; none when the selection is no boundary.
  std::function<std::optional<TExtractBoundary>()> Boundary;
  // The map's band records (empty: bands that hold no tile) and the
  // boundary-box table of its program root (none: no boxes).
  std::function<const OSMZoom&(std::size_t band)> Band;
  std::function<const TTabBoxID&()> Boxes;
  std::function<void()> CloseShapes;                   // the shapefile overlay closes
  std::function<void(bool enabled)> EnableControlBar;  // the main window's control bar
  std::function<void(bool enabled)> EnableMain;        // control bar, map and small globe
  std::function<void(bool on)> ExtractMode;            // the map's extract mode, cursor and repaint
  std::function<void()> ClearZone;                     // drawn zone discarded, selection cleaned
  std::function<void()> HideSelectionPanel;
  std::function<void(const std::string& name)> SetNameBoundaryExtract;
  std::function<void(const std::string& file)> Import;  // the import road of the main window
  std::function<void(const TGlobalBox& box)> FitView;   // fit and repaint
  std::function<QVariant(std::int32_t imageIndex)> TreeImage;
  // The store file open as the map's source (band 0); empty: the world map.
  std::function<std::filesystem::path()> StoreFile;
};

struct TExtractPrompts {
  // The save dialog; none when cancelled. Empty: QFileDialog.
  std::function<std::optional<std::string>(const QString& folder, const QString& filter)> ChooseFile;
  // OK and Cancel; true on OK. Empty: QMessageBox.
  std::function<bool(const QString& question)> Confirm;
  std::function<void(const QString& text)> ShowError;
};

inline constexpr const char* kExtractCaption = "Extract file PBF";

class TForm28 : public QDialog {
 public:
  TForm28(TExtractDialogHost host, TExtractPrompts prompts, QWidget* parent = nullptr);
  ~TForm28() override;

  // The main window's calls.
  void FormUpdate();
  void BuildRelationsExtract();
  // From the default style folder's "VTS"; an unreadable file leaves the tree empty.
  void BuildTagsExtract();
  void BuildTagsExtract(const StyleTree& style);
  bool Active = false;

  // The Extract and View Selection buttons' actions.
  ExtractActionResult Button1Click();
  void Button2Click();

  // For the main window and tests.
  std::int32_t ZoomCode() const noexcept { return zoomCode_; }
  std::size_t BandIndex() const noexcept { return BandIndexOfZoomCode(zoomCode_); }
  const std::string& FichierBoundary() const noexcept { return fichierBoundary_; }
  RelationExtractTree& RelationsExtract() noexcept { return relations_; }
  TagExtractTree& TagsExtract() noexcept { return tags_; }
  QComboBox* ComboBox1() const noexcept { return comboBox1_; }
  QTableWidget* StringGrid4() const noexcept { return grid_; }
  QPushButton* Button1() const noexcept { return button1_; }
  QPushButton* Button2() const noexcept { return button2_; }
  QCheckBox* CheckBox1() const noexcept { return checkBox1_; }
  QTreeView* RelationsView() const noexcept { return relationsView_; }
  QTreeView* TagsView() const noexcept { return tagsView_; }
  QWidget* Panel2() const noexcept { return panel2_; }
  bool OnlyChecked() const noexcept { return onlyChecked_; }
  // The popup menu's entries on one of the trees (true: the tag tree).
  void SelectAll1Click();
  void ExpandFirstLevel1Click(bool tags);
  void ExpandSecondLevel1Click(bool tags);
  const ExtractActionResult& LastExtract() const noexcept { return lastExtract_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class TreeViews;
  void FormShow();
  void FormClose();
  void ComboBox1Change(int index);
  void UpdateVSTZoom();
  void FillZoomList(std::uint8_t minZoom);
  void SetGridRows(const std::vector<std::pair<QString, int>>& rows, int widthMargin);
  void SetBusy(bool busy);
  const OSMZoom& Band(std::size_t index) const;
  const TTabBoxID& Boxes() const;
  bool AskConfirm(const QString& question);
  void ShowError(const QString& text);

  TExtractDialogHost host_;
  TExtractPrompts prompts_;
  RelationExtractTree relations_;
  TagExtractTree tags_;
  std::unique_ptr<ExtractCheckRules> rules_;
  std::unique_ptr<TreeViews> views_;
  std::int32_t zoomCode_ = kExtractZoomCodes[0];
  std::string fichierBoundary_;
  bool onlyChecked_ = false;
  bool armed_ = false;
  bool extracting_ = false;
  ExtractActionResult lastExtract_;

  QLabel* label4_ = nullptr;
  QComboBox* comboBox1_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QWidget* panel2_ = nullptr;
  QTreeView* relationsView_ = nullptr;
  QTreeView* tagsView_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
};

}  // namespace tavra::viewer::qt
