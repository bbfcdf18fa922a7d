/*
 * Names the application, then either runs the main dialog modally or shows it just long enough to
 * save its picture.
 */
#include "app/qt/converter_app.h"

#include <QPixmap>
#include <cstdio>

#include "app/qt/converter_dlg.h"

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Pmkapp"));
  setApplicationVersion(QStringLiteral("1.03"));
}

int CConverterApp::InitInstance(const QString& screenshotPath) {
  CConverterDlg dlg;
  if (screenshotPath.isEmpty()) {
    dlg.exec();
    return 0;
  }
  dlg.show();
  // Lets the pending show and layout events run before the dialog is grabbed.
  processEvents();
  if (!dlg.grab().save(screenshotPath, "PNG")) {
    std::fprintf(stderr, "Pmkapp: cannot write %s\n", qPrintable(screenshotPath));
    return 1;
  }
  return 0;
}
