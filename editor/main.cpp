#include "editor/editorapp.h"

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QTimer>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char usage[] =
    "Usage: lexiform-editor [file.lxt]\n"
    "\n"
    "Edits a code-point table (utf8.lxt) of Lexiform: the text each character\n"
    "becomes in the dictionary.  With a file, its list opens at once; without,\n"
    "the last file is selected again.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";

// A windowed program has no console of its own on Windows; the one it was
// started from takes the text.
void attachconsole() {
#ifdef _WIN32
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
#endif
}

#ifdef NDEBUG
// Qt tells, once per font and script, of fonts that lack OpenType tables
// (hundreds of lines on a system with many bitmap fonts): for a developer,
// not for a user at a terminal.
QtMessageHandler qthandler = nullptr;
void quietfonts(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("OpenType support missing"))) return;
  if (qthandler) qthandler(type, context, message);
}
#endif

}  // namespace

int main(int argc, char **argv) {
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "/?") == 0) {
      attachconsole();
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      attachconsole();
      std::fputs("lexiform-editor " LEXIFORM_VERSION "\n", stdout);
      return 0;
    }
  }
#ifdef NDEBUG
  qthandler = qInstallMessageHandler(quietfonts);
#endif
  QApplication qapp(argc, argv);
  CEditorApp app;
  if (!app.initInstance()) return 1;
  // Qt takes its own options out; what is left is the file (dropping a file
  // on the program starts it with the file's name).
  QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) {
    QString file = arguments.at(1);
    QTimer::singleShot(0, &app, [&app, file] { app.openFile(file); });
  }
  return qapp.exec();
}
