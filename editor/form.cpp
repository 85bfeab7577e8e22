/*
 * Turns dialog templates into Qt widgets and finds them again by number. buildform sets font, id
 * and window flags, makes each control and places it in pixels worked out by dialogunits. A
 * template with layout rules also gets a FormLayout, which watches the form's resize events and
 * shifts the controls. The ids live in a dynamic property that findcontrol and findcommand search
 * for, so callers need no pointers from buildform. The rest are message boxes and a size limit for
 * windows.
 */
#include "editor/form.h"

#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *idproperty = "resourceid";

// Room for the frame and title bar of a window, which are not known before
// the window is shown.
constexpr QSize framereserve(16, 48);

// The form becomes the parent of what is made here and so deletes it.
QWidget *makecontrol(QWidget *form, const ControlTemplate &c) {
  switch (c.kind) {
  case ControlKind::defbutton:
  case ControlKind::button: {
    auto *button = new QPushButton(uitext(c.text), form);
    button->setDefault(c.kind == ControlKind::defbutton);
    return button;
  }
  case ControlKind::text: {
    auto *label = new QLabel(uitext(c.text), form);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps Qt from reading characters such as < in a text as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
  }
  case ControlKind::icon: {
    auto *label = new QLabel(form);
    label->setPixmap(appiconimage());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
  }
  case ControlKind::edit: return new QLineEdit(form);
  case ControlKind::listview: return new QTableView(form);
  case ControlKind::checkbox: return new QCheckBox(uitext(c.text), form);
  case ControlKind::combobox: return new QComboBox(form);
  }
  return nullptr;
}

// Moves and grows the controls of a resizable form by their shares of the
// change from the template's size.
class FormLayout : public QObject {
public:
  // The controls must already stand at their template places, because their geometry now is the
  // base for every later move.
  FormLayout(QWidget *form, const DialogTemplate &t, const QFont &font) : QObject(form), m_form(form) {
    m_base = dialogunits(font, 0, 0, t.w, t.h).size();
    for (const ControlLayout &l : t.layout)
      if (QWidget *w = findcontrol(form, l.id)) m_items.push_back({w, w->geometry(), l});
    form->installEventFilter(this);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == m_form && event->type() == QEvent::Resize) place();
    // False lets the event go on to the form, which still has to handle its own resize.
    return false;
  }

private:
  struct Item {
    QWidget *widget;
    QRect base;
    ControlLayout layout;
  };

  void place() {
    int dx = m_form->width() - m_base.width(), dy = m_form->height() - m_base.height();
    for (const Item &i : m_items) {
      // Worked out from the base geometry, not the present one, so rounding does not add up over
      // many resizes. The shares are percentages: with dx 15, a movex of 100 shifts by 15 and a
      // sizex of 50 widens by 7.
      QRect r = i.base.translated(dx * i.layout.movex / 100, dy * i.layout.movey / 100);
      r.setSize(r.size() + QSize(dx * i.layout.sizex / 100, dy * i.layout.sizey / 100));
      i.widget->setGeometry(r);
    }
  }

  QWidget *m_form;
  QSize m_base;
  std::vector<Item> m_items;
};

}  // namespace

void setresourceid(QObject *object, int id) { object->setProperty(idproperty, id); }

// An object that never got an id reads as 0, since an unset property converts to that.
int resourceid(const QObject *object) { return object->property(idproperty).toInt(); }

QFont templatefont(const DialogTemplate &t) {
  QFont font(QString::fromUtf8(t.font));
  font.setPointSize(t.points);
  return font;
}

QRect dialogunits(const QFont &font, int x, int y, int w, int h) {
  // The base units as dialog templates measure them: the mean width of the
  // 52 letters, rounded, and the height of the font.
  QFontMetrics metrics(font);
  int cx = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Halves cx / 26 with rounding, which gives the mean over 52 letters: a cx of 390 makes 15, then
  // 16 / 2 = 8 for a mean of 7.5.
  int basex = (cx / 26 + 1) / 2;
  int basey = metrics.height();
  // Four horizontal units make one basex and eight vertical ones one basey; the added 2 and 4
  // round to the nearest pixel. With basex 7, 50 units give 352 / 4 = 88.
  auto across = [basex](int v) { return (v * basex + 2) / 4; };
  auto down = [basey](int v) { return (v * basey + 4) / 8; };
  return QRect(across(x), down(y), across(w), down(h));
}

void buildform(QWidget *form, const DialogTemplate &t) {
  QFont font = templatefont(t);
  form->setFont(font);
  setresourceid(form, t.id);
  // Without a caption the form keeps the title and window flags it has.
  if (t.caption) {
    form->setWindowTitle(uitext(t.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.sysmenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    form->setWindowFlags(flags);
  }
  QSize size = dialogunits(font, 0, 0, t.w, t.h).size();
  for (const ControlTemplate &c : t.controls) {
    QWidget *control = makecontrol(form, c);
    setresourceid(control, c.id);
    control->setGeometry(dialogunits(font, c.x, c.y, c.w, c.h));
    if (c.sunken) {
      if (auto *frame = qobject_cast<QLabel *>(control)) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
  }
  // No layout rules means nothing could follow a resize, so the size is fixed.
  if (t.layout.empty()) {
    form->setFixedSize(size);
    return;
  }
  // Owned by the form through its QObject parent. It is made after the controls are placed, and
  // before the resize below so that it sees that one too.
  new FormLayout(form, t, font);
  form->setMinimumSize(dialogunits(font, 0, 0, t.minw, t.minh).size());
  form->resize(size);
  if (auto *dialog = qobject_cast<QDialog *>(form)) dialog->setSizeGripEnabled(true);
}

QSize fittoscreen(const QWidget *window, QSize wanted) {
  QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return wanted;
  // Width and height are limited separately: an available area of 1920 by 1040 allows at most 1904
  // by 992.
  return wanted.boundedTo(screen->availableGeometry().size() - framereserve);
}

void showmessage(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Warning, loadtext(IDS_APP_TITLE), text, QMessageBox::Ok, parent);
  box.exec();
}

bool askquestion(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Question, loadtext(IDS_APP_TITLE), text, QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default, so pressing Enter at once does not agree to anything.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

Answer askyesnocancel(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Question, loadtext(IDS_APP_TITLE), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  // Escape or closing the box counts as Cancel, never as No.
  box.setEscapeButton(QMessageBox::Cancel);
  int result = box.exec();
  return result == QMessageBox::Yes ? Answer::yes : result == QMessageBox::No ? Answer::no : Answer::cancel;
}

// Searches children at every depth and returns the first match, or null when no widget has the id.
QWidget *findcontrol(const QObject *parent, int id) {
  for (QWidget *w : parent->findChildren<QWidget *>())
    if (resourceid(w) == id) return w;
  return nullptr;
}

// Finds only actions that have parent above them in the object tree; one merely added to a widget
// is not seen.
QAction *findcommand(const QObject *parent, int id) {
  for (QAction *a : parent->findChildren<QAction *>())
    if (resourceid(a) == id) return a;
  return nullptr;
}
