// Whole texts in dialogs: the room a control's text needs, and what makes a toolkit dialog's
// texts whole in every language.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

#include "Controls.h"
#include "Dialogs.h"
#include "WinPrivate.h"

namespace {

std::string Utf8Of(const QString& q) {
  const QByteArray b = q.toUtf8();
  return std::string(b.constData(), size_t(b.size()));
}

// The mnemonic mark is not drawn, so it is left out of the measure: "&Open" takes the width of
// "Open".
int TextWidth(const QWidget* W, const QString& Text) {
  return QFontMetrics(W->font()).horizontalAdvance(zvwin::WithoutMnemonic(Text));
}

}  // namespace

// Each branch measures the bare text in the widget's own font and lets the widget's style add its
// frame, box or arrow. The result 0 means no width is asked for: a wrapped label, a tool button
// without visible text, or a kind of control not handled here. FitDialogTexts takes the larger of
// this and the present minimum, so 0 changes nothing there.
int zvwin::TextRoom(QWidget* W) {
  const QFontMetrics fm(W->font());
  QStyle* style = W->style();
  if (auto* b = qobject_cast<QPushButton*>(W)) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    // A style may reserve a margin around buttons that can become the default; without this flag
    // that margin would be missing from the width.
    if (b->isDefault() || b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    int w = TextWidth(b, b->text());
    // The 4 is the gap between icon and text: a 16 pixel icon beside 60 pixels of text gives a
    // content width of 80 before the style adds its frame.
    if (!b->icon().isNull()) w += b->iconSize().width() + 4;
    return style->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(w, fm.height()), b).width();
  }
  if (qobject_cast<QCheckBox*>(W) || qobject_cast<QRadioButton*>(W)) {
    auto* b = static_cast<QAbstractButton*>(W);
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool check = qobject_cast<QCheckBox*>(W) != nullptr;
    return style
        ->sizeFromContents(check ? QStyle::CT_CheckBox : QStyle::CT_RadioButton, &opt,
                           QSize(TextWidth(b, b->text()), fm.height()), b)
        .width();
  }
  if (auto* t = qobject_cast<QToolButton*>(W)) {
    if (t->text().isEmpty() || t->toolButtonStyle() == Qt::ToolButtonIconOnly) return 0;
    QStyleOptionToolButton opt;
    opt.initFrom(t);
    opt.text = t->text();
    return style->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(TextWidth(t, t->text()), fm.height()), t).width();
  }
  if (auto* l = qobject_cast<QLabel*>(W)) {
    // A wrapping label can trade width for height, so no single width is right for it.
    if (l->wordWrap()) return 0;
    int widest = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n'))) widest = std::max(widest, TextWidth(l, line));
    // Frame and margin count on both sides, the indent once. A negative indent counts as 0: a
    // widest line of 90 with frame 1, margin 2 and indent -1 needs 96.
    return widest + 2 * l->frameWidth() + 2 * l->margin() + std::max(0, l->indent());
  }
  if (auto* c = qobject_cast<QComboBox*>(W)) {
    int widest = 0;
    // All entries are measured, not just the current one, so that choosing a longer one later
    // still fits. An empty box leaves 0 and gets just what the style adds.
    for (int i = 0; i < c->count(); ++i) widest = std::max(widest, TextWidth(c, c->itemText(i)));
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    return style->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, fm.height()), c).width();
  }
  return 0;
}

namespace {

// Toolkit dialogs registered as foreign windows are looked up first, then the program's own
// controls. The result can be null.
QWidget* WindowOf(HWND Window) {
  if (QWidget* w = zvwin::ForeignWidget(Window)) return w;
  return zvwin::QWidgetOf(zvwin::FindControl(Window));
}

}  // namespace

QString zvwin::WithoutMnemonic(const QString& Text) {
  QString t = Text;
  // Removes each "&" that no other "&" follows. Of a doubled mark the first stays and the second
  // goes, so "Cut && &Paste" becomes "Cut & Paste".
  t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return t;
}

QString zvwin::IsolatedLeftToRight(const QString& Text) {
  return QChar(0x2066) + Text + QChar(0x2069);  // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
}

// Minimum widths are only ever raised here, so a control that already asks for more keeps its
// width.
void zvwin::FitDialogTexts(QWidget* Dialog) {
  const bool rtl = Dialog->layoutDirection() == Qt::RightToLeft;
  for (QAbstractButton* b : Dialog->findChildren<QAbstractButton*>()) {
    if (rtl) {
      if (auto* p = qobject_cast<QPushButton*>(b)) p->setIcon(QIcon());
      const QString t = b->text();
      // A left-to-right text in a right-to-left dialog keeps its mark; only right-to-left texts
      // lose it.
      if (t.isRightToLeft() && WithoutMnemonic(t) != t) {
        // The key has to be read while the mark is still in the text.
        const QKeySequence key = QKeySequence::mnemonic(t);
        b->setText(WithoutMnemonic(t));
        // QAbstractButton::setText replaces the shortcut with the new text's mnemonic, here none,
        // so the key is set again after it.
        if (!key.isEmpty()) b->setShortcut(key);
      }
    }
    // Measured last, because the icon and the text may just have changed.
    b->setMinimumWidth(std::max(b->minimumWidth(), zvwin::TextRoom(b)));
  }
  for (QLabel* l : Dialog->findChildren<QLabel*>()) {
    const QString t = l->text();
    // In rich text "&" begins an entity such as "&amp;", so those labels are left alone.
    if (rtl && t.isRightToLeft() && WithoutMnemonic(t) != t && l->textFormat() != Qt::RichText) {
      const QKeySequence key = QKeySequence::mnemonic(t);
      QWidget* buddy = l->buddy();
      l->setText(WithoutMnemonic(t));
      if (buddy && !key.isEmpty()) {
        // Without its mark the label no longer moves the focus to its buddy, so a shortcut owned
        // by the label does it. With the buddy as context, the connection ends when the buddy is
        // destroyed.
        auto* s = new QShortcut(key, l);
        QObject::connect(s, &QShortcut::activated, buddy, [buddy] { buddy->setFocus(Qt::ShortcutFocusReason); });
      }
    }
    // A message box's own texts wrap as the box decides when it is shown.
    if (!l->wordWrap() && !Qt::mightBeRichText(l->text()) && !l->objectName().startsWith(QLatin1String("qt_msgbox_")))
      l->setMinimumWidth(std::max(l->minimumWidth(), zvwin::TextRoom(l)));
  }
}

std::vector<TShownText> ShownTexts(HWND Window) {
  std::vector<TShownText> out;
  QWidget* top = WindowOf(Window);
  if (!top) return out;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    // Asks whether the widget or a parent below top is hidden, whatever the state of top itself.
    if (!w->isVisibleTo(top)) continue;
    TShownText t;
    t.Width = w->width();
    t.RightToLeft = w->layoutDirection() == Qt::RightToLeft;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
      t.Kind = "label";
      t.Text = Utf8Of(l->text());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) continue;
      t.Kind = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ? "check" : "button";
      t.Text = Utf8Of(b->text());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      t.Kind = "combo";
      t.Text = Utf8Of(c->currentText());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // A combo box's own edit field is reported with the combo box.
      if (qobject_cast<QComboBox*>(e->parentWidget())) continue;
      t.Kind = "edit";
      t.Text = Utf8Of(e->text());
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < list->count(); ++i) {
        TShownText item;
        item.Kind = "item";
        item.Text = Utf8Of(list->item(i)->text());
        // The viewport leaves out the list's frame and scroll bars, so this is the width an entry
        // really has.
        item.Width = list->viewport()->width();
        item.Needed = TextWidth(list, list->item(i)->text());
        item.RightToLeft = t.RightToLeft;
        out.push_back(item);
      }
      continue;
    } else {
      continue;
    }
    t.Needed = zvwin::TextRoom(w);
    out.push_back(t);
  }
  return out;
}
