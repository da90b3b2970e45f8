#pragma once

#include <QString>
#include <QWidget>

#include "ui_SubWidget.h"

// One channel row of the resistance-card widget: a caption and a read-only
// field with the channel's present setting.
class SubWidget : public QWidget {
  Q_OBJECT
 public:
  SubWidget(QString name, int number, QString value, QWidget* parent = nullptr);
  ~SubWidget() override;

  void SetTitle(QString name, int number);
  void SetValue(QString text);
  void SetValueEnabled(bool enabled);
  // Grey, borderless field for "NC" (not connected), white otherwise.
  void SetMarkedValue(QString text);

 private:
  Ui::SubWidgetClass ui;
};
