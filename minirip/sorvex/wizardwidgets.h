// What the three windows of the wizard share: twips as pixels, the window frame, the step
// headings, the drawn pictures and the picture buttons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace sorvex {

// Twips as pixels, at 15 twips a pixel.
constexpr int Tw(int Twips) { return Twips / 15; }

inline const QColor kGreen(0, 128, 0);  // &H00008000&

// The caption, a fixed single border without minimise and maximise buttons, and the size
// 4830 x 3765 twips with title and border.
void SetUpWizardWindow(QWidget* Form, const char* Name);

template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(QString::fromLatin1(Name));
  return W;
}

QLabel* TextLabel(QWidget* Parent, const QString& Text, int X, int Y, int W, int H);
// The step number (24 point, bold) and its title (green, 13.5 point).
void StepHeading(QWidget* Parent, const char* Number, const char* Title);
// The picture at the top left of every window.
QLabel* StepPicture(QWidget* Parent);
// A picture button with its tool tip.
QToolButton* PictureButton(QWidget* Parent, const char* Name, const QIcon& Picture,
                           const char* ToolTip, int X, int Y);
QIcon ArrowPicture(bool Right);
QIcon TickPicture(bool Ticked);
QIcon DiscPicture();

}  // namespace sorvex
