/*
 * Builds the main dialog from a table of control templates and ties it to the rule functions in
 * pmkapp. The constructor settles the font first, because the base units, the dialog's size and
 * the controls' geometry all derive from it; then it creates the controls, connects their signals
 * and runs the initial rules. Most signal handlers only forward to a pmkapp function and pass the
 * dialog itself as argument. Those functions reach the widgets through the DialogWindow overrides
 * at the end, which look a widget up by its id in m_controls.
 */
#include "app/qt/converter_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QUrl>

#include "app/core/dialog_rules.h"
#include "app/qt/app_config.h"
#include "app/qt/controls.h"

namespace {

using pmkapp::ControlKind;
using pmkapp::ControlTemplate;

constexpr char kHelpFile[] = "Helpmn.chm";
constexpr int kLinkFontHeight = 12;  // character cell height in pixels

QString FromUtf8(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dialog font, or the first installed Japanese Gothic face standing in for it (the
// proportional faces first: their metrics are the closest to the dialog font's).
QFont GothicFont() {
  QFont font;
  font.setFamilies({FromUtf8(pmkapp::kDialogFontFace), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"),
                    QStringLiteral("Noto Sans JP"), QStringLiteral("VL Gothic"),
                    QStringLiteral("TakaoGothic")});
  // Steers Qt to some sans-serif face when none of the listed families is installed.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Underlined, normal weight, its character cells `kLinkFontHeight` pixels high.
QFont MakeLinkFont() {
  QFont font = GothicFont();
  font.setUnderline(true);
  font.setWeight(QFont::Normal);
  // A face can be taller than its pixel size, so the size shrinks by one until the height fits,
  // but never below 6. If sizes 12, 11 and 10 give heights of 15, 14 and 12, the font ends at size
  // 10.
  int size = kLinkFontHeight;
  font.setPixelSize(size);
  while (size > 6 && QFontMetrics(font).height() > kLinkFontHeight) font.setPixelSize(--size);
  return font;
}

pmkapp::DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The first argument is the total width of all 52 letters, not an average.
  return pmkapp::BaseUnitsFromMetrics(alphabet, metrics.height());
}

QFrame* MakeLine(QFrame::Shape shape, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

// CustomizeWindowHint turns off the default title bar hints, so only those listed apply: title,
// system menu and close button. The hot spot of the hand cursor lies at pixel 12, 5 of its
// picture. The converter function is only stored here, for OnConvert to pass on.
CConverterDlg::CConverterDlg(QWidget* parent, pmkapp::TxCvtFunction txCvt)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_txCvt(txCvt),
      m_hIcon(QStringLiteral(":/icon128.png")),
      m_hCursor(QPixmap(QStringLiteral(":/cursor130.png")), 12, 5) {
  setWindowTitle(FromUtf8(pmkapp::kDialogCaption));
  QFont font = GothicFont();
  font.setPointSize(pmkapp::kDialogFontPoints);
  setFont(font);
  // Must be set before the size below and before CreateControls, since both convert dialog units
  // through it.
  m_baseUnits = BaseUnitsOf(font);
  setFixedSize(pmkapp::DialogUnitsToPixelsX(pmkapp::kDialogWidth, m_baseUnits),
               pmkapp::DialogUnitsToPixelsY(pmkapp::kDialogHeight, m_baseUnits));
  CreateControls();
  ConnectHandlers();
  OnInitDialog();
}

QWidget* CConverterDlg::Control(int id) const {
  auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

QRect CConverterDlg::DialogUnitsToPixels(const ControlTemplate& control) const {
  using pmkapp::DialogUnitsToPixelsX;
  using pmkapp::DialogUnitsToPixelsY;
  return QRect(DialogUnitsToPixelsX(control.x, m_baseUnits),
               DialogUnitsToPixelsY(control.y, m_baseUnits),
               DialogUnitsToPixelsX(control.width, m_baseUnits),
               DialogUnitsToPixelsY(control.height, m_baseUnits));
}

// Relies on the order of the table. The first radio button of a group must come before the others,
// because it creates the group they join, and the up-down must directly follow its buddy field.
// Each widget is a child of the dialog, which deletes it.
void CConverterDlg::CreateControls() {
  QWidget* previous = nullptr;
  for (const ControlTemplate& control : pmkapp::kDialogControls) {
    const QString text = FromUtf8(control.text);
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::VerticalLine:
        widget = MakeLine(QFrame::VLine, this);
        break;
      case ControlKind::HorizontalLine:
        widget = MakeLine(QFrame::HLine, this);
        break;
      case ControlKind::RadioFirstOfGroup:
        // Another entry of this kind would start a new group, and later radio buttons would join
        // that one.
        m_groupDirection = new QButtonGroup(this);
        [[fallthrough]];
      case ControlKind::Radio: {
        auto* radio = new RadioButton(text, this);
        m_groupDirection->addButton(radio, control.id);
        widget = radio;
        break;
      }
      case ControlKind::Label:
      case ControlKind::RightLabel: {
        auto* label = new QLabel(text, this);
        if (control.kind == ControlKind::RightLabel) {
          label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        }
        widget = label;
        break;
      }
      case ControlKind::PathEdit:
        widget = new QLineEdit(this);
        break;
      case ControlKind::NumberEdit: {
        auto* edit = new QLineEdit(this);
        // Read-only keeps typing out, but setText still works, so UpDownControl::Step and
        // SetControlText can change the number.
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // Drawn on white, not on the grey of a read-only field.
        QPalette palette = edit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
          palette.setColor(group, QPalette::Base, Qt::white);
        }
        edit->setPalette(palette);
        m_editCharsPerLine = edit;
        widget = edit;
        break;
      }
      case ControlKind::UpDown:
        // The buddy is whatever widget was built just before. If that is not a QLineEdit the cast
        // gives null, and the UpDownControl constructor uses its buddy at once.
        m_spinCharsPerLine = new UpDownControl(qobject_cast<QLineEdit*>(previous), this);
        widget = m_spinCharsPerLine;
        break;
      case ControlKind::PushButton:
      case ControlKind::DefaultButton: {
        auto* button = new QPushButton(text, this);
        // Enter presses the default button unless another push button has the focus, as push
        // buttons in a dialog are auto-default.
        button->setDefault(control.kind == ControlKind::DefaultButton);
        widget = button;
        break;
      }
      case ControlKind::CheckBox:
        widget = new QCheckBox(text, this);
        break;
      case ControlKind::ProgressBar: {
        m_progress = new QProgressBar(this);
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_progress->setTextVisible(false);
        widget = m_progress;
        break;
      }
      case ControlKind::HiddenMultiLine: {
        auto* edit = new QPlainTextEdit(this);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        // An explicit hide lasts when the dialog is shown, so the field stays out of sight but can
        // still hold text.
        edit->setVisible(false);
        widget = edit;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(this);
        label->setPixmap(m_hIcon.pixmap(32, 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::Bitmap: {
        auto* label = new ClickableLabel(this);
        label->setPixmap(QPixmap(QStringLiteral(":/bitmap129.png")));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setCursor(m_hCursor);
        widget = label;
        break;
      }
      case ControlKind::LinkLabel: {
        auto* label = new ClickableLabel(QStringLiteral(MORVANE_APP_HOME_PAGE_TEXT), this);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        label->setPalette(palette);
        label->setCursor(m_hCursor);
        widget = label;
        break;
      }
    }
    widget->setGeometry(DialogUnitsToPixels(control));
    // IdStatic does not identify a single control, so such widgets get no map entry and Control
    // cannot find them.
    if (control.id != pmkapp::IdStatic) {
      widget->setObjectName(QStringLiteral("control%1").arg(control.id));
      m_controls[control.id] = widget;
    }
    previous = widget;
  }

  // The up-down takes the right edge of its buddy, which gives up that much of its width.
  QRect buddy = m_editCharsPerLine->geometry();
  const int spinWidth = m_spinCharsPerLine->width();
  // QRect::right() is the last column inside the rectangle, hence the + 1. For a field at x 100
  // with width 40 and an up-down 12 wide, this gives 139 + 1 - 12 = 128; the field then shrinks to
  // 28 and ends at column 127, so the two touch without overlapping.
  m_spinCharsPerLine->setGeometry(buddy.right() + 1 - spinWidth, buddy.y(), spinWidth,
                                  buddy.height());
  buddy.setWidth(buddy.width() - spinWidth);
  m_editCharsPerLine->setGeometry(buddy);

  QWidget* before = nullptr;
  // setTabOrder links one pair at a time, so the ids a, b, c must be chained as a-b, then b-c.
  // Each id needs an entry in m_controls by now, or Control returns null.
  for (int id : pmkapp::kTabOrder) {
    if (before != nullptr) setTabOrder(before, Control(id));
    before = Control(id);
  }
  setTabOrder(before, Control(pmkapp::IdcPageResult));
  // Removes the control from both Tab and click focus.
  Control(pmkapp::IdcLineSplitter)->setFocusPolicy(Qt::NoFocus);
}

// The clicked signal fires when a button is clicked but not on setChecked, so the rules can change
// check states through SetCheckState without starting these handlers again.
void CConverterDlg::ConnectHandlers() {
  // Both casts depend on the widget class CreateControls chose for the id. With any other class
  // they give null, and connect then prints a warning and leaves the handler unconnected.
  auto button = [this](int id) { return qobject_cast<QAbstractButton*>(Control(id)); };
  auto label = [this](int id) { return qobject_cast<ClickableLabel*>(Control(id)); };
  connect(label(pmkapp::IdcHomePageLink), &ClickableLabel::clicked, this,
          &CConverterDlg::OnHomePage);
  connect(label(pmkapp::IdcHomePageBitmap), &ClickableLabel::clicked, this,
          &CConverterDlg::OnHomePage);
  connect(button(pmkapp::IdcTextToHtml), &QAbstractButton::clicked, this,
          &CConverterDlg::OnTextToHtml);
  connect(button(pmkapp::IdcHtmlToText), &QAbstractButton::clicked, this,
          &CConverterDlg::OnHtmlToText);
  connect(button(pmkapp::IdcBrowseSource), &QAbstractButton::clicked, this,
          &CConverterDlg::OnBrowseSource);
  connect(button(pmkapp::IdcBrowseDestination), &QAbstractButton::clicked, this,
          &CConverterDlg::OnBrowseDestination);
  connect(button(pmkapp::IdcVertical), &QAbstractButton::clicked, this, &CConverterDlg::OnVertical);
  connect(button(pmkapp::IdcConvert), &QAbstractButton::clicked, this, &CConverterDlg::OnConvert);
  connect(button(pmkapp::IdHelp), &QAbstractButton::clicked, this, &CConverterDlg::OnHelpButton);
  connect(button(pmkapp::IdOk), &QAbstractButton::clicked, this, &CConverterDlg::OnOK);
}

void CConverterDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  m_fontLink = MakeLinkFont();
  // Replaces the font inherited from the dialog for this label only; its geometry was already set
  // from the template and does not follow.
  Control(pmkapp::IdcHomePageLink)->setFont(m_fontLink);
  m_spinCharsPerLine->SetRange(pmkapp::kMinCharsPerLine, pmkapp::kMaxCharsPerLine);
  // The qualifier is needed here and in the handlers below: the bare name would find the member
  // function of the same name.
  pmkapp::OnInitDialog(*this, *this);
}

void CConverterDlg::OnTextToHtml() {
  pmkapp::OnTextToHtml(*this, *this);
}
void CConverterDlg::OnHtmlToText() {
  pmkapp::OnHtmlToText(*this);
}
void CConverterDlg::OnVertical() {
  pmkapp::OnVertical(*this, *this);
}
void CConverterDlg::OnBrowseSource() {
  pmkapp::OnBrowseSource(*this, *this);
}
void CConverterDlg::OnBrowseDestination() {
  pmkapp::OnBrowseDestination(*this, *this);
}
void CConverterDlg::OnConvert() {
  // Uses the converter given to the constructor, Zul_TxCvt unless the caller chose another.
  pmkapp::OnConvert(*this, *this, m_txCvt);
}

void CConverterDlg::OnOK() {
  // The dialog closes only if the rule agrees; otherwise it stays open with its contents.
  if (pmkapp::OnOK(*this, *this)) accept();
}

// The help file sits beside the program; the working directory is not consulted.
void CConverterDlg::OnHelpButton() {
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(kHelpFile);
  // If the file is missing, the button does nothing and shows no message.
  if (QFileInfo(path).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CConverterDlg::OnHomePage() {
  QDesktopServices::openUrl(QUrl(QStringLiteral(MORVANE_APP_HOME_PAGE)));
}

void CConverterDlg::EnableControl(int id, bool enable) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enable);
}

// Tries the widget classes in turn; none of them derives from another, so their order does not
// matter. An unknown id, or a control without text such as the progress bar, gives an empty
// string. The result is UTF-8.
std::string CConverterDlg::ControlText(int id) {
  QWidget* widget = Control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    text = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    text = button->text();
  } else if (auto* multiLine = qobject_cast<QPlainTextEdit*>(widget)) {
    text = multiLine->toPlainText();
  }
  return text.toStdString();
}

// Takes UTF-8 and ignores an unknown id. A number written into the characters-per-line field is
// neither clamped nor reported to the up-down, which picks it up at its next step.
void CConverterDlg::SetControlText(int id, const std::string& text) {
  QWidget* widget = Control(id);
  const QString value = QString::fromStdString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* multiLine = qobject_cast<QPlainTextEdit*>(widget)) {
    multiLine->setPlainText(value);
  }
}

int CConverterDlg::CheckState(int id) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  // An unknown id counts as unchecked.
  return button != nullptr && button->isChecked() ? 1 : 0;
}

void CConverterDlg::SetCheckState(int id, int state) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  if (button == nullptr) return;
  // An exclusive group keeps one button checked; unchecking the last needs it lifted.
  QButtonGroup* group = button->group();
  // Check boxes belong to no group here, so for them group is null and nothing has to be lifted.
  const bool exclusive = group != nullptr && group->exclusive();
  if (exclusive && state == 0) group->setExclusive(false);
  button->setChecked(state != 0);
  // Making the group exclusive again checks no button by itself, so it can remain with none
  // checked until one is set.
  if (exclusive && state == 0) group->setExclusive(true);
}

void CConverterDlg::SetProgressPosition(int position) {
  // QProgressBar ignores values outside its range of 0 to 100: 101 leaves the bar where it was.
  m_progress->setValue(position);
}

void CConverterDlg::FocusControl(int id) {
  QWidget* widget = Control(id);
  if (widget == nullptr) return;
  widget->setFocus(Qt::OtherFocusReason);
  // Selects the old text so that typing replaces it.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

void CConverterDlg::ShowMessage(std::string_view text, std::string_view caption,
                                pmkapp::MessageIcon icon) {
  // Information stands for every icon other than Warning and Error.
  QMessageBox::Icon boxIcon = QMessageBox::Information;
  if (icon == pmkapp::MessageIcon::Warning) boxIcon = QMessageBox::Warning;
  if (icon == pmkapp::MessageIcon::Error) boxIcon = QMessageBox::Critical;
  QMessageBox box(boxIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, this);
  // Blocks the calling rule until the user closes the box.
  box.exec();
}

std::optional<std::string> CConverterDlg::ChooseFile(const pmkapp::FileDialogRequest& request) {
  QFileDialog dialog(this, FromUtf8(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile also accepts the name of a file that does not exist, even when opening, so the caller
  // has to cope with a missing file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(FromUtf8(request.filter));
  // Qt completes a typed name with the suffix alone ("txt" for "*.txt").
  QString suffix = FromUtf8(request.defaultExtension);
  if (suffix.startsWith(QLatin1String("*."))) suffix.remove(0, 2);
  dialog.setDefaultSuffix(suffix);
  // Cancelling gives nullopt, which the caller can tell apart from a path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Qt returns paths with forward slashes; on Windows, C:/a/b.txt becomes C:\a\b.txt here.
  return QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
}

void CConverterDlg::PumpOneEvent() {
  // Handles all events that are waiting, not just one. Handlers of this dialog can therefore run
  // inside the call, and the caller must expect control states to have changed when it returns.
  QCoreApplication::processEvents();
}
