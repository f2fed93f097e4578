#pragma once
// What a window says, as a screen reader and a person read it: every control's name, description,
// value and help through the accessibility interface, the window's title and every tip; and the
// language a test shows the windows in, set back when the test ends.
#include <QAccessible>
#include <QString>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "resources/Captions.h"
#include "resources/StringTable.h"

namespace shown_texts {

// Every text of node and the nodes below it, each named by where it was found.
inline void CollectTexts(QAccessibleInterface* node, const QString& where,
                         std::vector<std::pair<QString, QString>>& out, int depth = 0) {
    if (node == nullptr || depth > 8) {
        return;
    }
    const QString here = where + "/" + node->text(QAccessible::Name);
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                         QAccessible::Help}) {
        out.emplace_back(here, node->text(kind));
    }
    for (int i = 0; i < node->childCount(); ++i) {
        CollectTexts(node->child(i), here, out, depth + 1);
    }
}

// Every text an assistive technology or a person reads of window and its controls.
inline std::vector<std::pair<QString, QString>> ShownTexts(QWidget* window) {
    std::vector<std::pair<QString, QString>> texts;
    CollectTexts(QAccessible::queryAccessibleInterface(window), window->objectName(), texts);
    texts.emplace_back("title", window->windowTitle());
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        texts.emplace_back(child->objectName() + " tip", child->toolTip());
    }
    return texts;
}

// The texts of window that hold a Chinese character, as one readable list ("" for none).
inline std::string ChineseTexts(QWidget* window) {
    std::string found;
    for (const auto& [where, text] : ShownTexts(window)) {
        if (HasChineseCharacter(text.toStdWString())) {
            found += "\n  " + where.toStdString() + ": " + text.toStdString();
        }
    }
    return found;
}

// The UI language and the captions a test shows its windows in; the defaults (Chinese, the
// templates' captions) come back when it goes.
class CShownLanguage {
public:
    CShownLanguage(bool englishCaptions, std::uint16_t languageId = kLangIdChineseSimplified)
        : m_captions(EnglishCaptions()), m_language(GetUiLanguageId()) {
        SetEnglishCaptions(englishCaptions);
        SetUiLanguageId(languageId);
    }
    ~CShownLanguage() {
        SetEnglishCaptions(m_captions);
        SetUiLanguageId(m_language);
    }
    CShownLanguage(const CShownLanguage&) = delete;
    CShownLanguage& operator=(const CShownLanguage&) = delete;

private:
    bool m_captions;
    std::uint16_t m_language;
};

} // namespace shown_texts
