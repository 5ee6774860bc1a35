#pragma once
// plexa_application: the application object. Its only addition to QApplication is that an
// exception escaping any event handler or slot is reported (logged, then shown by the main
// window) instead of tearing the app down, so the app keeps running.
#include <QApplication>

namespace plexa::app {

class PlexaApplication : public QApplication {
    Q_OBJECT
public:
    PlexaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace plexa::app
