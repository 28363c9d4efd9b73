// Test helper for modal windows: run a step once the window is up, from its own loop.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs Body once the modal window W is up (from its own event loop).
inline void WhenShown(QWidget* W, std::function<void()> Body) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [W, timer, Body] {
    if (!W->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Body();
  });
  timer->start();
}
