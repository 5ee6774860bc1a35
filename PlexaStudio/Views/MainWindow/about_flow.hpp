#pragma once
// about_flow: the About window: the brand tile, the version, who makes the app, the trademark
// notice and the credits of the instrument pictures, with a button that opens the maker's web
// page. It opens with or without an engine and keeps nothing; a failure goes to the status line.
#include "Engine/destination_choices.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Common/flow_host.hpp"

#include <QDialog>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace plexa::views {

class AboutFlow : public QObject {
    Q_OBJECT
public:
    // Settings of the build: the maker's web address as the button shows it, and the page it opens.
    static constexpr const char* kWebsiteText = "corvane.com";
    static constexpr const char* kWebsiteUrl = "https://corvane.com/plexa-studio";
    static constexpr int kContentWidth = 420;

    explicit AboutFlow(FlowHost& host, QObject* parent = nullptr);

    // Shows the dialog; its web address button opens the maker's page in the browser.
    QCoro::Task<> showAboutAsync();

    // The app's version, else the engine's, else "—".
    static QString version(const engine::EngineSession* session);
    // One picture's credit line: title, " - ", author, ", ", licence, " (", licence link, ")",
    // ", changed" when changed, ". " and the source; parts the table leaves empty are left out
    // with their separators, and a picture without a title is named by its file.
    static QString creditLine(const engine::InstrumentPictures::Picture& picture);
    // The dialog, built and not shown (results: 1 the web address, 0 Close).
    static QDialog* aboutDialog(QWidget* owner, const QString& version);

private:
    FlowHost& m_host;
};

}  // namespace plexa::views
