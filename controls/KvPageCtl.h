// The page control: a tab control whose tabs stand for pages. Each tab sheet is a child window
// filling the display area; exactly one, the active page, is shown. Docking forms as pages is not
// part of this platform (it has no docking), so the page control hosts only its own sheets.
#pragma once
#include <vector>
#include "KvTabs.h"

class TKvPageControl;

class TKvTabSheet : public TCustomControl {
 public:
  explicit TKvTabSheet(TComponent* AOwner);
  ~TKvTabSheet() override;

  TKvPageControl* PageControl() const { return FPageControl; }
  virtual void SetPageControl(TKvPageControl* Value);
  // The page's colour: its background, its tab's colour with coloured tabs, and the card's
  // under the active page. A page joined to a control without coloured tabs that takes a colour
  // other than the control's turns coloured tabs on.
  TColor Color() const { return GetColor(); }
  void SetColor(TColor Value) { SetPageColor(Value); }
  Integer ImageIndex() const { return FImageIndex; }
  virtual void SetImageIndex(Integer Value);
  Integer DisabledIndex() const { return FDisabledIndex; }
  virtual void SetDisabledIndex(Integer Value);
  // The position among the pages (-1 without a page control); out of range raises.
  Integer PageIndex() const { return GetPageIndex(); }
  void SetPageIndex(Integer Value) { SetPageIndexValue(Value); }
  bool TabEnabled() const { return FTabEnabled; }
  virtual void SetTabEnabled(bool Value);
  bool TabVisible() const { return FTabVisible; }
  virtual void SetTabVisible(bool Value);
  // The index of the page's tab among the tabs (-1 when it has none).
  Integer TabIndex() const { return GetTabIndex(); }
  // The page control shows and hides pages itself: setting Visible raises.
  bool Visible() const { return GetVisible(); }
  void SetVisible(bool Value) { SetVisibleValue(Value); }
  // Gives up the window (it is made again when next needed).
  void ReleaseWindow() { DestroyHandle(); }

  void WndProc(TMessage& Message) override;
  TKvPaintBackgroundEvent OnPaintBackground;

 protected:
  virtual TColor GetColor() const { return TControl::Color(); }
  virtual void SetPageColor(TColor Value);
  virtual Integer GetPageIndex() const;
  virtual void SetPageIndexValue(Integer Value);
  virtual Integer GetTabIndex() const;
  virtual bool GetVisible() const { return TControl::Visible(); }
  virtual void SetVisibleValue(bool Value);
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;

 private:
  friend class TKvPageControl;
  void Changed();
  TKvPageControl* FPageControl = nullptr;
  Integer FImageIndex = -1, FDisabledIndex = -1;
  bool FTabEnabled = true, FTabVisible = true;
};

class TKvPageControl : public TKvCustomTabControl {
 public:
  explicit TKvPageControl(TComponent* AOwner);
  ~TKvPageControl() override;

  Integer PageCount() const { return GetPageCount(); }
  TKvTabSheet* Pages(Integer Index) const { return GetPage(Index); }
  TKvTabSheet* ActivePage() const { return FActivePage; }
  virtual void SetActivePage(TKvTabSheet* Page);
  Integer ActivePageIndex() const { return GetActivePageIndex(); }
  void SetActivePageIndex(Integer Value) { SetActivePageIndexValue(Value); }
  TKvTabSheet* ActivePageDefault() const { return FActivePageDefault; }
  void SetActivePageDefault(TKvTabSheet* Value);
  bool SaveResources() const { return FSaveResources; }
  virtual void SetSaveResources(bool Value);
  bool DblClickUndocks() const { return FDblClickUndocks; }
  void SetDblClickUndocks(bool Value) { FDblClickUndocks = Value; }

  TKvTabSheet* PageForTabIndex(Integer Index) const;
  TKvTabSheet* FindNextPage(TKvTabSheet* Current, bool Forward, bool TabVisibleOnly) const;
  void SelectNextPage(bool Forward);
  // Makes a page the active one when the control is one of its pages (the platform's part, the
  // parents' visibility, is already true for a child of a shown control).
  void ShowControl(TControl* Control);

  void TabsChanged() override;
  void CloseActiveTab() override;
  void MoveActiveTab(Integer NewIndex) override;
  void HideAllTabs() override;
  void ShowAllTabs() override;
  void SetUseColoredTabs(bool Value) override;
  void WndProc(TMessage& Message) override;

 protected:
  virtual TKvTabSheet* GetPage(Integer Index) const;
  virtual Integer GetPageCount() const { return Integer(FPages.size()); }
  virtual Integer GetActivePageIndex() const;
  virtual void SetActivePageIndexValue(Integer Value);
  void DoChanging(Integer NewIndex, bool& AllowChange) override;
  void DoChange() override;
  void DoPageChange() override;
  void DoPaintCardBackground(TCanvas* ACanvas, Integer ARow, const TRect& ARect, bool& Handled) override;
  void CreateParams(TCreateParams& Params) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void ShowPage(TKvTabSheet* Page);

 private:
  friend class TKvTabSheet;
  void InsertPage(TKvTabSheet* Page);
  void RemovePage(TKvTabSheet* Page);
  void MovePage(TKvTabSheet* Page, Integer NewIndex);
  std::vector<TKvTabSheet*> FPages;
  TKvTabSheet* FActivePage = nullptr;
  TKvTabSheet* FActivePageDefault = nullptr;
  bool FSaveResources = false, FDblClickUndocks = true, FLoadingPages = false;
};
