/*
 * Carries plain text between UTF-8 strings and the application's clipboard through QString; both
 * directions return false without a clipboard, and reading also returns false when the text found
 * there is empty.
 */
#include "client/kd/grid/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

bool QtClipboardPort::SetText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

bool QtClipboardPort::GetText(std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  const QString value = clipboard->text();
  text = value.toUtf8().toStdString();
  return !text.empty();
}
