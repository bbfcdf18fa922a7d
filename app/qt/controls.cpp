/*
 * Handles the mouse, focus and key events of the dialog's small custom widgets. In the up-down
 * control, the two arrow buttons and the Up and Down keys of the buddy field all end in Step. Step
 * rereads the field, moves the number, clamps it and writes it back, so the field and the stored
 * position agree after each step.
 */
#include "app/qt/controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

#include "app/core/data_exchange.h"

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The label keeps receiving the mouse after a press even when the pointer leaves it, so a
  // release outside its area must be ruled out here.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT clicked();
  }
}

RadioButton::RadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  setFocusPolicy(Qt::ClickFocus);
}

void RadioButton::focusInEvent(QFocusEvent* event) {
  QRadioButton::focusInEvent(event);
  setFocusPolicy(Qt::ClickFocus);
}

UpDownControl::UpDownControl(QLineEdit* buddy, QWidget* parent)
    : QWidget(parent),
      m_editBuddy(buddy),
      m_buttonUp(new QToolButton(this)),
      m_buttonDown(new QToolButton(this)) {
  for (QToolButton* button : {m_buttonUp, m_buttonDown}) {
    // Clicking an arrow must not take the focus from the field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  m_buttonUp->setArrowType(Qt::UpArrow);
  m_buttonDown->setArrowType(Qt::DownArrow);
  connect(m_buttonUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_buttonDown, &QToolButton::clicked, this, [this] { Step(-1); });
  // The arrow keys in the buddy move the position too.
  m_editBuddy->installEventFilter(this);
}

void UpDownControl::SetRange(int minimum, int maximum) {
  m_nMinimum = minimum;
  m_nMaximum = maximum;
  // Only the stored position is clamped; the buddy's text stays as it is until the next Step.
  m_nPosition = std::clamp(m_nPosition, minimum, maximum);
}

void UpDownControl::Step(int delta) {
  // The shown number wins over the stored one, since the field's text can be set from outside.
  // Text that does not parse leaves the last position in force. With the range 0 to 100 and "100"
  // shown, Step(1) computes 101 and writes 100 again.
  if (std::optional<int> shown = pmkapp::ParseDialogInteger(m_editBuddy->text().toStdString())) {
    m_nPosition = *shown;
  }
  m_nPosition = std::clamp(m_nPosition + delta, m_nMinimum, m_nMaximum);
  m_editBuddy->setText(QString::number(m_nPosition));
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editBuddy && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Returning true consumes the key, so the field itself does not see it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int upHeight = height() / 2;
  m_buttonUp->setGeometry(0, 0, width(), upHeight);
  // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
  m_buttonDown->setGeometry(0, upHeight, width(), height() - upHeight);
}
