/*
 * Resolves a page's folders and its way of asking for files: a field that is set wins, an empty
 * one falls back to a default worked out at each call.
 */
#include "PageEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

namespace kvpage {

QStringList ChooseWithDialog(const FileRequest& request) {
  QFileDialog dialog(request.parent, request.title, request.directory, request.filter);
  dialog.setFileMode(request.several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString PageEnvironment::SettingsFolder() const {
  return settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : settingsFolder;
}

QString PageEnvironment::OutputFolder() const {
  return outputFolder.isEmpty() ? QCoreApplication::applicationDirPath() : outputFolder;
}

QString PageEnvironment::CaptureFolder() const {
  // The working directory of the process, so the result moves if that changes between calls.
  return captureFolder.isEmpty() ? QDir::currentPath() : captureFolder;
}

QStringList PageEnvironment::ChooseFiles(const FileRequest& request) const {
  return chooseFiles ? chooseFiles(request) : ChooseWithDialog(request);
}

}  // namespace kvpage
