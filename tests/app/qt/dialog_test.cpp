// The dialog on the offscreen platform: its controls as the template places them, the start
// state, the enabling rules driven by clicks, the up-down, validation, the keys that close it and
// the file pickers.
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/core/dialog_template.h"
#include "app/qt/app_config.h"
#include "app/qt/controls.h"
#include "app/qt/converter_dlg.h"
#include "modal_answerer.h"

using namespace pmkapp;

namespace {

// Takes the addresses the dialog hands to the desktop instead of opening them.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
  // Has to be invokable, because QDesktopServices is given the method as a string and calls it
  // through the meta-object.
  Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

// Copied while the box is open, since the box is gone after it has been accepted.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon;
};

}  // namespace

// Each test function works on a new dialog, made and shown by init and destroyed by cleanup, so no
// ticks, paths or focus carry over. Most tests send real mouse and key events and then read the
// controls back by their ids.
class DialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CConverterDlg> dlg;

  template <typename T>
  T* control(int id) {
    T* widget = qobject_cast<T*>(dlg->Control(id));
    // Ends the whole run instead of failing one test: callers use the result at once, and a null
    // pointer would crash them with no hint at the id.
    if (widget == nullptr) qFatal("control %d is missing or of another kind", id);
    return widget;
  }
  QLineEdit* edit(int id) { return control<QLineEdit>(id); }
  // Takes the plain widget, so it serves the link label and the bitmap as well as the buttons.
  void click(int id) { QTest::mouseClick(dlg->Control(id), Qt::LeftButton); }

  // Presses a button whose handler may open message boxes; returns those boxes.
  QList<BoxSeen> pressAndAnswer(QWidget* target) {
    QList<BoxSeen> seen;
    // Has to exist before the click, because the click does not return until the handler's message
    // box has been closed.
    ModalAnswerer answerer([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.append({box->windowTitle(), box->text(), box->icon()});
        box->accept();
      }
    });
    QTest::mouseClick(target, Qt::LeftButton);
    // An empty list tells the caller that the handler opened no box.
    return seen;
  }

 private Q_SLOTS:
  void init() {
    dlg = std::make_unique<CConverterDlg>();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
  }
  void cleanup() { dlg.reset(); }

  void startState() {
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Penmark"));
    QVERIFY(control<QRadioButton>(IdcTextToHtml)->isChecked());
    QVERIFY(!control<QRadioButton>(IdcHtmlToText)->isChecked());
    QCOMPARE(edit(IdcSource)->text(), QString());
    QCOMPARE(edit(IdcDestination)->text(), QString());
    QVERIFY(!control<QCheckBox>(IdcVertical)->isChecked());
    QVERIFY(control<QCheckBox>(IdcVertical)->isEnabled());
    // The conversion tests step the number relative to this starting value, so they depend on it.
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("20"));
    // The number and its up-down follow the vertical tick, which is off at the start, while the
    // tick box itself can be used because the direction is text to HTML.
    QVERIFY(!edit(IdcCharsPerLine)->isEnabled());
    QVERIFY(!dlg->Control(IdcCharsSpin)->isEnabled());
    QCOMPARE(control<QProgressBar>(IdcProgress)->value(), 0);
    QCOMPARE(control<QLabel>(IdcProgressLabel)->text(), QStringLiteral("0% 完了"));
    QCOMPARE(QApplication::focusWidget(), dlg->Control(IdcSource));
    QVERIFY(control<QPushButton>(IdOk)->isDefault());
    // These two exist as controls but are hidden, so looking them up has to work all the same.
    QVERIFY(dlg->Control(IdcLineSplitter)->isHidden());
    QVERIFY(dlg->Control(IdcPageResult)->isHidden());
  }

  // The expected positions are worked out from the template with the dialog's own base units and
  // not written as pixels, so the test holds for whatever font the platform supplies.
  void controlsStandWhereTheTemplatePutsThem() {
    const DialogBaseUnits base = dlg->BaseUnits();
    QVERIFY(base.x > 0 && base.y > 0);
    QCOMPARE(dlg->size(), QSize(DialogUnitsToPixelsX(kDialogWidth, base),
                                DialogUnitsToPixelsY(kDialogHeight, base)));
    for (const ControlTemplate& c : kDialogControls) {
      // The number field and its up-down share one template rectangle between them, so they do not
      // stand where the template says and are checked separately below.
      if (c.id == IdStatic || c.id == IdcCharsPerLine || c.id == IdcCharsSpin) continue;
      QWidget* widget = dlg->Control(c.id);
      QVERIFY2(widget != nullptr, qPrintable(QString::number(c.id)));
      QCOMPARE(widget->geometry(), dlg->DialogUnitsToPixels(c));
      if (!c.text.empty()) {
        const QString text = QString::fromUtf8(c.text.data(), c.text.size());
        // The casts pick out the kinds of control that show a caption; a control that is neither
        // button nor label has just its position checked.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
        if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
      }
    }
    // The up-down sits on the right edge of its buddy, which is narrower by its width.
    const ControlTemplate* numberField = nullptr;
    // Finds the rectangle that the template gives the number field, as the field on screen has
    // already been narrowed.
    for (const ControlTemplate& c : kDialogControls) {
      if (c.id == IdcCharsPerLine) numberField = &c;
    }
    const QRect buddy = dlg->DialogUnitsToPixels(*numberField);
    const QRect number = dlg->Control(IdcCharsPerLine)->geometry();
    const QRect spin = dlg->Control(IdcCharsSpin)->geometry();
    QCOMPARE(number.left(), buddy.left());
    // QRect::right() is the last pixel inside the rectangle, hence the 1: a field from 100 with a
    // width of 30 has its right edge at 129, and the up-down begins at 130.
    QCOMPARE(spin.left(), number.right() + 1);
    // Together the two fill the template rectangle exactly, with no gap and no overlap.
    QCOMPARE(spin.right(), buddy.right());
    QCOMPARE(spin.width(), DialogUnitsToPixelsX(9, dlg->BaseUnits()));
  }

  void aboutAreaLooksLikeALink() {
    auto* link = control<QLabel>(IdcHomePageLink);
    QVERIFY(link->font().underline());
    QCOMPARE(link->font().weight(), QFont::Normal);
    // A limit and not an exact height, because the font that is found differs between platforms.
    QVERIFY(QFontMetrics(link->font()).height() <= 12);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The number field keeps its white background even while it is disabled.
    QCOMPARE(edit(IdcCharsPerLine)->palette().color(QPalette::Disabled, QPalette::Base),
             QColor(Qt::white));
    for (int id : {IdcHomePageLink, IdcHomePageBitmap}) {
      const QCursor cursor = dlg->Control(id)->cursor();
      QCOMPARE(cursor.shape(), Qt::BitmapCursor);
      // The hot spot is the pixel of the 32 by 32 picture that counts as the pointer's position.
      QCOMPARE(cursor.hotSpot(), QPoint(12, 5));
      QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
    }
    QVERIFY(!dlg->windowIcon().isNull());
    QVERIFY(!control<QLabel>(IdcHomePageBitmap)->pixmap().isNull());
  }

  // Walks the focus chain from the source field and notes the first five widgets that Tab would
  // stop at.
  void tabStopsFollowTheTemplate() {
    QWidget* widget = dlg->Control(IdcSource);
    QList<int> order;
    for (int i = 0; i < 5; ++i) {
      // The object name is a prefix of seven characters followed by the control id, so cutting the
      // prefix leaves the number. A change to the naming scheme breaks this line.
      order.append(widget->objectName().mid(7).toInt());
      widget = widget->nextInFocusChain();
      // The chain holds all widgets of the window, labels and disabled ones too, so those that Tab
      // passes over have to be skipped by hand. It is a ring, and the source field itself
      // qualifies, so the loop ends.
      while (
          !(widget->isEnabled() && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))) {
        widget = widget->nextInFocusChain();
      }
    }
    QCOMPARE(order, (QList<int>{IdcSource, IdcBrowseSource, IdcDestination, IdcBrowseDestination,
                                IdcVertical}));
    QVERIFY(!(dlg->Control(IdcTextToHtml)->focusPolicy() & Qt::TabFocus));
    // The number field does not appear in the order above because it is disabled at the start, but
    // its policy lets Tab reach it once it is enabled.
    QVERIFY(edit(IdcCharsPerLine)->focusPolicy() & Qt::TabFocus);
  }

  // The radio buttons take the focus when clicked, but Tab and Shift+Tab never land on them, not
  // even after a click, nor go round the dialog through them.
  void radioButtonsAreNeverTabStops() {
    // Without an active window there is no focus widget to send the keys to.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    for (int radio : {IdcHtmlToText, IdcTextToHtml}) {
      click(radio);
      QCOMPARE(QApplication::focusWidget(), dlg->Control(radio));
      for (bool backwards : {false, true}) {
        // Clicked again so that the backward round also starts from the radio button and not from
        // where the forward round stopped.
        click(radio);
        // Twice the length of the tab order and a few more presses, enough to go round the dialog
        // more than once and pass the point where it wraps.
        for (int press = 0; press < 2 * static_cast<int>(kTabOrder.size()) + 4; ++press) {
          // The key goes to whatever has the focus at that moment, so each press carries on from
          // the one before.
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                          backwards ? Qt::ShiftModifier : Qt::NoModifier);
          const QWidget* focus = QApplication::focusWidget();
          QVERIFY2(focus != dlg->Control(IdcTextToHtml) && focus != dlg->Control(IdcHtmlToText),
                   qPrintable(QStringLiteral("Tab %1 after clicking %2").arg(press).arg(radio)));
        }
      }
    }
  }

  void clicksFollowTheEnablingRules() {
    click(IdcVertical);
    QVERIFY(edit(IdcCharsPerLine)->isEnabled());
    QVERIFY(dlg->Control(IdcCharsSpin)->isEnabled());

    // Filled so that the click below has something to empty.
    edit(IdcSource)->setText(QStringLiteral("a.txt"));
    edit(IdcDestination)->setText(QStringLiteral("b.html"));
    click(IdcHtmlToText);
    QVERIFY(control<QRadioButton>(IdcHtmlToText)->isChecked());
    QCOMPARE(edit(IdcSource)->text(), QString());
    QCOMPARE(edit(IdcDestination)->text(), QString());
    QVERIFY(!control<QCheckBox>(IdcVertical)->isEnabled());
    // The tick is kept while its box is disabled, and the number is disabled along with the box.
    // Going back to text to HTML therefore enables the number again with no new tick, as checked
    // further down.
    QVERIFY(control<QCheckBox>(IdcVertical)->isChecked());
    QVERIFY(!edit(IdcCharsPerLine)->isEnabled());
    QVERIFY(!dlg->Control(IdcCharsSpin)->isEnabled());

    click(IdcTextToHtml);
    QVERIFY(control<QCheckBox>(IdcVertical)->isEnabled());
    QVERIFY(edit(IdcCharsPerLine)->isEnabled());

    // The selected button clicked again empties the paths once more.
    edit(IdcSource)->setText(QStringLiteral("a.txt"));
    // The button is already selected, so its state does not change; the paths are emptied by the
    // click itself and not by a change of direction.
    click(IdcTextToHtml);
    QVERIFY(control<QRadioButton>(IdcTextToHtml)->isChecked());
    QCOMPARE(edit(IdcSource)->text(), QString());

    click(IdcVertical);
    QVERIFY(!edit(IdcCharsPerLine)->isEnabled());
    QVERIFY(!dlg->Control(IdcCharsSpin)->isEnabled());
  }

  void upDownStepsWithinOneToFifty() {
    // The number and the up-down are disabled until the vertical box is ticked.
    click(IdcVertical);
    auto* spin = control<UpDownControl>(IdcCharsSpin);
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("21"));
    // From 21, forty steps would lead to 61; the value has to stop at 50 without wrapping round.
    for (int i = 0; i < 40; ++i) QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("50"));
    // The arrow keys pressed in the field step the value just as the buttons do.
    QTest::keyClick(edit(IdcCharsPerLine), Qt::Key_Down);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("49"));
    // More presses than the 48 steps from 49 to 1, so the lower limit is hit as well.
    for (int i = 0; i < 60; ++i) QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("1"));
    QTest::keyClick(edit(IdcCharsPerLine), Qt::Key_Up);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("2"));
    // No typing into the number field.
    edit(IdcCharsPerLine)->setFocus();
    // The field has the focus and still takes neither digits nor letters nor Backspace; the number
    // changes by steps alone, which keeps it between 1 and 50.
    QTest::keyClicks(edit(IdcCharsPerLine), QStringLiteral("7x"));
    QTest::keyClick(edit(IdcCharsPerLine), Qt::Key_Backspace);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QStringLiteral("2"));
  }

  void longPathKeepsTheDialogOpen() {
    // One character over the limit. The warning has to appear once, and the dialog has to stay
    // open so that the path can be corrected.
    edit(IdcSource)->setText(QString(257, QLatin1Char('a')));
    const QList<BoxSeen> boxes = pressAndAnswer(dlg->Control(IdOk));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Please enter no more than 256 characters."));
    QCOMPARE(boxes[0].title, QStringLiteral("Pmkapp"));
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY(dlg->isVisible());

    // Exactly 256 characters still pass: no box, the dialog closes, and the text reaches
    // m_strSource.
    edit(IdcSource)->setText(QString(256, QLatin1Char('a')));
    QVERIFY(pressAndAnswer(dlg->Control(IdOk)).isEmpty());
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->m_strSource, std::string(256, 'a'));
  }

  // Return in the field acts through the default button, so the result is the same as a click on
  // OK.
  void enterInAPathFieldCloses() {
    edit(IdcDestination)->setFocus();
    QTest::keyClick(edit(IdcDestination), Qt::Key_Return);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
  }

  void escapeClosesWithoutValidation() {
    // Long enough to fail validation. No answerer is set up, since leaving with Escape must not
    // open a box.
    edit(IdcSource)->setText(QString(300, QLatin1Char('a')));
    QTest::keyClick(edit(IdcSource), Qt::Key_Escape);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    // The field's text is not copied into the member when the dialog is cancelled.
    QCOMPARE(dlg->m_strSource, std::string());
  }

  void closeBoxClosesWithoutValidation() {
    edit(IdcDestination)->setText(QString(300, QLatin1Char('a')));
    // close() gives true when the dialog accepts the request, so a path that is too long does not
    // hold it back.
    QVERIFY(dlg->close());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
  }

  void homePageAndHelpGoToTheDesktop() {
    UrlCatcher catcher;
    // The home page needs one of the web schemes and the help file needs file. With all three
    // caught, nothing is opened on the machine that runs the test.
    for (const char* scheme : {"http", "https", "file"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    click(IdcHomePageLink);
    click(IdcHomePageBitmap);
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0], QUrl(QStringLiteral(MORVANE_APP_HOME_PAGE)));
    QCOMPARE(catcher.opened[1], catcher.opened[0]);
    // The text shown and the address opened are two separate macros, each checked on its own.
    QCOMPARE(control<QLabel>(IdcHomePageLink)->text(), QStringLiteral(MORVANE_APP_HOME_PAGE_TEXT));

    // The help file is looked for beside the program only, not in the working directory.
    catcher.opened.clear();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    // An empty decoy in the working directory. If the program searched there, the first click on
    // Help would open it.
    QFile inWorkingDir(QDir::temp().filePath(QStringLiteral("Helpmn.chm")));
    QVERIFY(inWorkingDir.open(QIODevice::WriteOnly));
    inWorkingDir.close();
    const QString besideProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Helpmn.chm"));
    // A copy left by an earlier run would make the first click succeed.
    QFile::remove(besideProgram);
    click(IdHelp);
    // With no help file beside the program, nothing is handed to the desktop.
    QVERIFY(catcher.opened.isEmpty());
    QFile help(besideProgram);
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.close();
    click(IdHelp);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(besideProgram)});
    QFile::remove(besideProgram);
    inWorkingDir.remove();
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previous);
    for (const char* scheme : {"http", "https", "file"}) {
      // The catcher is a local object, so the handlers must be taken away before it is destroyed.
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }

  // Qt Test calls this first and then runs the function of the same name without _data once for
  // each row. The column names and types have to match the QFETCH lines there.
  void pickersShowTheirDialogsAndFillTheField_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("save");
    // The casts to int are needed because a column declared as int does not take an enumerator's
    // type. The direction decides what each button asks for: the text filter belongs to the source
    // in one direction and to the destination in the other.
    QTest::newRow("text source") << int(IdcTextToHtml) << int(IdcBrowseSource) << int(IdcSource)
                                 << "テキスト文書を開く"
                                 << "テキスト文書 (*.txt)"
                                 << "txt" << false;
    QTest::newRow("HTML source") << int(IdcHtmlToText) << int(IdcBrowseSource) << int(IdcSource)
                                 << "HTMLファイルを開く"
                                 << "HTMLファイル (*.html *.htm)"
                                 << "html" << false;
    QTest::newRow("HTML destination") << int(IdcTextToHtml) << int(IdcBrowseDestination)
                                      << int(IdcDestination) << "HTMLファイルを保存"
                                      << "HTMLファイル (*.html *.htm)"
                                      << "html" << true;
    QTest::newRow("text destination") << int(IdcHtmlToText) << int(IdcBrowseDestination)
                                      << int(IdcDestination) << "テキスト文書を保存"
                                      << "テキスト文書 (*.txt)"
                                      << "txt" << true;
  }

  void pickersShowTheirDialogsAndFillTheField() {
    QFETCH(int, direction);
    QFETCH(int, button);
    QFETCH(int, field);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QFETCH(bool, save);
    // Comes first, because this click empties the path fields and sets what kind of file the
    // button will ask for.
    click(direction);
    const QString chosen = QDir::temp().filePath(QStringLiteral("chosen.") + suffix);
    QString seenTitle, seenSuffix;
    QStringList seenFilters;
    // Starts as the opposite of the expected value, so the check fails if no file dialog ever
    // opened.
    bool seenSave = !save;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        // The settings are read before the dialog is accepted, while it is still there.
        seenTitle = files->windowTitle();
        seenFilters = files->nameFilters();
        seenSuffix = files->defaultSuffix();
        seenSave = files->acceptMode() == QFileDialog::AcceptSave;
        // The path is chosen by name, so the file need not exist for the save rows.
        files->selectFile(chosen);
        static_cast<QDialog*>(files)->accept();  // QFileDialog hides it
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->accept();  // the save dialog may ask before replacing
      }
    });
    click(button);
    QCOMPARE(seenTitle, title);
    // Exactly one filter is expected, with no additional entry for all files.
    QCOMPARE(seenFilters, QStringList{filter});
    QCOMPARE(seenSuffix, suffix);
    QCOMPARE(seenSave, save);
    // The field shows the path with the platform's own separators, while Qt works with forward
    // slashes inside.
    QCOMPARE(edit(field)->text(), QDir::toNativeSeparators(chosen));
  }
};

// As with the conversion test, the moc output is included below because classes with Q_OBJECT are
// defined in this source file.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
