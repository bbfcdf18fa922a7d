// Answers the modal windows a handler opens (message boxes, file dialogs) while the handler runs
// its nested event loop: every few milliseconds it looks for the active modal window and hands
// each new one to `answer` once, which must close it.
#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || answered_.contains(modal)) return;
      answered_.append(modal);
      answer_(modal);
    });
    timer_.start(5);
  }

 private:
  std::function<void(QWidget*)> answer_;
  QList<QPointer<QWidget>> answered_;
  QTimer timer_;
};
