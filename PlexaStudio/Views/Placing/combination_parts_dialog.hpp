#pragma once
// combination_parts_dialog: the parts (timbres) of one Combination placed in the new set, each
// with what it plays, and a picker that makes a part play a Program of any imported set instead,
// after a preview of what that brings into the new set's sample memory; a replaced part can play
// its own Program again.
//
// The engine makes every change (`plexa.timbre_replace.set` and `.clear`); the dialog only shows
// and asks. Replies that come after the user moved on are dropped by per-kind request counters,
// one keep or clear runs at a time, and the dialog's own changes of its lists start no handler.
// After a change of the new set the flow raises `changed()`, so the window reloads what shows it.
#include "Views/Placing/combination_parts_words.hpp"
#include "Views/Common/flow_host.hpp"

#include <QDialog>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace plexa::views {

class CombinationPartsDialog : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{350};
    static constexpr int kProgramLimit = 200;
    static constexpr const char* kTryAgain = "That could not be done. Try again.";

    explicit CombinationPartsDialog(FlowHost& host, QObject* parent = nullptr);

    // Builds the dialog, loads the parts, shows it and ends when it is closed. Does nothing before
    // the engine has started.
    QCoro::Task<> showCombinationPartsAsync(QString targetSetList, int targetSlot, QString combinationName);

    // How long typing must pause before the Programs are asked for again; tests shorten it.
    std::chrono::milliseconds searchDelay() const { return m_searchDelay; }
    void setSearchDelay(std::chrono::milliseconds delay) { m_searchDelay = delay; }

Q_SIGNALS:
    // The dialog is about to be shown, with its parts (or the reason there are none) in place.
    void shown(QDialog* dialog);
    // A part was given another Program or its own again: the new set changed.
    void changed();
    // A reply, or its request's failure, was shown: "parts", "sets", "programs", "preview", "set"
    // or "clear". Replies that came too late are dropped without it.
    void replyShown(const QString& step);

private:
    FlowHost& m_host;
    std::chrono::milliseconds m_searchDelay = kSearchDelay;
};

}  // namespace plexa::views
