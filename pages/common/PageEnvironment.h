#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kvpage {

// What a page asks a file dialog for.
struct FileRequest {
  QWidget* parent = nullptr;
  QString title;
  QString directory;
  QString filter;        // e.g. "*.csv"
  bool several = false;  // several existing files, else one
};

// Returns the chosen paths in order; empty when the user cancelled.
using FileChooser = std::function<QStringList(const FileRequest&)>;

// The chooser of the program: a modal QFileDialog.
QStringList ChooseWithDialog(const FileRequest& request);

// Where a page keeps its files and how it asks the user for files. The
// program leaves every field empty; tests point the folders at temporary
// ones and answer file requests themselves.
struct PageEnvironment {
  QString settingsFolder;   // empty: the program's folder
  QString outputFolder;     // recordings; empty: the program's folder
  QString captureFolder;    // downloaded pictures; empty: the current folder
  FileChooser chooseFiles;  // empty: ChooseWithDialog

  QString SettingsFolder() const;
  QString OutputFolder() const;
  QString CaptureFolder() const;
  QStringList ChooseFiles(const FileRequest& request) const;
};

}  // namespace kvpage
