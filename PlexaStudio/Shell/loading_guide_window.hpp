#pragma once
// loading_guide_window: shows a load guide after an export. On the left every load step with
// every setting the keyboard asks for, each choice as a selectable card saying when to take it
// and what it does; on the right what to set on the keyboard for the current choices and the
// cautions they raise. The recommended choices start selected. Nothing chosen here is sent
// anywhere: the window only helps the user set the keyboard. Built in code; its look comes from
// the theme's style classes and brushes.
#include "Shell/loading_guide.hpp"

#include <QDialog>
#include <QString>

#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace plexa::shell {

class LoadingGuideWindow : public QDialog {
public:
    // Builds the whole window for the guide and the exported folder and fits it to its screen.
    LoadingGuideWindow(LoadingGuide guide, QString folder, QWidget* owner = nullptr);

    // Rebuilds the summary and the cautions from the current choices.
    void refresh();
    // Opens the guide's read-me in the folder, or the folder when the read-me is not there.
    void openReadMe();

    const LoadChoices& choices() const { return m_choices; }
    // The header's title: a leading "Important: " dropped from a longer title, first letter upper-cased.
    static QString pageTitle(const QString& title);

private:
    QWidget* header();
    QWidget* steps();
    QWidget* setting(int step, int settingIndex, const LoadSetting& load);
    QWidget* sidePanel();
    QWidget* buttons();
    void choose(int step, int settingIndex, int option);
    void applyLocalLook();

    static QFrame* card(const QString& title, const QString& subtitle, QWidget* body);
    static QWidget* numbered(int number, const QString& text);
    static QFrame* chip(const QString& text, const QString& styleClass, const char* textBrush);
    static QLabel* wrapped(const QString& text, const char* brushKey);
    static void colored(QLabel* label, const char* brushKey);

    LoadingGuide m_guide;
    QString m_folder;
    LoadChoices m_choices;
    QWidget* m_summary = nullptr;
    QWidget* m_cautions = nullptr;
    // Per step and setting, its option cards in option order.
    std::vector<std::vector<std::vector<QFrame*>>> m_optionCards;
};

}  // namespace plexa::shell
