#pragma once
// list_window: a plain, resizable, non-modal window over its owner that lists lines of text in a
// monospace font. The Programs and Combinations pages open their pop-out lists with it, as does
// the Multisamples view.
#include <QString>
#include <QStringList>
#include <QWidget>

namespace plexa::shell {

class ListWindow {
public:
    // Opens the window centred on the owner, fitted to its screen, owned by the owner and
    // deleted when closed. The lines are copied; the list shows them through a model, so
    // thousands open at once.
    static QWidget* open(QWidget* owner, const QString& title, const QString& subtitle, const QStringList& lines);
};

}  // namespace plexa::shell
