#pragma once
// plexa_application: the application object. Its only addition to QApplication is that an
// exception escaping any event handler or slot is reported (logged, sealed into a crash bundle
// when it is the run's first, then shown by the main window) instead of tearing the app down.
#include <QApplication>

namespace plexa::shell {

class PlexaApplication : public QApplication {
    Q_OBJECT
public:
    PlexaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace plexa::shell
