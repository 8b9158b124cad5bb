#pragma once
// Handing a file or directory to the desktop's own program for it.

class QString;
class QWidget;

// Opens path with the desktop's program for it (a directory in its file manager). Where no
// desktop launcher exists or it refuses, a box over parent says so and names the path, so
// that the operator can open it by hand. Returns at once: the box does not wait.
void openWithDesktop(QWidget *parent, const QString &path);
