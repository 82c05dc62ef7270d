#pragma once

#include <QWidget>

#include "platform/window/WindowTypes.h"

// For tests that drive windows with QTest: the widget of a window (the top-level window of a
// dialog, the control's own widget otherwise), and back.
QWidget* AfxWidgetOf(HWND hWnd);
HWND AfxWindowOfWidget(const QWidget* pWidget);
