#pragma once
// export_folder_question: the last question before an export writes anything. The export name and
// the output folder stay open to change, and under them stands what the engine answers of them
// (`plexa.export_folder`): the folder it will write, why that folder is not named as typed, that
// an earlier package of that name is replaced, or why nothing can be written there. A change is
// asked again a moment after the typing stops, and only the answer to the newest question is
// shown; Export is off until the answer shown is the one for what the dialog holds, and while it
// is a refusal.
#include "Engine/engine_client.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace plexa::shell {
class ElidedLabel;
}

namespace plexa::views {

class ExportFolderQuestion : public QObject {
    Q_OBJECT
public:
    // What the engine answers of an output folder and a name.
    struct Answer {
        QString folderName;
        QString note;
        bool replaces = false;
        // The earlier package's files the keyboard saved over since it was exported: lost if the
        // export replaces it, so the user is asked first.
        QStringList savedOver;
        QString refusal;
        // A folder stands there, opened and judged: the engine writes the export only into that one.
        bool opened = false;
        // The system calls the folder's drive removable (a USB stick).
        bool removable = false;
        static Answer fromJson(const engine::Json& reply);
    };

    // The pause after the last change before the engine is asked.
    static constexpr std::chrono::milliseconds kPause{300};

    // `pickerTitle` titles the folder picker of "Change folder…". The panel is built here and
    // lives as long as whatever it is put in; the question is its child and goes with it.
    ExportFolderQuestion(engine::EngineClient& client, QString outputRoot, const QString& name, QString pickerTitle);

    QWidget* panel() const { return panel_; }
    QString outputRoot() const { return root_; }
    // The name as typed, as it will be sent: what it becomes is the engine's answer.
    QString packageName() const;
    // The answer shown, and whether it answers what the dialog holds now.
    const Answer& answer() const { return answer_; }
    bool isCurrent() const { return current_; }
    // Whether the dialog holds something the export may go ahead with.
    bool mayExport() const;
    // Whether the answer shown finds the folder, chosen earlier on a removable drive, on the
    // computer's own disk now (the drive taken out, its mount folder left): the export would write
    // onto the computer. Told, not refused: the user may want it there.
    bool driveGone() const { return driveGone_; }

    // Follows `exportButton`: on only while mayExport().
    void hookExport(QPushButton* exportButton);
    // Another output folder; asked again after the pause.
    void setOutputRoot(const QString& outputRoot);
    // Asks at once and waits for the answer (the dialog opens with it).
    QCoro::Task<> askNowAsync();

    // The stack of a panel of the export's questions, 420 to 460 wide, and its export name field
    // added to it: the label over a box holding `name`, at most 24 characters.
    static QVBoxLayout* questionStack(QWidget* panel, const QString& objectName);
    static QLineEdit* addNameField(QVBoxLayout* stack, const QString& name);

    // The words of the answer, as the panel shows them.
    static QString folderLine(const QString& folderName, const QString& outputRoot);
    static QString replacesLine(const QString& folderName, const QStringList& savedOver = {});
    // The question asked before an export replaces files the keyboard saved over.
    static QString savedOverQuestion(const QString& folderName, const QStringList& savedOver);
    static QString noNameLine();
    static QString driveGoneLine(const QString& outputRoot);

Q_SIGNALS:
    // An answer to the newest question has been shown.
    void answered();
    // Another output folder was chosen: what the checks found of the last one is of another drive.
    void folderChanged();

private:
    void changed();
    void ask();
    QCoro::Task<> askAsync(int question);
    void show(int question, const Answer& answer);
    void follow();
    QCoro::Task<> changeFolderAsync();

    engine::EngineClient& client_;
    QString root_;
    QString pickerTitle_;
    QWidget* panel_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    shell::ElidedLabel* folderPath_ = nullptr;
    QLabel* folderLine_ = nullptr;
    QLabel* noteLine_ = nullptr;
    QLabel* replacesLine_ = nullptr;
    QLabel* refusalLine_ = nullptr;
    QLabel* driveLine_ = nullptr;
    bool driveGone_ = false;
    QPointer<QPushButton> exportButton_;
    QTimer pause_;
    int asked_ = 0;  // the newest question's number
    Answer answer_;
    bool current_ = false;
};

}  // namespace plexa::views
