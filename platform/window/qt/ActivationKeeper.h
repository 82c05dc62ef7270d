#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

// The window that was active gets the activation back when a box or file dialog of Qt's closes,
// as no window manager may be there to give it.
class ActivationKeeper {
 public:
  ActivationKeeper() : m_pActive(QApplication::activeWindow()) {}
  ~ActivationKeeper() {
    if (m_pActive && m_pActive->isVisible()) m_pActive->activateWindow();
  }
  ActivationKeeper(const ActivationKeeper&) = delete;
  ActivationKeeper& operator=(const ActivationKeeper&) = delete;

 private:
  QPointer<QWidget> m_pActive;
};
