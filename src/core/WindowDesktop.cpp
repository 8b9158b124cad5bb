/*
 * Hands a path to the desktop's program and shows a box naming the path when that fails. Nothing
 * happens on the offscreen, minimal or an unnamed platform.
 */
#include "WindowDesktop.h"

#include "Globals.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QUrl>

void openWithDesktop(QWidget *parent, const QString &path)
{
    // Without a screen there is nobody to show the file or the box to.
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == u"offscreen" || platform == u"minimal")
        return;
    // An empty or blank path is never handed to the desktop and goes straight to the box.
    if (!path.trimmed().isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, kProgramTitle,
                                QStringLiteral("No program of this desktop could open it. Open it from there:\n")
                                    + QDir::toNativeSeparators(path),
                                QMessageBox::Ok, parent);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The box is owned by parent; deleting it on close frees it at once rather than when parent
    // goes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
