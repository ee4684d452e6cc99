// The platform's file dialog for opening and saving: our own modal window over the toolkit's
// widgets (folder, places list, file list on a file-system model, name box, type list, OK,
// Cancel, Help, read-only box) with room beside and below the standard controls for the
// caller's own panels. It reports what the user does through events and answers the current
// path and name while it runs, so that a caller can show a preview of the selected file.
//
// Names and titles are UTF-8 and paths use '/'; nothing limits their length.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Components.h"
#include "FlagSets.h"
#include "Messages.h"

class TCustomForm;

// The options of the class library's open and save dialogs. The file dialog acts on
// ofReadOnly (the read-only box's state, in and out), ofOverwritePrompt, ofHideReadOnly,
// ofNoChangeDir (the process's folder is never changed anyway), ofShowHelp, ofAllowMultiSelect,
// ofExtensionDifferent (out), ofPathMustExist, ofFileMustExist, ofCreatePrompt and
// ofForceShowHidden; the others are accepted and have no effect here.
struct TOpenOptionsTag;
using TOpenOptions = TFlagSet<TOpenOptionsTag, uint32_t>;
constexpr TOpenOptions ofReadOnly{1u << 0}, ofOverwritePrompt{1u << 1}, ofHideReadOnly{1u << 2},
    ofNoChangeDir{1u << 3}, ofShowHelp{1u << 4}, ofNoValidate{1u << 5}, ofAllowMultiSelect{1u << 6},
    ofExtensionDifferent{1u << 7}, ofPathMustExist{1u << 8}, ofFileMustExist{1u << 9}, ofCreatePrompt{1u << 10},
    ofShareAware{1u << 11}, ofNoReadOnlyReturn{1u << 12}, ofNoTestFileCreate{1u << 13},
    ofNoNetworkButton{1u << 14}, ofNoLongNames{1u << 15}, ofOldStyleDialog{1u << 16},
    ofNoDereferenceLinks{1u << 17}, ofEnableIncludeNotify{1u << 18}, ofEnableSizing{1u << 19},
    ofDontAddToRecent{1u << 20}, ofForceShowHidden{1u << 21};

enum TFileDialogKind : uint8_t { fdkOpen, fdkSave };

// How the file list shows the folder.
enum TFileListView : uint8_t {
  flvList, flvSmallIcons, flvMediumIcons, flvLargeIcons, flvExtraLargeIcons, flvTiles, flvDetails
};

// The dialog's own controls, as the keyboard focus reports them.
enum TFileDialogControl : uint8_t {
  fdcNone, fdcFolderBox, fdcUpButton, fdcPlaces, fdcFileList, fdcNameBox, fdcTypeList, fdcReadOnlyBox, fdcOkButton,
  fdcCancelButton, fdcHelpButton
};

using TFileOkEvent = std::function<void(TObject* Sender, bool& Accept)>;
using TFilePromptEvent = std::function<void(TObject* Sender, const std::string& Text)>;

class TFileDialog : public TComponent {
 public:
  explicit TFileDialog(TComponent* AOwner);
  ~TFileDialog() override;

  // ---- Settings read by Execute.
  TFileDialogKind Kind() const { return FKind; }
  void SetKind(TFileDialogKind Value) { FKind = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  // Pairs of a description and a pattern list ("*.jpg;*.jpeg"), all separated by '|'.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  // 1-based; while the dialog runs, the entry the type list shows.
  Integer FilterIndex() const;
  void SetFilterIndex(Integer Value) { FFilterIndex = Value; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  // The name put in the name box at the start (a folder part chooses the first folder); after
  // a confirmed run the first chosen file.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // Appended on confirm to a name without extension (with or without its dot); never when it
  // holds '*' or '?'. Can be changed while the dialog runs.
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }
  bool ShowPlacesBar() const { return FShowPlacesBar; }
  void SetShowPlacesBar(bool Value) { FShowPlacesBar = Value; }
  // Room for the caller's controls right of (left of, when the desktop reads right to left) and
  // below the standard controls (pixels).
  void SetExtraSpace(Integer Right, Integer Bottom) {
    FExtraRight = Right;
    FExtraBottom = Bottom;
  }

  // Runs the dialog modally, owned by ParentWnd (0: the active form), centred on the monitor of
  // its owner; true when the user confirmed a name that every check and OnFileOk accepted.
  bool Execute(HWND ParentWnd = 0);

  // ---- Results: every chosen file, full paths; empty after a cancelled run.
  const std::vector<std::string>& Files() const { return FFiles; }

  // ---- While the dialog runs.
  bool Running() const { return FRun != nullptr; }
  // The dialog's window, to parent the caller's controls in; nullptr while closed.
  TCustomForm* Form() const;
  // Where the standard controls are, in the window's client coordinates (empty while closed);
  // right to left they stand at the right, the extra room left of them.
  TRect StandardRect() const;
  // The folder shown.
  std::string Folder() const;
  // The folder joined with the name box's text (an absolute text alone; the folder when the
  // box is empty).
  std::string CurrentPath() const;
  // The name box's text.
  std::string NameText() const;
  // Sets the name box's text, as a program does; no event follows.
  void SetNameText(const std::string& Text);
  TFileListView FileListView() const;
  void SetFileListView(TFileListView Value);

  // ---- What a user does, for the program and its tests. Each reports like the user's action.
  void SetFolder(const std::string& Folder);
  // Selects files of the folder shown (names or full paths) in the file list.
  void SelectFiles(const std::vector<std::string>& Names);
  // Chooses the 1-based entry of the type list.
  void SelectType(Integer Index);
  void TypeName(const std::string& Text) { SetNameText(Text); }
  void SetReadOnlyBox(bool Checked);
  void ClickOk();
  void ClickCancel();
  void ClickHelp();
  // The names the file list shows now (waits until the folder has been read).
  std::vector<std::string> ListedNames();
  // The texts of the type list.
  std::vector<std::string> TypeTexts() const;
  // The window's caption and the texts of the OK, Cancel and Help buttons.
  std::vector<std::string> ButtonTexts() const;
  // Where the file list shows a file of the folder shown (a name or full path), in the window's
  // client coordinates; empty when the list does not show it (ListedNames waits for the folder).
  // Column chooses the cell of the details view (0 the name, then size, type and date); the other
  // views show the name alone.
  TRect FileBounds(const std::string& Name, Integer Column = 0) const;
  // Where the name box and the OK and Cancel buttons are, in the window's client coordinates.
  TRect NameBoxBounds() const;
  TRect OkButtonBounds() const;
  TRect CancelButtonBounds() const;
  // Where the folder box ("Look in") and the type list are, in the window's client coordinates.
  TRect FolderBoxBounds() const;
  TRect TypeListBounds() const;
  // Whether one of the dialog's own pop-ups is open: the list of the folder box or of the type
  // list, or the name box's context menu.
  bool PopupOpen() const;
  // The dialog's own control that has the keyboard focus; fdcNone when the focus is in one of
  // the caller's controls, or elsewhere.
  TFileDialogControl FocusedControl() const;
  bool HelpButtonVisible() const;
  bool ReadOnlyBoxVisible() const;
  bool PlacesBarVisible() const;

  // ---- Questions and messages of the dialog (overwrite, create, missing file or folder).
  // OnPrompt fires before the message box shows; a handler may answer it at once.
  const std::string& PromptText() const { return FPromptText; }
  void AnswerPrompt(bool Yes);
  // Whether the question's box is shown and has the activation (keys go to it).
  bool PromptActive() const;
  // The question's box while it is shown (ShownTexts reaches it), else 0.
  HWND PromptWindow() const { return FPromptHandle; }

  TNotifyEvent OnInitDone, OnSelectionChange, OnFolderChange, OnTypeChange, OnHelp, OnClose;
  TFileOkEvent OnFileOk;
  TFilePromptEvent OnPrompt;

  struct TRun;

 private:
  friend struct TRun;
  bool Confirm();
  bool Prompt(const std::string& Text, bool Question);
  TFileDialogKind FKind = fdkOpen;
  std::string FTitle, FFilter, FInitialDir, FFileName, FDefaultExt;
  Integer FFilterIndex = 1;
  TOpenOptions FOptions = ofHideReadOnly;
  bool FShowPlacesBar = true;
  Integer FExtraRight = 0, FExtraBottom = 0;
  std::vector<std::string> FFiles;
  std::unique_ptr<TRun> FRun;
  std::string FPromptText;
  Integer FPromptAnswer = -1;
  void* FPromptBox = nullptr;
  HWND FPromptHandle = 0;
};

// Splits a name box's text into names: a text that starts with '"' holds quoted names (a blank
// outside quotes separates them), any other text is one name. Blanks around names are dropped.
std::vector<std::string> SplitFileNameList(const std::string& Text);
// Name joined to Folder with '/', unless Name is absolute.
std::string JoinFolderAndName(const std::string& Folder, const std::string& Name);
