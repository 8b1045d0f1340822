/*
 * Builds the top toolbar and keeps it in step with a ViewOptions object that it refers to but does
 * not own, so that object must outlive the toolbar. A click on an option runs a state function on
 * the shared options and then Changed, which refreshes the widgets before telling the window;
 * other buttons just pass a command name to the window's hook. FollowOptions copies state one way,
 * from the options to the widgets. The favourites menus are instead rebuilt from their folder.
 */
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"

#include "viewer/startup/PositionFile.h"
#include "viewer/mainwindow/trees/qt/ToolBarImages.h"

namespace tavra::viewer {

void ViewOptionsToolBar::SetImage(QToolButton& button, int image) {
  // The validity test matters for image 0: a button without the property also reads as 0, and
  // without the test it would never get that icon.
  if (button.property(kImageIndexProperty).isValid() && ImageIndex(button) == image) return;
  button.setProperty(kImageIndexProperty, image);
  button.setIcon(ToolIcon(image));
}

int ViewOptionsToolBar::ImageIndex(const QToolButton& button) {
  // A button that was never given an image yields 0, the same value as kOpenImage.
  return button.property(kImageIndexProperty).toInt();
}

QToolButton* ViewOptionsToolBar::AddButton(const char* name, int image, const QString& text, const QString& hint,
                                           std::function<void()> run) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(hint);
  SetImage(*button, image);
  // Widgets appear in the order they are added, so the order of calls in the constructor is the
  // layout of the bar.
  addWidget(button);
  // An empty function would throw when clicked, so callers must pass a real one; the optional
  // hooks are tested inside it.
  QObject::connect(button, &QToolButton::clicked, this, [run = std::move(run)] { run(); });
  return button;
}

QToolButton* ViewOptionsToolBar::AddDropDown(const char* name, int image, const QString& text, QMenu* menu) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(text);
  SetImage(*button, image);
  // setMenu does not take ownership, which is why the constructor creates these menus as children
  // of the toolbar.
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  addWidget(button);
  return button;
}

void ViewOptionsToolBar::Changed() {
  // The widgets are refreshed first, so the window's hook already finds the toolbar matching the
  // options.
  FollowOptions();
  if (hooks_.Changed) hooks_.Changed();
}

ViewOptionsToolBar::ViewOptionsToolBar(ViewOptions& options, ViewOptionsHooks hooks, QWidget* parent)
    : QToolBar(parent), options_(options), hooks_(std::move(hooks)) {
  setIconSize(QSize(kToolImageSide, kToolImageSide));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Asks for the zoom at the moment of the click, not at construction; without a hook it counts as
  // 0.
  const auto zoom = [this] { return hooks_.TileZoom ? hooks_.TileZoom() : 0; };
  // Makes a click handler that sends one command name. The handler keeps the bare pointer, so the
  // name must be a string literal or live as long as the toolbar.
  const auto command = [this](const char* name) {
    return [this, name] {
      if (hooks_.Command) hooks_.Command(name);
    };
  };
  smallGlobe_ = AddButton("ToolButton45", kSmallGlobeImage, QStringLiteral("Small Globe"),
                          QStringLiteral("Small Globe"), command("Small Globe"));
  world_ = AddButton("ToolButton47", kWorldImage, QStringLiteral("World"), QStringLiteral("World"), command("World"));

  graticuleMenu_ = new QMenu(this);
  onOff_ = graticuleMenu_->addAction(QStringLiteral("On / Off"));
  onOff_->setCheckable(true);
  // Connected to triggered, which setChecked does not emit, so FollowOptions can set the check
  // marks without running this again. The action flips its own mark on a click, and Changed then
  // replaces it with the options' state.
  QObject::connect(onOff_, &QAction::triggered, this, [this] {
    GraticuleOnOff(options_);
    Changed();
  });
  for (std::size_t i = 0; i < kGraticuleSteps.size(); ++i) {
    const int step = kGraticuleSteps[i];
    steps_[i] = graticuleMenu_->addAction(QString::number(step) + QChar(0x00B0));
    steps_[i]->setCheckable(true);
    QObject::connect(steps_[i], &QAction::triggered, this, [this, step] {
      GraticuleStep(options_, step);
      Changed();
    });
  }
  graticule_ = AddDropDown("ToolButton49", kGraticuleImage, QStringLiteral("Graticule"), graticuleMenu_);
  // Replaces the instant popup set by AddDropDown: the button's face now emits clicked and the
  // arrow beside it opens the menu.
  graticule_->setPopupMode(QToolButton::MenuButtonPopup);
  QObject::connect(graticule_, &QToolButton::clicked, this, [this] {
    GraticuleButton(options_);
    Changed();
  });

  // The history of views: back and forward.
  undo_ = AddButton("ToolButton1", kUndoImage, QStringLiteral("Undo"), QStringLiteral("Undo"), command("Undo"));
  redo_ = AddButton("ToolButton8", kRedoImage, QStringLiteral("Redo"), QStringLiteral("Redo"), command("Redo"));
  // Both start disabled, and FollowOptions leaves them so; the window can reach them through
  // Undo() and Redo().
  undo_->setEnabled(false);
  redo_->setEnabled(false);

  relief_ = AddButton("ToolButton16", kReliefOnImage, QStringLiteral("Relief"), QStringLiteral("Toggle Relief"),
                      [this, zoom] {
                        ToggleRelief(options_, zoom());
                        Changed();
                      });
  isoline_ = AddButton("ToolButton35", kIsolineOffImage, QStringLiteral("Isoline"),
                       QStringLiteral("Level lines Zoom>11"), [this, zoom] {
                         // When ToggleIsoline returns false, neither the refresh nor the window's
                         // hook runs.
                         if (ToggleIsoline(options_, zoom())) Changed();
                       });
  reliefParameters_ = AddButton("ToolButton41", kReliefParametersImage, QStringLiteral("Relief Parameters"),
                                QStringLiteral("Relief Parameters"), [this, command] {
                                  // Opening the parameters also selects this relief type and the
                                  // relief-on image. Both are set before the command, so the
                                  // window's handler already sees them.
                                  options_.TypeRelief = TRelief::ReliefGris;
                                  options_.ReliefImage = kReliefOnImage;
                                  command("Relief Parameters")();
                                  Changed();
                                });

  projection_ = new QComboBox(this);
  projection_->setObjectName(QStringLiteral("ComboBox1"));
  projection_->setToolTip(QStringLiteral("Projection"));
  // The position in the list is the value passed to ChangeProjection and the one FollowOptions
  // selects from ProjectionIndex, so the order of entries carries meaning.
  for (const char* e : kProjectionEntries) projection_->addItem(QString::fromUtf8(e));
  addWidget(projection_);
  // activated is emitted for a choice by the user and not for setCurrentIndex, so FollowOptions
  // cannot set off a projection change.
  QObject::connect(projection_, &QComboBox::activated, this, [this, zoom](int entry) {
    if (hooks_.Projection) ChangeProjection(options_, entry, zoom(), hooks_.Projection());
    // Runs even without a Projection hook; the list then goes back to the entry held in the
    // options.
    Changed();
  });

  auto* places = new QMenu(this);
  favourites_ = places->addMenu(QStringLiteral("Favorites"));
  QMenu* manage = places->addMenu(QStringLiteral("Manage favorites"));
  QAction* add = manage->addAction(QStringLiteral("Add to favorites"));
  deletes_ = manage->addMenu(QStringLiteral("Delete favorites"));
  QObject::connect(add, &QAction::triggered, this, [this, command] {
    command("Add to favorites")();
    // The folder is read again as soon as the command returns, so the window must have written the
    // new favourite by then.
    BuildFavourites();
  });
  QObject::connect(places->addAction(QStringLiteral("Load")), &QAction::triggered, this, command("Load"));
  QObject::connect(places->addAction(QStringLiteral("Save")), &QAction::triggered, this, command("Save"));
  search_ =
      AddButton("ToolButton10", kSearchImage, QStringLiteral("Search"), QStringLiteral("Search"), command("Search"));
  places_ = AddDropDown("ToolButton12", kPlacesImage, QStringLiteral("Lieux test"), places);

  hints_ =
      AddButton("ToolButton38", kHintsOffImage, QStringLiteral("Hints"), QStringLiteral("Toggle Show Hint"), [this] {
        ToggleHints(options_);
        Changed();
      });

  imagery_ = new QComboBox(this);
  imagery_->setObjectName(QStringLiteral("ComboBox3"));
  for (const char* e : kImageryEntries) imagery_->addItem(QString::fromUtf8(e));
  addWidget(imagery_);
  QObject::connect(imagery_, &QComboBox::activated, this, [this, zoom](int entry) {
    ChooseImagery(options_, entry, zoom());
    Changed();
  });

  language_ = AddButton("Button1", kLanguageImage, QStringLiteral("FR-EN"), QStringLiteral("First and Second language"),
                        command("Languages"));
  auto* settings = new QMenu(this);
  // The items are literals, so the pointers kept by the handlers stay valid after the loop.
  for (const char* item : {"Load config", "Save config", "Miscellaneous"})
    QObject::connect(settings->addAction(QString::fromUtf8(item)), &QAction::triggered, this, command(item));
  settings->addAction(QStringLiteral("Load config base"))->setEnabled(false);
  settings_ = AddDropDown("ToolButton18", kSettingsImage, QStringLiteral("Settings"), settings);
  tiles_ = AddButton("ToolButton32", kTilesImage, QStringLiteral("Tiles"), QStringLiteral("Tiles"), command("Tiles"));
  screenshot_ = AddButton("ToolButton33", kScreenshotImage, QStringLiteral("Screenshot"), QStringLiteral("Screenshot"),
                          command("Screenshot"));
  auto* help = new QMenu(this);
  QObject::connect(help->addAction(QStringLiteral("About")), &QAction::triggered, this, command("About"));
  help_ = AddDropDown("ToolButton29", kHelpImage, QStringLiteral("Help"), help);
  speed_ = AddButton("ToolButton14", kSpeedImage, QStringLiteral("Speed"), QStringLiteral("Speed"), command("Speed"));

  BuildFavourites();
  // Must stay last: it dereferences the buttons, actions and lists created above, and replaces the
  // provisional images given to AddButton with the options' real state.
  FollowOptions();
}

void ViewOptionsToolBar::FollowOptions() {
  SetImage(*relief_, options_.ReliefImage);
  SetImage(*hints_, options_.HintImage);
  // This image is worked out from the current zoom, unlike the two above, so a change of zoom
  // calls for another FollowOptions.
  SetImage(*isoline_, IsolineImage(hooks_.TileZoom ? hooks_.TileZoom() : 0));
  relief_->setChecked(options_.ReliefImage == kReliefOnImage);
  onOff_->setChecked(options_.OnOffChecked);
  for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i]->setChecked(options_.StepChecked[i]);
  projection_->setCurrentIndex(options_.ProjectionIndex);
  imagery_->setCurrentIndex(options_.ImageryIndex);
}

void ViewOptionsToolBar::BuildFavourites() {
  // Emptying both menus first keeps a rebuild from listing the favourites twice.
  favourites_->clear();
  deletes_->clear();
  for (const Favourite& f : ListFavourites(hooks_.FavouritesFolder)) {
    // The entry keeps the file name: its caption doubles "&" to show it.
    const QString caption = QString::fromStdString(MenuCaption(f.Name));
    const QString file = QString::fromStdString(f.FileName);
    QAction* select = favourites_->addAction(caption);
    select->setData(file);
    // The handler holds its own copy of the file name, so it does not depend on the list, which is
    // gone after the loop.
    QObject::connect(select, &QAction::triggered, this, [this, file] {
      if (hooks_.SelectFavourite) hooks_.SelectFavourite(file.toStdString());
    });
    QAction* remove = deletes_->addAction(caption);
    remove->setData(file);
    QObject::connect(remove, &QAction::triggered, this, [this, file] {
      if (hooks_.DeleteFavourite) hooks_.DeleteFavourite(file.toStdString());
      BuildFavourites();
    });
  }
}

ViewOptionsToolBar* CreateViewOptionsToolBar(ViewOptions& options, ViewOptionsHooks hooks, QWidget* parent) {
  // A parent widget deletes the toolbar; with a null parent that falls to the caller.
  return new ViewOptionsToolBar(options, std::move(hooks), parent);
}

}  // namespace tavra::viewer
