#pragma once
// sample_intake_window_base: what the main window needs of the sample import window, which
// turns the user's audio files into a new Multisample and its Program: it loads after it is
// shown, says when it created a sound and when it closed, and hands a refusal back to the main
// window, which may offer an import.
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace plexa::views {

class SampleIntakeWindowBase : public QWidget {
    Q_OBJECT
public:
    // Shows a refusal of the window over `owner`; `needsASet` when the engine said it asks for a set.
    using RefusalHook = std::function<QCoro::Task<>(QWidget* owner, QString message, bool needsASet)>;

    using QWidget::QWidget;
    virtual void setRefusalHook(RefusalHook hook) = 0;
    virtual QCoro::Task<> loadAsync() = 0;
    // The user's own set the sounds are added to, which the window's words then name; empty while
    // a new set is built.
    virtual void setAddingTo(const QString& ownSet) { Q_UNUSED(ownSet); }

Q_SIGNALS:
    // A new Multisample (this name) and its Program were made.
    void created(const QString& multisampleName);
    void closed();
};

}  // namespace plexa::views
