// The application object: shows the main dialog modally and ends when it closes.
#pragma once

#include <QApplication>
#include <QString>

class CConverterApp : public QApplication {
  Q_OBJECT

 public:
  CConverterApp(int& argc, char** argv);

  // Shows the dialog until it closes; with a picture path, renders the dialog into that PNG
  // instead and returns at once. The result is the program's exit status.
  int InitInstance(const QString& screenshotPath);
};
