// Builds windows from the dialog templates and finds their parts again by
// number: every control and command carries its resource number.
#pragma once

#include "editor/resources/resources.h"

#include <QFont>
#include <QRect>
#include <QString>

class QAction;
class QObject;
class QWidget;

void setresourceid(QObject *object, int id);
int resourceid(const QObject *object);  // 0 when it has none

// The font a template names.  Where that font is not installed the nearest
// one takes its place, and the dialog units follow its size.
QFont templatefont(const DialogTemplate &t);
QRect dialogunits(const QFont &font, int x, int y, int w, int h);

// Gives form the template's font, size, caption and window buttons and
// creates its controls as children at their places.
void buildform(QWidget *form, const DialogTemplate &t);

// wanted, made smaller where the screen that window is on (or the primary
// one) has less room, leaving room for the window's frame and title bar.
QSize fittoscreen(const QWidget *window, QSize wanted);

// Modal message boxes of the dialogs, captioned with the application's
// title.  askquestion offers yes and no, no being the default, and tells
// whether the user said yes.
void showmessage(QWidget *parent, const QString &text);
bool askquestion(QWidget *parent, const QString &text);
// Yes, No or Cancel (also for Escape and the window's close button), yes
// being the default.
enum class Answer { yes, no, cancel };
Answer askyesnocancel(QWidget *parent, const QString &text);

// The first child widget (or action) under parent with the number; nullptr
// when there is none.
QWidget *findcontrol(const QObject *parent, int id);
QAction *findcommand(const QObject *parent, int id);
