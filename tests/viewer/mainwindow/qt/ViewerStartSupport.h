// Fixtures of the viewer's window tests: the viewer's application object
// (offscreen), a program root holding the least start data, a fake
// tile-data server and prompts that record what the window says.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPoint>
#include <QTreeView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mainwindow/qt/TForm1.h"
#include "viewer/mainwindow/qt/TavraApplication.h"

namespace tavra::viewer::test {

// The viewer's application for one test; it ends before the program's statics.
class ViewerApp {
 public:
  ViewerApp();
  ~ViewerApp();

 private:
  static int OffscreenArgc();
  int argc_ = OffscreenArgc();
  char name_[16] = "Tavra_OSM";
  char* argv_[2] = {name_, nullptr};
  TavraApplication app_{argc_, argv_};
};

// A program root below the build's test folder with the least start data
// (tools/startdata-minimal) and empty glyph files; removed with the object.
// The viewer's units are initialised for its program file.
class ViewerRoot {
 public:
  ViewerRoot();
  // A root holding the start data and the default style that the main job's
  // tools make (make-start-data on the pinned sources in `sources`,
  // make-default-style), copied from a folder made once per build tree, and
  // empty glyph files. Throws std::runtime_error when a tool fails.
  explicit ViewerRoot(const std::filesystem::path& sources);
  ~ViewerRoot();
  const std::filesystem::path& Root() const noexcept { return root_; }
  std::filesystem::path ProgramFile() const { return root_ / "PRG" / "Tavra_OSM"; }
  // Writes the settings file naming this tile-data server.
  void SetServer(const std::string& server) const;

 private:
  std::filesystem::path root_;
};

// Whether the main job's tools and their sources are there (else why not).
bool MainJobToolsPresent(const std::filesystem::path& sources, std::string& missing);
// A ViewerRoot made by the main job's tools on `sources`; null, the test
// skipped (failed under CI), when the tools or the sources are missing.
std::unique_ptr<ViewerRoot> MainJobRootOrSkip(const std::filesystem::path& sources);

// The map widget's pixel of a point (degrees) on the window's map.
QPoint MapPixelOf(TForm1& window, long double lon, long double lat);
// Paints the window's map anew and waits until a complete paint has ended
// with every tile drawn; false when none came within 180 s.
[[nodiscard]] bool RepaintUntilSettled(TForm1& window);

inline constexpr const char* kFakeServer = "http://127.0.0.1:9";

// A tile-data server answering from a table of paths; 404 for the rest.
class FakeServer final : public platform::HttpClient {
 public:
  struct Reply {
    long Status = 200;
    std::string Body;
  };
  std::map<std::string, Reply> replies;  // by path below kFakeServer
  Reply Default{404, ""};

  platform::HttpResponse Get(const std::string& url, const platform::HttpRequestOptions&) noexcept override;
  platform::HttpResponse Head(const std::string& url, const platform::HttpRequestOptions& options) noexcept override;
  platform::HttpResponse DownloadToFile(const std::string& url, const std::filesystem::path& file,
                                        const platform::HttpRequestOptions&) noexcept override;

 private:
  Reply Find(const std::string& url) const;
};

// Takes the http and https addresses the desktop would open, while it lives.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher();
  ~UrlCatcher() override;
  std::vector<QString> opened;

 public Q_SLOTS:
  void Open(const QUrl& url);
};

// Every box the window would show, kept instead.
struct RecordedPrompts {
  std::vector<QString> informs;
  std::vector<QString> errors;
  // The answers of the position dialogs in turn (none left: cancelled), and the filters they showed.
  std::vector<QString> positionFiles;
  std::vector<QString> positionFilters;
  // OK and Cancel questions asked, all answered with confirmAnswer.
  std::vector<QString> confirms;
  bool confirmAnswer = true;
  // Yes or No questions asked (text and title), all answered with yesNoAnswer.
  std::vector<std::pair<QString, QString>> questions;
  bool yesNoAnswer = false;
  // The answers of the tile export's page dialog in turn (none left: cancelled).
  std::vector<QString> exportPages;
  TForm1Prompts Prompts();
};

// Shows a viewer on the root and waits for its start to end; firstViewShown
// becomes the setup's FirstViewShown.
std::unique_ptr<TForm1> StartViewer(const ViewerRoot& root, RecordedPrompts& prompts, QStringList arguments = {},
                                    platform::HttpClient* http = nullptr, std::function<void()> firstViewShown = {});

// The view's row of a tree node (invalid when the view shows none).
template <typename Node>
QModelIndex RowOf(FeatureTreePanel& panel, TreeId id, Node& node) {
  QAbstractItemModel& model = *panel.View(id).model();
  const QModelIndexList rows =
      model.match(model.index(0, 0), Qt::DisplayRole, QString::fromStdString(node.data.Caption), -1,
                  Qt::MatchExactly | Qt::MatchRecursive);
  for (const QModelIndex& row : rows)
    if (row.internalPointer() == &node) return row;
  return {};
}

}  // namespace tavra::viewer::test
