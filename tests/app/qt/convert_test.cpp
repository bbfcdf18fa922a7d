// The Convert command end to end: real files, the real library, the dialog on the offscreen
// platform. Each conversion is compared with what the library itself writes for the same source.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/core/dialog_template.h"
#include "app/qt/controls.h"
#include "app/qt/converter_dlg.h"
#include "modal_answerer.h"
#include "morvane/morvane.h"

using namespace pmkapp;

namespace {

// What the dialog showed while the message box was still open. It has to be taken then, because
// the progress, the label and the button go back to rest once the box is closed.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int progress;
  QString label;
  bool convertEnabled;
};

// Counts the calls that reach the library.
int g_libraryCalls = 0;
// Has the signature of the library function, so the dialog can be given it in place of that
// function. The tests' own direct calls go round it and are not counted.
int32_t CountingTxCvt(const char* source, const char* destination, int32_t mode) {
  ++g_libraryCalls;
  return Zul_TxCvt(source, destination, mode);
}

// Gives an empty array when the file cannot be opened, so a comparison alone does not tell a
// missing file from an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has to return void, since QVERIFY leaves the function without a value when it fails. The file is
// opened without text translation, so the bytes land on disk as given.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The temporary folder is shared with other programs, so callers compare the list before and after
// instead of expecting it to be empty.
QStringList ScratchFiles() {
  return QDir::temp().entryList({QStringLiteral("Temp-*.txt")}, QDir::Files);
}

}  // namespace

// Each test function gets a new dialog from init, fills it through setPaths, presses the button
// through convert and hands the boxes it saw to expectSuccess or expectError. The folder is shared
// by all of them, so each test uses file names of its own.
class ConvertTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CConverterDlg> dlg;
  QTemporaryDir dir;

  QString path(const QString& name) const { return dir.filePath(name); }
  QLineEdit* edit(int id) { return qobject_cast<QLineEdit*>(dlg->Control(id)); }

  // The mode works in this build of the library (others fail as unknown modes).
  bool modeAvailable(int32_t mode) {
    // A tiny conversion is tried directly with the library, which leaves g_libraryCalls alone.
    WriteAll(path("probe.in"), "probe\r\n");
    const QByteArray in = QFile::encodeName(path("probe.in"));
    const QByteArray out = QFile::encodeName(path("probe.out"));
    // A failure for another reason than an unknown mode still counts as available, so that the
    // test runs and shows the failure instead of being skipped.
    return Zul_TxCvt(in.constData(), out.constData(), mode) == 1 ||
           Zul_GetError() != MORVANE_RESULT_UNKNOWN_MODE;
  }

  // What the library writes for `source` in `mode`, straight from the library.
  QByteArray libraryOutput(const QString& source, int32_t mode) {
    const QByteArray in = QFile::encodeName(source);
    const QByteArray out = QFile::encodeName(path("direct.out"));
    // A marker instead of an empty array: an output the dialog never wrote also reads as empty,
    // and the two would compare as equal.
    if (Zul_TxCvt(in.constData(), out.constData(), mode) != 1) return "(failed)";
    return ReadAll(path("direct.out"));
  }

  // Call this after choosing the direction, because a click on either radio button empties both
  // fields.
  void setPaths(const QString& source, const QString& destination) {
    edit(IdcSource)->setText(source);
    edit(IdcDestination)->setText(destination);
  }

  // The click is handled synchronously, and the handler does not return while its message box is
  // open. So the answerer has to be in place before the click; it notes the state, closes the box
  // and lets the click come back. An empty list means that no box appeared.
  QList<BoxSeen> convert() {
    QList<BoxSeen> seen;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.append({box->windowTitle(), box->text(), box->icon(),
                     qobject_cast<QProgressBar*>(dlg->Control(IdcProgress))->value(),
                     qobject_cast<QLabel*>(dlg->Control(IdcProgressLabel))->text(),
                     dlg->Control(IdcConvert)->isEnabled()});
        box->accept();
      }
    });
    // Cleared here so that the count covers this one press, also when a test converts several
    // times.
    g_libraryCalls = 0;
    QTest::mouseClick(dlg->Control(IdcConvert), Qt::LeftButton);
    return seen;
  }

  void expectSuccess(const QList<BoxSeen>& boxes) {
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Pmkapp"));
    QCOMPARE(boxes[0].text, QStringLiteral("正常に変換しました。"));
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].progress, 100);
    QCOMPARE(boxes[0].label, QStringLiteral("100% 完了"));
    // The button has to stay disabled until the box has been answered; expectResting then checks
    // that it is enabled again.
    QVERIFY(!boxes[0].convertEnabled);
    expectResting();
  }

  // Leaves the progress and the button at the time of the box unchecked, because they depend on
  // how far the conversion got.
  void expectError(const QList<BoxSeen>& boxes) {
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Pmkapp"));
    QCOMPARE(boxes[0].text, QStringLiteral("エラーが発生しました。"));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    expectResting();
  }

  void expectResting() {
    QVERIFY(dlg->Control(IdcConvert)->isEnabled());
    QCOMPARE(qobject_cast<QProgressBar*>(dlg->Control(IdcProgress))->value(), 0);
    QCOMPARE(qobject_cast<QLabel*>(dlg->Control(IdcProgressLabel))->text(),
             QStringLiteral("0% 完了"));
  }

  // Works once on a new dialog. The click toggles the tick, so a second call would remove it, and
  // the step is relative to the starting value of 20: for 2 characters it is -18.
  void chooseVertical(int charsPerLine) {
    QTest::mouseClick(dlg->Control(IdcVertical), Qt::LeftButton);
    auto* spin = qobject_cast<UpDownControl*>(dlg->Control(IdcCharsSpin));
    spin->Step(charsPerLine - 20);
    QCOMPARE(edit(IdcCharsPerLine)->text(), QString::number(charsPerLine));
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(dir.isValid()); }
  void init() {
    // A new dialog for each test function brings back the default direction, the empty paths and
    // the value of 20 that chooseVertical counts from.
    dlg = std::make_unique<CConverterDlg>(nullptr, &CountingTxCvt);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
  }
  void cleanup() { dlg.reset(); }

  void textToHorizontalPage() {
    if (!modeAvailable(326)) QSKIP("mode 326 is not in this library yet");
    WriteAll(path("story.txt"), "\x82\xA0\x82\xA2 <tag> & more\r\nsecond line\r\n");
    setPaths(path("story.txt"), path("story.html"));
    expectSuccess(convert());
    QCOMPARE(g_libraryCalls, 1);
    // The reference goes to a file of its own, direct.out, so it cannot overwrite the page being
    // compared.
    QCOMPARE(ReadAll(path("story.html")), libraryOutput(path("story.txt"), 326));
  }

  void htmlToText() {
    if (!modeAvailable(321)) QSKIP("mode 321 is not in this library yet");
    WriteAll(path("page.html"), "<HTML><BODY><P>first</P>second<BR>third</BODY></HTML>\r\n");
    QTest::mouseClick(dlg->Control(IdcHtmlToText), Qt::LeftButton);
    setPaths(path("page.html"), path("page.txt"));
    expectSuccess(convert());
    QCOMPARE(ReadAll(path("page.txt")), libraryOutput(path("page.html"), 321));
    // Makes sure there is real text in the file, as two empty results would pass the comparison
    // above.
    QVERIFY(ReadAll(path("page.txt")).contains("third"));
  }

  // The vertical tick survives the change of direction, although its box is then disabled. If it
  // still had an effect, the ten letters would be cut into pieces of two characters instead of
  // matching the plain conversion.
  void htmlToTextIgnoresAKeptVerticalTick() {
    if (!modeAvailable(321)) QSKIP("mode 321 is not in this library yet");
    WriteAll(path("kept.html"), "<HTML><BODY>abcdefghij</BODY></HTML>\r\n");
    chooseVertical(2);
    QTest::mouseClick(dlg->Control(IdcHtmlToText), Qt::LeftButton);
    setPaths(path("kept.html"), path("kept.txt"));
    expectSuccess(convert());
    QCOMPARE(ReadAll(path("kept.txt")), libraryOutput(path("kept.html"), 321));
  }

  void verticalPage() {
    if (!modeAvailable(151)) QSKIP("mode 151 is not in this library yet");
    // Taken before the conversion, because the vertical page goes through a scratch file that must
    // be gone afterwards.
    const QStringList scratchBefore = ScratchFiles();
    // Widened to "ａｂｃ", "（ア）" and "、", two characters per column.
    WriteAll(path("tate.txt"), "abc\r\n\t(\xB1)\r\n\x81\x41\r\n");
    chooseVertical(2);
    setPaths(path("tate.txt"), path("tate.html"));
    expectSuccess(convert());
    // The one call is the widening; the columns are then built without the library.
    QCOMPARE(g_libraryCalls, 1);
    // Read from the bottom up: three widened letters at two to a column give a full cell and one
    // with the third letter. The second line loses its tab and splits after its second character,
    // with both brackets replaced by their vertical forms. The comma follows, and then the empty
    // cell that ends each page.
    const QByteArray expected =
        "<HTML>\r\n"
        "<meta http-equiv='Content-Type' content='text/html'; charset=SHIFT_JIS>\r\n"
        "<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n<TABLE align='right'>\r\n"
        "<TR valign='top' align='center'>\r\n"
        "<TD></TD>\r\n"
        "<TD><BR>&nbsp;`</TD>\r\n"
        "<TD><BR>\x81\xC9</TD>\r\n"
        "<TD><BR>\x81\xC8<BR>\x83\x41</TD>\r\n"
        "<TD><BR>\x82\x83</TD>\r\n"
        "<TD><BR>\x82\x81<BR>\x82\x82</TD>\r\n"
        "</TR>\r\n</TABLE>\r\n</BODY>\r\n</HTML>";
    QCOMPARE(ReadAll(path("tate.html")), expected);
    QCOMPARE(ScratchFiles(), scratchBefore);
  }

  void verticalPageKeepsTheWindowResponsive() {
    if (!modeAvailable(151)) QSKIP("mode 151 is not in this library yet");
    // Enough lines for the dialog to process events many times while it builds the page.
    WriteAll(path("many.txt"), QByteArray("line\r\n").repeated(2000));
    chooseVertical(20);
    setPaths(path("many.txt"), path("many.html"));
    // Both starting values make the checks below fail if the timer never runs.
    int progressWhenTimerRan = -1;
    bool convertEnabledThen = true;
    // A timer of zero fires as soon as events are processed after the click, which here has to
    // happen inside the conversion.
    QTimer::singleShot(0, dlg.get(), [&] {
      progressWhenTimerRan = qobject_cast<QProgressBar*>(dlg->Control(IdcProgress))->value();
      convertEnabledThen = dlg->Control(IdcConvert)->isEnabled();
    });
    expectSuccess(convert());
    // The timer ran while the page was being built, with the button disabled.
    QVERIFY(progressWhenTimerRan >= 0 && progressWhenTimerRan < 100);
    QVERIFY(!convertEnabledThen);
  }

  void failures() {
    // A missing source never reaches the library and never disables the button.
    setPaths(path("missing.txt"), path("out.html"));
    expectError(convert());
    QCOMPARE(g_libraryCalls, 0);

    WriteAll(path("there.txt"), "x\r\n");
    setPaths(path("there.txt"), QString());
    expectError(convert());
    // An empty destination is refused before the library is called, and so is one in a folder that
    // does not exist.
    QCOMPARE(g_libraryCalls, 0);

    setPaths(path("there.txt"), path("no/such/folder/out.html"));
    expectError(convert());
    QCOMPARE(g_libraryCalls, 0);

    // A pattern that matches passes the existence test; the library cannot open it.
    setPaths(path("th*.txt"), path("out.html"));
    expectError(convert());
    // The counter starts again with each press, so 1 means that this conversion did reach the
    // library.
    QCOMPARE(g_libraryCalls, 1);

    // A folder passes too and fails in the library, on the vertical page as well.
    chooseVertical(20);
    setPaths(dir.path(), path("out.html"));
    expectError(convert());
    QCOMPARE(g_libraryCalls, 1);
    // None of the failed conversions that named this destination may leave a file there.
    QVERIFY(!QFile::exists(path("out.html")));
  }
};

// The moc output has to be included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(ConvertTest)
#include "convert_test.moc"
