// Three controls the dialog needs that Qt does not have in this form: a label that reports clicks
// (the about area's bitmap and link), a radio button that is never a Tab stop, and an up-down
// control that sits on the right edge of its buddy field and writes its position into it as a
// number.
#pragma once

#include <QLabel>
#include <QRadioButton>
#include <QWidget>

class QLineEdit;
class QToolButton;

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Takes the focus when clicked, but Tab never lands on it. A QRadioButton of a group makes
// itself a Tab stop whenever it takes the focus (so that Tab reaches the group through its
// checked button); this one gives that up again.
class RadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit RadioButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

class UpDownControl : public QWidget {
  Q_OBJECT

 public:
  explicit UpDownControl(QLineEdit* buddy, QWidget* parent = nullptr);

  void SetRange(int minimum, int maximum);
  // Moves the position read from the buddy by `delta`, stopping at the ends of the range.
  void Step(int delta);

  QToolButton* UpButton() const { return m_buttonUp; }
  QToolButton* DownButton() const { return m_buttonDown; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* m_editBuddy;
  QToolButton* m_buttonUp;
  QToolButton* m_buttonDown;
  int m_nMinimum = 0;
  int m_nMaximum = 100;
  int m_nPosition = 0;
};
