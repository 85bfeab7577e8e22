#include "editor/editorapp.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication qapp(argc, argv);
  CEditorApp app;
  if (!app.initInstance()) return 1;
  return qapp.exec();
}
