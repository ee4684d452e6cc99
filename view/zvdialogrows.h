// The pages of a dialog written as rows: what each control is, where it sits, its numbers and
// text, the handler of its change and the form's field that keeps it. One builder reads the rows
// in order (the order is the controls' creation order, so their tab order): a Sheet row opens a
// new page and a Page row one the form already made, a Group row a group box on it; the other
// rows go into the last group when InGroup is set, else into the page.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "ComCtrls.h"
#include "FormControls.h"
#include "StdCtrls.h"
#include "zvcolorbutton.h"

enum class TDialogRowKind : uint8_t {
  Sheet,   // Text: the tab's caption (none when null); Hidden: no tab
  Page,    // the page in Field, made before
  Group,   // a group box: X, Y, W, H
  Label,   // Text: a fixed caption; Word (not 0): a word of the table, given to OnCaption
  Edit,    // X, Y, W
  UpDown,  // joined to the edit of the row before: Min, Max
  Combo,   // X, Y, W; Text: the items, separated by "|"; Style, ItemHeight
  Check,   // X, Y, W
  Track,   // X, Y, W; Max, Freq (the range starts at 0)
  Color,   // a colour button at X, Y
  Button,  // X, Y, W
  Memo,    // X, Y, W, H
  Link,    // a link label at X, Y
  Custom   // handed to OnCustom with its parent
};

template <class F>
struct TDialogRow {
  using THandler = void (F::*)(TObject*);
  using TField = std::variant<std::monostate, TTabSheet* F::*, TGroupBox* F::*, TLabel* F::*, TEdit* F::*,
                              TUpDown* F::*, TComboBox* F::*, TCheckBox* F::*, TTrackBar* F::*,
                              TZVColorButton* F::*, TBitBtn* F::*, TMemo* F::*, TLinkLabel* F::*>;
  TDialogRowKind Kind;
  bool InGroup = false;
  Integer X = 0, Y = 0, W = 0, H = 0;
  TField Field = {};
  THandler Handler = nullptr;  // null: the builder's default handler
  const char* Text = nullptr;
  Word WordId = 0;
  Byte Form = 1;  // how OnCaption shows the word
  Integer Min = 0, Max = 0, Freq = 0;
  TComboBoxStyle Style = csDropDownList;
  Integer ItemHeight = 0;
  TAnchors Anchors = AnchorsDefault;
  bool Hidden = false;
};

template <class F>
struct TDialogRowBuilder {
  F& Form;
  TPageControl* Pages;
  typename TDialogRow<F>::THandler DefaultHandler = nullptr;
  std::function<void(TLabel* Label, Word WordId, Byte Form)> OnCaption = nullptr;
  std::function<void(const TDialogRow<F>& Row, TWinControl* Parent)> OnCustom = nullptr;

  void Build(const TDialogRow<F>* Rows, size_t Count) {
    TTabSheet* page = nullptr;
    TGroupBox* group = nullptr;
    TEdit* lastEdit = nullptr;
    for (size_t i = 0; i < Count; ++i) {
      const TDialogRow<F>& r = Rows[i];
      TWinControl* parent = r.InGroup ? static_cast<TWinControl*>(group) : page;
      TControl* made = nullptr;
      switch (r.Kind) {
        case TDialogRowKind::Sheet: {
          page = new TTabSheet(&Form);
          page->SetPageControl(Pages);
          if (r.Text) page->SetCaption(r.Text);
          if (r.Hidden) page->SetTabVisible(false);
          group = nullptr;
          made = page;
          break;
        }
        case TDialogRowKind::Page:
          page = Form.*std::get<TTabSheet * F::*>(r.Field);
          group = nullptr;
          continue;
        case TDialogRowKind::Group:
          group = new TGroupBox(&Form);
          group->SetParent(page);
          group->SetBounds(r.X, r.Y, r.W, r.H);
          made = group;
          break;
        case TDialogRowKind::Label: {
          auto* l = new TLabel(&Form);
          l->SetParent(parent);
          l->SetLeft(r.X);
          l->SetTop(r.Y);
          l->SetCaption(r.Text ? r.Text : "");
          if (r.WordId && OnCaption) OnCaption(l, r.WordId, r.Form);
          made = l;
          break;
        }
        case TDialogRowKind::Edit: {
          auto* e = new TEdit(&Form);
          e->SetParent(parent);
          e->SetBounds(r.X, r.Y, r.W, 21);
          e->OnChange = Handler(r);
          lastEdit = e;
          made = e;
          break;
        }
        case TDialogRowKind::UpDown: {
          auto* u = new TUpDown(&Form);
          u->SetThousands(false);
          u->SetMin(r.Min);
          u->SetMax(r.Max);
          u->SetAssociate(lastEdit);
          made = u;
          break;
        }
        case TDialogRowKind::Combo: {
          auto* c = new TComboBox(&Form);
          c->SetParent(parent);
          c->SetStyle(csDropDownList);
          c->SetBounds(r.X, r.Y, r.W, 21);
          for (const std::string& item : Items(r.Text)) c->Items()->Add(item);
          c->OnChange = Handler(r);
          if (r.Style != csDropDownList) c->SetStyle(r.Style);
          if (r.ItemHeight) c->SetItemHeight(r.ItemHeight);
          made = c;
          break;
        }
        case TDialogRowKind::Check: {
          auto* c = new TCheckBox(&Form);
          c->SetParent(parent);
          c->SetBounds(r.X, r.Y, r.W, 17);
          c->OnClick = Handler(r);
          made = c;
          break;
        }
        case TDialogRowKind::Track: {
          auto* t = new TTrackBar(&Form);
          t->SetParent(parent);
          t->SetBounds(r.X, r.Y, r.W, 30);
          t->SetRange(0, r.Max);
          t->SetFrequency(r.Freq);
          t->OnChange = Handler(r);
          made = t;
          break;
        }
        case TDialogRowKind::Color: {
          auto* b = new TZVColorButton(&Form);
          b->SetParent(parent);
          b->SetBounds(r.X, r.Y, 50, 21);
          b->OnChange = Handler(r);
          made = b;
          break;
        }
        case TDialogRowKind::Button: {
          auto* b = new TBitBtn(&Form);
          b->SetParent(parent);
          b->SetBounds(r.X, r.Y, r.W, 25);
          if (r.Handler) b->OnClick = Handler(r);
          made = b;
          break;
        }
        case TDialogRowKind::Memo: {
          auto* m = new TMemo(&Form);
          m->SetParent(parent);
          m->SetBounds(r.X, r.Y, r.W, r.H);
          m->OnChange = Handler(r);
          made = m;
          break;
        }
        case TDialogRowKind::Link: {
          auto* l = new TLinkLabel(&Form);
          l->SetParent(parent);
          l->SetLeft(r.X);
          l->SetTop(r.Y);
          const auto h = Handler(r);
          l->OnLinkClick = [h](TObject* s, const std::string&, TSysLinkType) { h(s); };
          made = l;
          break;
        }
        case TDialogRowKind::Custom:
          if (OnCustom) OnCustom(r, parent);
          break;
      }
      if (made && r.Anchors != AnchorsDefault) made->SetAnchors(r.Anchors);
      if (made) Keep(r.Field, made);
    }
  }

 private:
  std::function<void(TObject*)> Handler(const TDialogRow<F>& R) const {
    const typename TDialogRow<F>::THandler h = R.Handler ? R.Handler : DefaultHandler;
    if (!h) return nullptr;
    F* form = &Form;
    return [form, h](TObject* s) { (form->*h)(s); };
  }

  void Keep(const typename TDialogRow<F>::TField& Field, TControl* Made) {
    F* form = &Form;
    std::visit(
        [form, Made](auto Member) {
          if constexpr (!std::is_same_v<decltype(Member), std::monostate>) {
            using TPtr = std::remove_reference_t<decltype(form->*Member)>;
            form->*Member = static_cast<TPtr>(Made);
          }
        },
        Field);
  }

  static std::vector<std::string> Items(const char* Text) {
    std::vector<std::string> out;
    if (!Text || !*Text) return out;
    for (const char* p = Text;;) {
      const char* bar = std::strchr(p, '|');
      out.emplace_back(p, bar ? size_t(bar - p) : std::strlen(p));
      if (!bar) break;
      p = bar + 1;
    }
    return out;
  }
};
