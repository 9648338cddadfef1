// Keyboard mnemonics: the letter after "&" in a menu entry, label, button,
// group box or tab. Two of them with the same letter in one menu, or shown
// at once in one window, make Alt+letter reach only one, or neither.
//
//   std::string clash = test_support::MnemonicClashes(test_support::MnemonicTexts(dialog));
//   EXPECT_EQ(clash, "");
//
// Header-only. Threads: the user-interface thread.
#ifndef QUARNEL_TESTS_SUPPORT_MNEMONICS_H_
#define QUARNEL_TESTS_SUPPORT_MNEMONICS_H_

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QTabBar>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace test_support {

// The mnemonic's letter in lower case; a null QChar when the text has
// none ("&&" is an ampersand).
inline QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// The texts with a mnemonic that root and its children show: labels with
// a buddy, buttons, group boxes and tabs.
inline std::vector<QString> MnemonicTexts(const QWidget* root) {
  std::vector<QString> out;
  std::vector<const QWidget*> widgets{root};
  for (const QWidget* w : root->findChildren<QWidget*>()) widgets.push_back(w);
  for (const QWidget* w : widgets) {
    if (!w->isVisible()) continue;
    if (auto l = qobject_cast<const QLabel*>(w)) {
      if (l->buddy() != nullptr) out.push_back(l->text());
    } else if (auto b = qobject_cast<const QAbstractButton*>(w)) {
      out.push_back(b->text());
    } else if (auto g = qobject_cast<const QGroupBox*>(w)) {
      out.push_back(g->title());
    } else if (auto t = qobject_cast<const QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) out.push_back(t->tabText(i));
    }
  }
  return out;
}

// One line for each letter that two or more of the texts share; empty
// when none do.
inline std::string MnemonicClashes(const std::vector<QString>& texts) {
  std::map<QChar, std::vector<QString>> by_letter;
  for (const QString& t : texts)
    if (const QChar c = MnemonicOf(t); !c.isNull()) by_letter[c].push_back(t);
  std::string out;
  for (const auto& [letter, holders] : by_letter) {
    if (holders.size() < 2) continue;
    out += "Alt+" + QString(letter).toUpper().toStdString() + ":";
    for (const QString& h : holders) out += " \"" + h.toStdString() + "\"";
    out += "\n";
  }
  return out;
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_MNEMONICS_H_
