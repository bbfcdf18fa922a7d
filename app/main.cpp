// Pmkapp: converts text to HTML pages, horizontal or vertical, and HTML pages back to text.
#include <QCommandLineParser>

#include <cstring>

#include "app/qt/converter_app.h"

int main(int argc, char* argv[]) {
  // A picture of the dialog needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--screenshot", 12) == 0 &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  CConverterApp app(argc, argv);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Converts text to HTML pages, horizontal or vertical, and HTML to text."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Renders the dialog offscreen into the PNG file <file> and ends."),
      QStringLiteral("file"));
  parser.addOption(screenshot);
  parser.process(app);

  return app.InitInstance(parser.value(screenshot));
}
