#include "FileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QStandardPaths>
#include <QThread>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "CompilerWarnings.h"
#include "ControlsPrivate.h"
#include "Dialogs.h"
#include "Forms.h"
#include "SysUtils.h"
#include "WinPrivate.h"
#include "zvscopeexit.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kFileDialogLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text our stand-in shares with Qt's own dialogs, in the desktop's language where Qt's
// catalogue has it (its mnemonic marks dropped: these labels have no shortcuts).
QString QtText(const char* Context, const char* Text) {
  QString t = QCoreApplication::translate(Context, Text);
  t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return t;
}

std::string S(const QString& q) {
  QByteArray b = q.toUtf8();
  return std::string(b.constData(), size_t(b.size()));
}

bool IsDir(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The folder part of a path ("/" for a name in the root; "" without any '/').
std::string FolderOf(const std::string& Path) {
  size_t p = Path.rfind('/');
  if (p == std::string::npos) return "";
  return p == 0 ? "/" : Path.substr(0, p);
}

std::string NameOf(const std::string& Path) {
  size_t p = Path.rfind('/');
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

// Without trailing '/' (the root stays "/").
std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The extension of a file name (without dot), "" when it has none.
std::string ExtensionOf(const std::string& Name) {
  std::string n = NameOf(Name);
  size_t p = n.rfind('.');
  return p == std::string::npos ? std::string() : n.substr(p + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string CurrentDirectory() {
  std::string buf(256, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.c_str());
}

// The description and pattern halves of a filter text.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& Filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= Filter.size()) {
    size_t bar = Filter.find('|', start);
    if (bar == std::string::npos) bar = Filter.size();
    parts.push_back(Filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) entries.emplace_back(parts[i], parts[i + 1]);
  if (parts.size() % 2 == 1 && !parts.back().empty()) entries.emplace_back(parts.back(), "");
  return entries;
}

QStringList NameFilters(const std::string& Patterns) {
  QStringList out;
  for (const QString& p : Q(Patterns).split(';', Qt::SkipEmptyParts)) {
    QString t = p.trimmed();
    if (t == QLatin1String("*.*")) t = QStringLiteral("*");
    if (!t.isEmpty()) out << t;
  }
  if (out.isEmpty()) out << QStringLiteral("*");
  return out;
}

// A type list's text with its pattern list ("(*.png;*.jpg)" at the end) kept left to right
// inside a right-to-left text; a text in a left-to-right language reads left to right whole.
QString IsolatedPatterns(const QString& Text) {
  if (!Text.isRightToLeft()) return zvwin::IsolatedLeftToRight(Text);  // a description in a left-to-right language
  const qsizetype open = Text.lastIndexOf(QLatin1Char('('));
  if (open < 0 || !Text.endsWith(QLatin1Char(')'))) return Text;
  return Text.left(open) + zvwin::IsolatedLeftToRight(Text.mid(open));
}

// The dialog's window. Its standard controls are the toolkit's own widgets, the caller's panels
// hold controls of ours: the form's own tab order knows only the latter, so the dialog walks one
// order of its own through both (TRun::Tab), whichever of them has the focus. Escape cancels.
class TFileDialogForm : public TForm {
 public:
  explicit TFileDialogForm(TFileDialog::TRun& Run) : TForm(nullptr), FRun(Run) {}
  void WndProc(TMessage& Message) override;
  // A standard control took the focus: the caller's control that had it has left it, and the
  // form's own active control is none of them.
  void StandardControlFocused() { FocusChanged(nullptr); }

 private:
  TFileDialog::TRun& FRun;
};

// The keys the dialog handles in its standard controls: Tab and Shift+Tab walk the dialog's tab
// order (the toolkit's widgets would pass them to the form, or keep them, as a combo box's
// search keeps a typed Tab), and Enter in the file list chooses as OK does.
class TStandardControlKeys : public QObject {
 public:
  explicit TStandardControlKeys(TFileDialog::TRun& Run) : FRun(Run) {}
  bool eventFilter(QObject* Watched, QEvent* E) override;

 private:
  TFileDialog::TRun& FRun;
};

constexpr Integer kStdWidth = 600, kStdHeight = 400;

// Escape on a dropped list of the dialog ("Look in", the type list) closes that list alone, as on
// every desktop. The toolkit's list, asked whether it takes the key before the dialog's shortcuts
// run, closes itself there and leaves the key unclaimed, so the dialog's Escape cancelled the
// dialog with it. Watching the list before the toolkit's own watcher, this claims the key while
// the list is dropped; the key then reaches the list, which closes on it as any pop-up does.
class TDroppedListEscape : public QObject {
 public:
  explicit TDroppedListEscape(QComboBox* Box) : QObject(Box), FBox(Box) { Box->view()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() != QEvent::ShortcutOverride || !FBox->view()->isVisible() ||
        !static_cast<QKeyEvent*>(E)->matches(QKeySequence::Cancel))
      return false;
    E->accept();
    return true;
  }

 private:
  QComboBox* const FBox;
};

// A press in the file list gives it the keyboard, as a click in the platform's list does, so that
// the arrow keys go on from the file clicked. The toolkit does so itself only for presses that
// come from the window system, not for injected ones.
class TFileListFocusOnPress : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (E->type() == QEvent::MouseButtonPress)
      if (auto* view = qobject_cast<QAbstractItemView*>(Watched->parent()))
        if (!view->hasFocus()) view->setFocus(Qt::MouseFocusReason);
    return false;
  }
};

}  // namespace

std::vector<std::string> SplitFileNameList(const std::string& Text) {
  std::string t = Trimmed(Text);
  if (t.empty()) return {};
  if (t[0] != '"') return {t};
  std::vector<std::string> names;
  std::string cur;
  bool quoted = false;
  auto flush = [&] {
    std::string n = Trimmed(cur);
    if (!n.empty()) names.push_back(n);
    cur.clear();
  };
  for (char ch : t) {
    if (ch == '"') {
      if (quoted) flush();
      quoted = !quoted;
    } else if (ch == ' ' && !quoted) {
      flush();
    } else {
      cur += ch;
    }
  }
  flush();
  return names;
}

std::string JoinFolderAndName(const std::string& Folder, const std::string& Name) {
  if (!Name.empty() && Name[0] == '/') return Name;
  if (Folder.empty()) return Name;
  if (Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

// ---------------------------------------------------------------------------------------------

ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TFileDialog::TRun {
  TFileDialog* Owner = nullptr;
  std::unique_ptr<TFileDialogForm> Form;
  QWidget* Host = nullptr;
  QFileSystemModel* Model = nullptr;
  QItemSelectionModel* Selection = nullptr;
  QListView* List = nullptr;
  QTreeView* Tree = nullptr;
  QListWidget* Places = nullptr;
  QComboBox* FolderBox = nullptr;
  QLineEdit* Name = nullptr;
  QComboBox* Types = nullptr;
  QPushButton *Ok = nullptr, *Cancel = nullptr, *Help = nullptr;
  QCheckBox* ReadOnly = nullptr;
  QToolButton* Up = nullptr;
  TStandardControlKeys* Keys = nullptr;
  std::vector<std::pair<std::string, std::string>> Entries;
  std::string Folder;
  std::string LoadedFolder;
  Integer LiveIndex = 1;
  TFileListView View = flvList;
  TRect Std;
  bool Quiet = false;     // the dialog itself is changing a widget: no event
  bool Starting = false;  // the first folder is opened before the dialog reports it is ready

  Integer Px(Integer v) const { return MulDiv(v, Screen ? Screen->PixelsPerInch() : 96, 96); }
  // Pixels back to the layout's units, rounded up.
  Integer Unpx(Integer v) const {
    const Integer ppi = Screen ? Screen->PixelsPerInch() : 96;
    return (v * 96 + ppi - 1) / ppi;
  }
  QAbstractItemView* ActiveView() const {
    return View == flvDetails ? static_cast<QAbstractItemView*>(Tree) : static_cast<QAbstractItemView*>(List);
  }
  // Right to left, the standard controls are mirrored inside their rectangle.
  void Place(QWidget* W, Integer L, Integer T, Integer Wd, Integer H) {
    const TRect& nc = Form->WindowImpl()->NC;
    const Integer x = DesktopRightToLeft() ? Std.Right - Px(L) - Px(Wd) : Std.Left + Px(L);
    W->setGeometry(nc.Left + x, nc.Top + Std.Top + Px(T), Px(Wd), Px(H));
  }
  void Build();
  void ApplyTypeFilter() {
    const std::string pat = LiveIndex >= 1 && size_t(LiveIndex) <= Entries.size() ? Entries[LiveIndex - 1].second : "*";
    Model->setNameFilters(NameFilters(pat));
  }
  void FillFolderBox();
  void SelectionChanged();
  // A double-click on a row (or the style's single click) chooses that row's file.
  void Activated(const QModelIndex& Index);
  // Enter in the file list.
  void EnterInList();
  // The standard controls in their tab order, each with what the focus reports for it.
  std::vector<std::pair<QWidget*, TFileDialogControl>> StandardControls() const {
    return {{FolderBox, fdcFolderBox}, {Up, fdcUpButton},       {Places, fdcPlaces},         {List, fdcFileList},
            {Tree, fdcFileList},       {Name, fdcNameBox},      {Types, fdcTypeList},        {ReadOnly, fdcReadOnlyBox},
            {Ok, fdcOkButton},         {Cancel, fdcCancelButton}, {Help, fdcHelpButton}};
  }
  // Moves the focus to the next (previous) stop of the dialog's one tab order: the standard
  // controls shown, then the caller's tab stops in the form's tab order, round again.
  void Tab(bool Forward);
  // Whether the focus is in one of the caller's controls.
  bool FocusInCallersControl() const {
    TWinControl* c = zvwin::ControlOfWidget(QApplication::focusWidget());
    return c && c != Form.get();
  }
  // The model's widgets may be freed after this run (their deletion is deferred), while the
  // model's reader still posts "folder loaded": nothing may reach this run any more.
  // The same holds for the run's other widgets and its owner: every connection made here ends
  // with the run.
  ~TRun() {
    delete Keys;  // the widgets may outlive the run
    for (const QMetaObject::Connection& c : Connections) QObject::disconnect(c);
    if (Model) QObject::disconnect(Model, nullptr, nullptr, nullptr);
  }
  void Track(const QMetaObject::Connection& C) { Connections.push_back(C); }
  std::vector<QMetaObject::Connection> Connections;
};
ZV_GCC_WARNING_ON

void TFileDialog::TRun::Build() {
  const TFileDialog& d = *Owner;
  Host = zvwin::QWidgetOf(Form.get());
  QWidget* h = Host;
  const bool rtl = DesktopRightToLeft();
  h->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // The room a control's text needs, in the layout's units (the texts differ by language).
  auto need = [this](QWidget* W, Integer Least) { return std::max(Least, Unpx(zvwin::TextRoom(W))); };

  auto* lookIn = new QLabel(QtText("QFileDialog", "Look in:"), h);
  const Integer lookInW = need(lookIn, 64);
  Place(lookIn, 8, 10, lookInW, 20);
  FolderBox = new QComboBox(h);
  Place(FolderBox, 8 + lookInW + 4, 8, kStdWidth - (8 + lookInW + 4) - 46, 24);
  auto* up = Up = new QToolButton(h);
  up->setIcon(up->style()->standardIcon(QStyle::SP_FileDialogToParent, nullptr, up));
  up->setToolTip(QtText("QFileDialog", "Parent Directory"));
  up->setAccessibleName(up->toolTip());
  Place(up, kStdWidth - 40, 8, 32, 24);

  // The labels' column, the buttons' column and the fields between them, each as wide as the
  // longest text it holds needs.
  auto* nameLabel = new QLabel(QtText("QFileDialog", "File &name:"), h);
  // Our save dialog names its list "Save as type:"; Qt's own dialogs use one text for both, so
  // a translated desktop shows the translation of that one.
  const QString filesOfType = QtText("QFileDialog", "Files of type:");
  auto* typeLabel =
      new QLabel(d.FKind == fdkSave && filesOfType == QLatin1String("Files of type:") ? QStringLiteral("Save as type:")
                                                                                      : filesOfType,
                 h);
  Ok = new QPushButton(d.FKind == fdkSave ? QtText("QPlatformTheme", "Save") : QtText("QPlatformTheme", "Open"), h);
  Cancel = new QPushButton(QtText("QPlatformTheme", "Cancel"), h);
  Help = new QPushButton(QtText("QPlatformTheme", "Help"), h);
  ReadOnly = new QCheckBox(QStringLiteral("Open as read-only"), h);
  const Integer labelW = std::max(need(nameLabel, 100), need(typeLabel, 100));
  const Integer buttonW = std::max({need(Ok, 84), need(Cancel, 84), need(Help, 84)});
  const Integer fieldLeft = 8 + labelW + 4, buttonLeft = kStdWidth - 8 - buttonW;
  const Integer fieldW = buttonLeft - 8 - fieldLeft;

  const Integer listTop = 40, listHeight = kStdHeight - 40 - 108;
  Places = new QListWidget(h);
  struct TPlaceEntry {
    QString Name;
    QString Path;
  } places[] = {
      {QtText("QStandardPaths", "Home"), QDir::homePath()},
      {QtText("QStandardPaths", "Desktop"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)},
      {QtText("QStandardPaths", "Documents"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
      {QtText("QStandardPaths", "Pictures"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)},
      {QtText("QFileSystemModel", "Computer"), QStringLiteral("/")}};
  Integer placesW = 96;
  for (const auto& p : places) {
    if (p.Path.isEmpty() || !IsDir(S(p.Path))) continue;
    auto* item = new QListWidgetItem(p.Name, Places);
    item->setData(Qt::UserRole, p.Path);
    placesW = std::max(placesW, Unpx(QFontMetrics(Places->font()).horizontalAdvance(p.Name)) + 16);
  }
  placesW = std::min<Integer>(placesW, 200);
  Place(Places, 8, listTop, placesW, listHeight);
  Places->setVisible(d.FShowPlacesBar);
  const Integer listLeft = d.FShowPlacesBar ? 8 + placesW + 8 : 8;

  Model = new QFileSystemModel(h);
  QDir::Filters f = QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot;
  if (d.FOptions & ofForceShowHidden) f |= QDir::Hidden;
  Model->setFilter(f);
  Model->setNameFilterDisables(false);
  Selection = new QItemSelectionModel(Model, h);
  List = new QListView(h);
  Tree = new QTreeView(h);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(List), static_cast<QAbstractItemView*>(Tree)}) {
    v->setModel(Model);
    QItemSelectionModel* own = v->selectionModel();
    v->setSelectionModel(Selection);
    delete own;
    v->setSelectionMode((d.FOptions & ofAllowMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->viewport()->installEventFilter(new TFileListFocusOnPress(v));
    Place(v, listLeft, listTop, kStdWidth - 8 - listLeft, listHeight);
  }
  Tree->setRootIsDecorated(false);
  Tree->setItemsExpandable(false);
  Tree->setSortingEnabled(true);
  Tree->sortByColumn(0, Qt::AscendingOrder);
  Tree->hide();

  Place(nameLabel, 8, kStdHeight - 98, labelW, 20);
  Name = new QLineEdit(h);
  // A file name or path reads left to right, whatever the dialog's direction.
  Name->setLayoutDirection(Qt::LeftToRight);
  Place(Name, fieldLeft, kStdHeight - 100, fieldW, 24);
  Place(typeLabel, 8, kStdHeight - 64, labelW, 20);
  Types = new QComboBox(h);
  Place(Types, fieldLeft, kStdHeight - 66, fieldW, 24);
  Place(Ok, buttonLeft, kStdHeight - 100, buttonW, 26);
  Place(Cancel, buttonLeft, kStdHeight - 66, buttonW, 26);
  Place(Help, buttonLeft, kStdHeight - 34, buttonW, 26);
  Help->setVisible(bool(d.FOptions & ofShowHelp));
  // Enter on a button that has the focus presses it, as on the platform.
  for (QPushButton* b : {Ok, Cancel, Help}) b->setAutoDefault(true);
  Place(ReadOnly, fieldLeft, kStdHeight - 32, std::max<Integer>(220, need(ReadOnly, 0)), 22);
  ReadOnly->setChecked(bool(d.FOptions & ofReadOnly));
  ReadOnly->setVisible(!(d.FOptions & ofHideReadOnly));

  Entries = ParseFilter(d.FFilter);
  for (const auto& e : Entries) Types->addItem(rtl ? IsolatedPatterns(Q(e.first)) : Q(e.first), Q(e.first));
  LiveIndex = d.FFilterIndex;
  if (LiveIndex < 1 || size_t(LiveIndex) > Entries.size()) LiveIndex = 1;
  if (!Entries.empty()) Types->setCurrentIndex(LiveIndex - 1);
  ApplyTypeFilter();

  TFileDialog* o = Owner;
  // A place opens on a click, and on Enter (or a double-click) from the keyboard too.
  for (auto signal : {&QListWidget::itemClicked, &QListWidget::itemActivated})
    Track(QObject::connect(Places, signal, Places, [o](QListWidgetItem* item) {
      zvwin::Guarded([&] { o->SetFolder(S(item->data(Qt::UserRole).toString())); });
    }));
  Track(QObject::connect(FolderBox, qOverload<int>(&QComboBox::activated), FolderBox, [o, this](int i) {
    zvwin::Guarded([&] { o->SetFolder(S(FolderBox->itemData(i).toString())); });
  }));
  Track(QObject::connect(up, &QToolButton::clicked, up,
                         [o, this] { zvwin::Guarded([&] { o->SetFolder(FolderOf(Folder)); }); }));
  Track(QObject::connect(Types, qOverload<int>(&QComboBox::currentIndexChanged), Types, [o, this](int i) {
    if (Quiet || i < 0) return;
    zvwin::Guarded([&] {
      LiveIndex = i + 1;
      ApplyTypeFilter();
      if (o->OnTypeChange) o->OnTypeChange(o);
    });
  }));
  Track(QObject::connect(Selection, &QItemSelectionModel::selectionChanged, Selection,
                         [this] { zvwin::Guarded([&] { SelectionChanged(); }); }));
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(List), static_cast<QAbstractItemView*>(Tree)})
    Track(QObject::connect(v, &QAbstractItemView::activated, v,
                           [this](const QModelIndex& i) { zvwin::Guarded([&] { Activated(i); }); }));
  Track(QObject::connect(Model, &QFileSystemModel::directoryLoaded, Model, [this](const QString& p) {
    if (S(p) == Folder) LoadedFolder = Folder;
  }));
  Track(QObject::connect(Name, &QLineEdit::returnPressed, Name, [o] { zvwin::Guarded([&] { o->ClickOk(); }); }));
  Track(QObject::connect(Ok, &QPushButton::clicked, Ok, [o] { zvwin::Guarded([&] { o->ClickOk(); }); }));
  Track(QObject::connect(Cancel, &QPushButton::clicked, Cancel, [o] { zvwin::Guarded([&] { o->ClickCancel(); }); }));
  Track(QObject::connect(Help, &QPushButton::clicked, Help, [o] { zvwin::Guarded([&] { o->ClickHelp(); }); }));
  for (QComboBox* box : {FolderBox, Types}) new TDroppedListEscape(box);
  Keys = new TStandardControlKeys(*this);
  for (const auto& [w, id] : StandardControls()) w->installEventFilter(Keys);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), h);
  Track(QObject::connect(esc, &QShortcut::activated, esc, [o] { zvwin::Guarded([&] { o->ClickCancel(); }); }));
}

void TFileDialog::TRun::FillFolderBox() {
  Quiet = true;
  FolderBox->clear();
  std::string p = Folder;
  for (;;) {
    // Paths read left to right in a right-to-left dialog too ("/tmp/a", never "tmp/a/").
    FolderBox->addItem(DesktopRightToLeft() ? zvwin::IsolatedLeftToRight(Q(p)) : Q(p), Q(p));
    if (p == "/" || p.empty()) break;
    p = FolderOf(p);
  }
  FolderBox->setCurrentIndex(0);
  Quiet = false;
}

void TFileDialog::TRun::SelectionChanged() {
  if (Quiet) return;
  // A click in the list or icon view selects the name's cell alone, the details view the whole
  // row: the name's cell is selected either way.
  std::vector<std::string> names;
  for (const QModelIndex& i : Selection->selectedIndexes())
    if (i.column() == 0 && !Model->isDir(i)) names.push_back(S(Model->fileName(i)));
  std::sort(names.begin(), names.end());
  if (names.size() == 1) {
    Name->setText(Q(names[0]));
  } else if (names.size() > 1) {
    std::string t;
    for (const auto& n : names) t += (t.empty() ? "\"" : " \"") + n + "\"";
    Name->setText(Q(t));
  }
  if (Owner->OnSelectionChange) Owner->OnSelectionChange(Owner);
}

void TFileDialog::TRun::EnterInList() {
  // What OK chooses: the selected files, which the name box names. The row that has the focus
  // may lie outside the selection (Ctrl with an arrow moves it alone), so it chooses nothing. A
  // folder selected alone opens.
  std::vector<QModelIndex> folders;
  bool files = false;
  for (const QModelIndex& i : Selection->selectedIndexes()) {
    if (i.column() != 0) continue;
    if (Model->isDir(i)) folders.push_back(i);
    else files = true;
  }
  if (!files && folders.size() == 1) {
    Owner->SetFolder(S(Model->filePath(folders.front())));
    return;
  }
  Owner->ClickOk();
}

void TFileDialog::TRun::Tab(bool Forward) {
  std::vector<QWidget*> stops;
  for (const auto& [w, id] : StandardControls())
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) stops.push_back(w);
  const size_t standard = stops.size();
  std::vector<TWinControl*> callers;
  Form->GetTabOrderList(callers);
  std::vector<TWinControl*> callerStops;
  for (TWinControl* c : callers)
    if (c->CanFocus() && c->TabStop()) {
      stops.push_back(zvwin::QWidgetOf(c));
      callerStops.push_back(c);
    }
  if (stops.empty()) return;
  const size_t n = stops.size();
  QWidget* focus = QApplication::focusWidget();
  size_t at = n;
  for (size_t i = 0; i < n && at == n; ++i)
    if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus))) at = i;
  const size_t next = at == n ? (Forward ? 0 : n - 1) : Forward ? (at + 1) % n : (at + n - 1) % n;
  if (next >= standard) callerStops[next - standard]->SetFocus();
  else stops[next]->setFocus(Forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

namespace {

void TFileDialogForm::WndProc(TMessage& Message) {
  if (Message.Msg == CM_DIALOGKEY) {
    const TShiftState shift = KeyDataToShiftState(Message.LParam);
    if (Message.WParam == VK_TAB && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
      FRun.Tab(!shift.Contains(ssShift));
      Message.Result = 1;
      return;
    }
  }
  TForm::WndProc(Message);
  // Enter that none of the caller's controls kept chooses as OK does, as anywhere in the dialog.
  if (Message.Msg == CM_DIALOGKEY && Message.Result == 0 && Message.WParam == VK_RETURN &&
      FRun.FocusInCallersControl()) {
    FRun.Owner->ClickOk();
    Message.Result = 1;
  }
}

bool TStandardControlKeys::eventFilter(QObject* Watched, QEvent* E) {
  if (E->type() == QEvent::FocusIn) {
    zvwin::Guarded([&] { FRun.Form->StandardControlFocused(); });
    return false;
  }
  if (E->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(E);
  const Qt::KeyboardModifiers mods = k->modifiers();
  if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    const bool forward = k->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
    zvwin::Guarded([&] { FRun.Tab(forward); });
    return true;
  }
  if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (Watched == FRun.List || Watched == FRun.Tree)) {
    zvwin::Guarded([&] { FRun.EnterInList(); });
    return true;
  }
  return false;
}

}  // namespace

void TFileDialog::TRun::Activated(const QModelIndex& Index) {
  // The details view activates the cell hit (size, type, date): every cell of a row stands for
  // the row's file, which the name cell names.
  const QModelIndex file = Index.siblingAtColumn(0);
  if (Model->isDir(file)) {
    Owner->SetFolder(S(Model->filePath(file)));
    return;
  }
  Name->setText(Model->fileName(file));
  Owner->ClickOk();
}

// ---------------------------------------------------------------------------------------------

TFileDialog::TFileDialog(TComponent* AOwner) : TComponent(AOwner) {}

TFileDialog::~TFileDialog() = default;

Integer TFileDialog::FilterIndex() const { return FRun ? FRun->LiveIndex : FFilterIndex; }

TCustomForm* TFileDialog::Form() const { return FRun ? FRun->Form.get() : nullptr; }

TRect TFileDialog::StandardRect() const { return FRun ? FRun->Std : TRect{}; }

std::string TFileDialog::Folder() const { return FRun ? FRun->Folder : std::string(); }

std::string TFileDialog::NameText() const { return FRun ? S(FRun->Name->text()) : std::string(); }

std::string TFileDialog::CurrentPath() const {
  if (!FRun) return FFileName;
  const std::string typed = Trimmed(NameText());
  return typed.empty() ? FRun->Folder : JoinFolderAndName(FRun->Folder, typed);
}

void TFileDialog::SetNameText(const std::string& Text) {
  if (FRun) FRun->Name->setText(Q(Text));
}

TFileListView TFileDialog::FileListView() const { return FRun ? FRun->View : flvList; }

void TFileDialog::SetFileListView(TFileListView Value) {
  if (!FRun) return;
  TRun& r = *FRun;
  r.View = Value;
  static const int kIcon[] = {16, 16, 32, 48, 96, 48, 16};
  const int icon = r.Px(kIcon[Value]);
  r.List->setIconSize(QSize(icon, icon));
  if (Value == flvList) {
    r.List->setViewMode(QListView::ListMode);
    r.List->setFlow(QListView::TopToBottom);
    r.List->setWrapping(true);
    r.List->setGridSize(QSize());
  } else if (Value == flvTiles) {
    r.List->setViewMode(QListView::ListMode);
    r.List->setFlow(QListView::LeftToRight);
    r.List->setWrapping(true);
    r.List->setGridSize(QSize(r.Px(220), icon + r.Px(8)));
  } else if (Value != flvDetails) {
    r.List->setViewMode(QListView::IconMode);
    r.List->setGridSize(QSize(icon + r.Px(64), icon + r.Px(40)));
  }
  r.List->setVisible(Value != flvDetails);
  r.Tree->setVisible(Value == flvDetails);
}

void TFileDialog::SetFolder(const std::string& Folder) {
  if (!FRun) return;
  TRun& r = *FRun;
  std::string dir = WithoutTrailingSlash(Folder);
  if (!IsDir(dir)) return;
  r.Quiet = true;
  r.Selection->clearSelection();
  r.Folder = dir;
  r.LoadedFolder.clear();
  QModelIndex root = r.Model->setRootPath(Q(dir));
  r.List->setRootIndex(root);
  r.Tree->setRootIndex(root);
  r.Quiet = false;
  r.FillFolderBox();
  if (OnFolderChange && !r.Starting) OnFolderChange(this);
}

void TFileDialog::SelectFiles(const std::vector<std::string>& Names) {
  if (!FRun) return;
  TRun& r = *FRun;
  QItemSelection sel;
  for (const auto& n : Names) {
    QModelIndex i = r.Model->index(Q(JoinFolderAndName(r.Folder, n)));
    if (i.isValid()) sel.select(i, i);
    if (!(FOptions & ofAllowMultiSelect)) break;
  }
  r.Selection->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFileDialog::SelectType(Integer Index) {
  if (FRun && Index >= 1 && Index <= FRun->Types->count()) FRun->Types->setCurrentIndex(Index - 1);
}

void TFileDialog::SetReadOnlyBox(bool Checked) {
  if (FRun) FRun->ReadOnly->setChecked(Checked);
}

void TFileDialog::ClickOk() {
  if (FRun && Confirm()) FRun->Form->SetModalResult(mrOk);
}

void TFileDialog::ClickCancel() {
  if (FRun) FRun->Form->SetModalResult(mrCancel);
}

void TFileDialog::ClickHelp() {
  if (FRun && OnHelp) OnHelp(this);
}

std::vector<std::string> TFileDialog::ListedNames() {
  std::vector<std::string> out;
  if (!FRun) return out;
  TRun& r = *FRun;
  // The model reads folders on a thread of its own.
  QElapsedTimer t;
  t.start();
  while (r.LoadedFolder != r.Folder && t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  // Filtering and sorting follow on the model's own timers: wait until the list is still.
  QModelIndex root = r.Model->index(Q(r.Folder));
  for (int still = 0, last = -1; still < 5 && t.elapsed() < 5000;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
    const int rows = r.Model->rowCount(root);
    still = rows == last ? still + 1 : 0;
    last = rows;
  }
  for (int i = 0; i < r.Model->rowCount(root); ++i) {
    QModelIndex c = r.Model->index(i, 0, root);
    // Files the type list's patterns exclude stay in the model, disabled and hidden.
    if (!(r.Model->flags(c) & Qt::ItemIsEnabled)) continue;
    out.push_back(S(r.Model->fileName(c)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> TFileDialog::TypeTexts() const {
  std::vector<std::string> out;
  if (FRun)
    for (int i = 0; i < FRun->Types->count(); ++i) out.push_back(S(FRun->Types->itemData(i).toString()));
  return out;
}

std::vector<std::string> TFileDialog::ButtonTexts() const {
  if (!FRun) return {};
  return {FRun->Form->Caption(), S(FRun->Ok->text()), S(FRun->Cancel->text()), S(FRun->Help->text())};
}

namespace {
TRect ClientBounds(const TFileDialog::TRun& R, const QWidget* W) {
  const TRect& nc = R.Form->WindowImpl()->NC;
  const QRect g = W->geometry();
  return TRect{g.left() - nc.Left, g.top() - nc.Top, g.left() - nc.Left + g.width(), g.top() - nc.Top + g.height()};
}
}  // namespace

TRect TFileDialog::FileBounds(const std::string& Name, Integer Column) const {
  if (!FRun) return TRect{};
  const TRun& r = *FRun;
  if (Column < 0 || (Column > 0 && r.View != flvDetails)) return TRect{};
  const QModelIndex i = r.Model->index(Q(JoinFolderAndName(r.Folder, Name)), int(Column));
  if (!i.isValid()) return TRect{};
  QAbstractItemView* v = r.ActiveView();
  const QRect shown = v->visualRect(i).intersected(v->viewport()->rect());
  if (shown.isEmpty()) return TRect{};
  const TRect& nc = r.Form->WindowImpl()->NC;
  const QPoint at = v->viewport()->mapTo(r.Host, shown.topLeft());
  const Integer left = at.x() - nc.Left, top = at.y() - nc.Top;
  return TRect{left, top, left + shown.width(), top + shown.height()};
}

TFileDialogControl TFileDialog::FocusedControl() const {
  QWidget* focus = FRun ? QApplication::focusWidget() : nullptr;
  if (!focus) return fdcNone;
  for (const auto& [w, id] : FRun->StandardControls())
    if (w == focus || w->isAncestorOf(focus)) return id;
  return fdcNone;
}

TRect TFileDialog::NameBoxBounds() const { return FRun ? ClientBounds(*FRun, FRun->Name) : TRect{}; }
TRect TFileDialog::OkButtonBounds() const { return FRun ? ClientBounds(*FRun, FRun->Ok) : TRect{}; }
TRect TFileDialog::CancelButtonBounds() const { return FRun ? ClientBounds(*FRun, FRun->Cancel) : TRect{}; }
TRect TFileDialog::FolderBoxBounds() const { return FRun ? ClientBounds(*FRun, FRun->FolderBox) : TRect{}; }
TRect TFileDialog::TypeListBounds() const { return FRun ? ClientBounds(*FRun, FRun->Types) : TRect{}; }

bool TFileDialog::PopupOpen() const {
  if (!FRun) return false;
  for (const QWidget* w = QApplication::activePopupWidget(); w; w = w->parentWidget())
    if (w == FRun->Host) return true;
  return false;
}

bool TFileDialog::HelpButtonVisible() const { return FRun && !FRun->Help->isHidden(); }
bool TFileDialog::ReadOnlyBoxVisible() const { return FRun && !FRun->ReadOnly->isHidden(); }
bool TFileDialog::PlacesBarVisible() const { return FRun && !FRun->Places->isHidden(); }

void TFileDialog::AnswerPrompt(bool Yes) {
  FPromptAnswer = Yes ? 1 : 0;
  if (FPromptBox) static_cast<QMessageBox*>(FPromptBox)->done(Yes ? QMessageBox::Yes : QMessageBox::No);
}

bool TFileDialog::PromptActive() const { return FPromptBox && static_cast<QMessageBox*>(FPromptBox)->isActiveWindow(); }

bool TFileDialog::Prompt(const std::string& Text, bool Question) {
  FPromptText = Text;
  FPromptAnswer = -1;
  if (OnPrompt) OnPrompt(this, Text);
  if (FPromptAnswer < 0) {
    QMessageBox box(Question ? QMessageBox::Question : QMessageBox::Warning, FRun->Host->windowTitle(), Q(Text),
                    Question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, FRun->Host);
    zvwin::FitDialogTexts(&box);
    FPromptBox = &box;
    QMessageBox* pbox = &box;
    FPromptHandle = zvwin::RegisterForeignWindow(&box, [pbox](TMessage& m) {
      if (m.Msg == WM_CLOSE) pbox->done(QMessageBox::No);
    });
    struct TShown {
      TFileDialog* D;
      ~TShown() {
        zvwin::UnregisterForeignWindow(D->FPromptHandle);
        D->FPromptHandle = 0;
        D->FPromptBox = nullptr;
      }
    } shown{this};
    int r = box.exec();
    if (FPromptAnswer < 0) FPromptAnswer = r == QMessageBox::Yes ? 1 : 0;
    // Closing the box hands the activation to no one (the window system picks, or nothing has
    // it): the dialog takes it back, with the name box focused as at the start, so that typing
    // goes on there and Escape still cancels.
    FRun->Host->activateWindow();
    FRun->Name->setFocus(Qt::OtherFocusReason);
    FRun->Name->selectAll();
  }
  bool yes = FPromptAnswer == 1;
  FPromptText.clear();
  FPromptAnswer = -1;
  return Question && yes;
}

// The checks of a confirmed name; true when the dialog may close.
bool TFileDialog::Confirm() {
  TRun& r = *FRun;
  const std::string text = Trimmed(S(r.Name->text()));
  if (text.empty()) return false;
  std::vector<std::string> names = (FOptions & ofAllowMultiSelect) ? SplitFileNameList(text) : std::vector{text};
  if (names.empty()) return false;
  if (names.size() == 1) {
    const std::string full = JoinFolderAndName(r.Folder, names[0]);
    if (IsDir(full)) {
      SetFolder(full);
      SetNameText("");
      return false;
    }
    if (HasWildcard(NameOf(names[0]))) {
      // A pattern narrows the list; it never becomes a file name.
      r.Model->setNameFilters(NameFilters(NameOf(names[0])));
      return false;
    }
  }
  std::string defExt = FDefaultExt;
  if (!defExt.empty() && defExt[0] == '.') defExt.erase(0, 1);
  if (HasWildcard(defExt)) defExt.clear();
  std::vector<std::string> files;
  for (const auto& n : names) {
    if (HasWildcard(NameOf(n))) return false;
    std::string full = JoinFolderAndName(r.Folder, n);
    // An open dialog keeps an existing file that has no extension as it is.
    if (!defExt.empty() && ExtensionOf(full).empty() && !(FKind == fdkOpen && IsFile(full))) full += "." + defExt;
    files.push_back(full);
  }
  for (const auto& f : files) {
    const bool exists = IsFile(f);
    if ((FOptions & (ofPathMustExist | ofFileMustExist)) && !IsDir(FolderOf(f))) {
      Prompt(f + "\nPath does not exist.\nCheck the path and try again.", false);
      return false;
    }
    if (FKind == fdkOpen && (FOptions & ofFileMustExist) && !exists) {
      Prompt(f + "\nFile not found.\nCheck the file name and try again.", false);
      return false;
    }
    if (FKind == fdkSave && (FOptions & ofOverwritePrompt) && exists &&
        !Prompt(S(QtText("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                      .arg(DesktopRightToLeft() ? zvwin::IsolatedLeftToRight(Q(NameOf(f))) : Q(NameOf(f)))),
                true))
      return false;
    if ((FOptions & ofCreatePrompt) && !exists &&
        !Prompt(NameOf(f) + " does not exist.\nDo you want to create it?", true))
      return false;
  }
  const std::string oldName = FFileName;
  FFiles = files;
  FFileName = files.front();
  bool accept = true;
  if (OnFileOk) OnFileOk(this, accept);
  if (!accept) {
    FFiles.clear();
    FFileName = oldName;
    return false;
  }
  if (r.ReadOnly->isChecked()) FOptions |= ofReadOnly;
  else FOptions &= ~ofReadOnly;
  if (!defExt.empty() && Lower(ExtensionOf(FFileName)) != Lower(defExt)) FOptions |= ofExtensionDifferent;
  else FOptions &= ~ofExtensionDifferent;
  return true;
}

bool TFileDialog::Execute(HWND ParentWnd) {
  if (FRun) return false;
  zvwin::EnsureGuiApplication();
  FFiles.clear();
  FRun = std::make_unique<TRun>();
  TRun& r = *FRun;
  r.Owner = this;
  r.Form = std::make_unique<TFileDialogForm>(r);
  TFileDialogForm* form = r.Form.get();
  form->SetBorderStyle(bsDialog);
  form->SetBorderIcons(biSystemMenu);
  form->SetCaption(!FTitle.empty()       ? FTitle
                   : FKind == fdkSave ? S(QtText("QFileDialog", "Save As"))
                                      : S(QtText("QFileDialog", "Open")));
  // Right to left the whole window is mirrored: the room for the caller's controls lies left of
  // the standard controls (StandardRect tells the caller where they are).
  const Integer extraRight = std::max<Integer>(0, FExtraRight);
  const Integer stdLeft = DesktopRightToLeft() ? extraRight : 0;
  r.Std = TRect{stdLeft, 0, stdLeft + r.Px(kStdWidth), r.Px(kStdHeight)};
  form->SetClientSize(r.Px(kStdWidth) + extraRight, r.Std.Bottom + std::max<Integer>(0, FExtraBottom));
  form->HandleNeeded();
  r.Build();

  // The first folder: the folder part of the name, else InitialDir, else the process's own.
  std::string folder, name = FFileName;
  const std::string namedFolder = FolderOf(FFileName);
  if (!namedFolder.empty() && IsDir(namedFolder)) {
    folder = namedFolder;
    name = NameOf(FFileName);
  } else if (IsDir(FInitialDir)) {
    folder = FInitialDir;
  } else {
    folder = CurrentDirectory();
  }
  r.Name->setText(Q(name));
  r.Folder = WithoutTrailingSlash(folder);

  // Centred on the monitor of the owner window, once the window has its final size.
  TCustomForm* owner = dynamic_cast<TCustomForm*>(zvwin::FindControl(ParentWnd));
  if (!owner) owner = Screen ? Screen->ActiveForm() : nullptr;
  TRect area = Screen ? Screen->WorkAreaRect() : TRect{0, 0, 1024, 768};
  if (Screen && owner && owner != form && owner->HandleAllocated())
    area = Screen->MonitorFromWindow(owner->Handle()).WorkareaRect;
  form->OnShow = [this, &r, form, area](TObject*) {
    form->SetBounds(area.Left + (area.Width() - form->Width()) / 2, area.Top + (area.Height() - form->Height()) / 2,
                    form->Width(), form->Height());
    r.Starting = true;
    SetFolder(r.Folder);
    r.Starting = false;
    // As in the platform's own dialog, the name box has the focus with its text selected: a
    // typed name replaces it and Enter confirms it.
    r.Name->setFocus(Qt::OtherFocusReason);
    r.Name->selectAll();
    if (OnInitDone) OnInitDone(this);
    if (OnFolderChange && r.Form->ModalResult() == mrNone) OnFolderChange(this);
  };
  // However the dialog ends, by an exception too, it closes: the caller hears of it and gets its
  // controls back (a form frees the controls it still holds).
  const TModalResult result = ZVFinally(
      [&] {
        const TModalResult shown = form->ShowModal();
        if (shown == mrOk) FFilterIndex = r.LiveIndex;
        else FFiles.clear();
        return shown;
      },
      [&] {
        if (OnClose) OnClose(this);
        while (form->ControlCount() > 0) form->Controls(form->ControlCount() - 1)->SetParent(nullptr);
        FRun.reset();
      });
  return result == mrOk;
}
