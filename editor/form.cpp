#include "editor/form.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *idproperty = "resourceid";

QWidget *makecontrol(QWidget *form, const ControlTemplate &c) {
  switch (c.kind) {
  case ControlKind::defbutton:
  case ControlKind::button: {
    auto *button = new QPushButton(QString::fromUtf8(c.text), form);
    button->setDefault(c.kind == ControlKind::defbutton);
    return button;
  }
  case ControlKind::text: {
    auto *label = new QLabel(QString::fromUtf8(c.text), form);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
  }
  return nullptr;
}

}  // namespace

void setresourceid(QObject *object, int id) { object->setProperty(idproperty, id); }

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
  int basex = (cx / 26 + 1) / 2;
  int basey = metrics.height();
  auto across = [basex](int v) { return (v * basex + 2) / 4; };
  auto down = [basey](int v) { return (v * basey + 4) / 8; };
  return QRect(across(x), down(y), across(w), down(h));
}

void buildform(QWidget *form, const DialogTemplate &t) {
  QFont font = templatefont(t);
  form->setFont(font);
  setresourceid(form, t.id);
  if (t.caption) {
    form->setWindowTitle(QString::fromUtf8(t.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.sysmenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    form->setWindowFlags(flags);
  }
  form->setFixedSize(dialogunits(font, 0, 0, t.w, t.h).size());
  for (const ControlTemplate &c : t.controls) {
    QWidget *control = makecontrol(form, c);
    setresourceid(control, c.id);
    control->setGeometry(dialogunits(font, c.x, c.y, c.w, c.h));
    if (c.sunken) {
      if (auto *frame = qobject_cast<QLabel *>(control)) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
  }
}

QWidget *findcontrol(const QObject *parent, int id) {
  for (QWidget *w : parent->findChildren<QWidget *>())
    if (resourceid(w) == id) return w;
  return nullptr;
}

QAction *findcommand(const QObject *parent, int id) {
  for (QAction *a : parent->findChildren<QAction *>())
    if (resourceid(a) == id) return a;
  return nullptr;
}
