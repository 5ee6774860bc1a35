// export_folder_question: the export name and output folder with the engine's answer of them
// (see the header).
#include "Views/Export/export_folder_question.hpp"

#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/window_placement.hpp"
#include "Shell/window_text.hpp"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <utility>

namespace plexa::views {

// A refusal is carried as text, not as a flag: an empty `refusal` means the folder and name were
// accepted, and both mayExport and show decide by that.
ExportFolderQuestion::Answer ExportFolderQuestion::Answer::fromJson(const engine::Json& reply) {
    Answer out;
    out.folderName = engine::reply::text(reply, "folderName");
    out.note = engine::reply::text(reply, "note");
    out.replaces = engine::reply::isTrue(reply, "replaces");
    // Entries that are not strings are skipped, so each name kept here can be joined straight into
    // the sentences shown to the user.
    for (const engine::Json& name : engine::reply::optionalArray(reply, "savedOver"))
        if (name.is_string()) out.savedOver.append(QString::fromStdString(name.get<std::string>()));
    out.refusal = engine::reply::text(reply, "refusal");
    out.opened = engine::reply::isTrue(reply, "opened");
    out.removable = engine::reply::isTrue(reply, "removable");
    return out;
}

QString ExportFolderQuestion::folderLine(const QString& folderName, const QString& outputRoot) {
    return QStringLiteral("Writes the folder \u201c%1\u201d in %2.").arg(folderName, outputRoot);
}

// The list picks the wording. With none saved over, the plain replacement sentence is used; with
// one file, "a.bin in it was saved over", and with two, "a.bin, b.bin in it were saved over".
QString ExportFolderQuestion::replacesLine(const QString& folderName, const QStringList& savedOver) {
    if (!savedOver.isEmpty())
        return QStringLiteral("An earlier package of this name stands in \u201c%1\u201d, and %2 in it %3 saved over "
                              "since it was exported (your keyboard may have saved your set there): Export asks "
                              "before it replaces them.")
            .arg(folderName, savedOver.join(QStringLiteral(", ")),
                 savedOver.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return QStringLiteral("An earlier package of this name stands in \u201c%1\u201d: it is replaced once the new one "
                          "is whole.")
        .arg(folderName);
}

QString ExportFolderQuestion::savedOverQuestion(const QString& folderName, const QStringList& savedOver) {
    const bool one = savedOver.size() == 1;
    // The four texts go in through one arg call, which fills the places in a single pass, so a
    // file or folder name that itself contains "%3" stays as it is. %4 appears three times and
    // gets the same pronoun each time.
    return QStringLiteral("%1 in \u201c%2\u201d %3 saved over since this package was exported: your keyboard may have "
                          "saved your set there. Exporting replaces %4, and what was saved there is lost. To keep %4, "
                          "cancel and export under another name, or move %4 out of that folder first.")
        .arg(savedOver.join(QStringLiteral(", ")), folderName, one ? QStringLiteral("was") : QStringLiteral("were"),
             one ? QStringLiteral("it") : QStringLiteral("them"));
}

QString ExportFolderQuestion::driveGoneLine(const QString& outputRoot) {
    return QStringLiteral("The USB drive you chose is not there: %1 is now a folder on this computer's own disk, so "
                          "the package would be written onto the computer, not onto the drive. Plug the drive in and "
                          "choose its folder again, or export here to keep the package on this computer.")
        .arg(outputRoot);
}

QString ExportFolderQuestion::noNameLine() {
    return QStringLiteral("Type a name with at least one letter or digit.");
}

// The layout is installed on the panel and belongs to it; the returned pointer is only for adding
// to it. Widgets added later become the panel's children.
QVBoxLayout* ExportFolderQuestion::questionStack(QWidget* panel, const QString& objectName) {
    panel->setObjectName(objectName);
    panel->setMinimumWidth(420);
    panel->setMaximumWidth(460);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    return stack;
}

QLineEdit* ExportFolderQuestion::addNameField(QVBoxLayout* stack, const QString& name) {
    stack->addWidget(
        shell::wrappingText(QStringLiteral("Export name"), QStringLiteral("plexa.exportNameLabel"), 12, 400, 0.8));
    auto* box = new QLineEdit;
    box->setObjectName(QStringLiteral("plexa.exportName"));
    box->setAccessibleName(QStringLiteral("Export name"));
    // The limit also holds for text set from code: a proposed name of 30 characters keeps its
    // first 24.
    box->setMaxLength(24);
    box->setText(name);
    box->setPlaceholderText(QStringLiteral("MY_PLEXA"));
    stack->addWidget(box);
    return box;
}

// The client is kept by reference and must outlive the question. Nothing is asked here: until
// askNowAsync or a change brings an answer, the answer lines stay hidden and mayExport is false.
ExportFolderQuestion::ExportFolderQuestion(engine::EngineClient& client, QString outputRoot, const QString& name,
                                           QString pickerTitle)
    : client_(client), root_(std::move(outputRoot)), pickerTitle_(std::move(pickerTitle)) {
    panel_ = new QWidget;
    // Being the panel's child, the question is deleted with it, so it has to be created with new.
    setParent(panel_);
    QVBoxLayout* stack = questionStack(panel_, QStringLiteral("plexa.exportFolderPanel"));
    // The box is filled before textChanged is connected below, so the proposed name does not count
    // as a change and starts no timer.
    nameBox_ = addNameField(stack, name);

    stack->addSpacing(4);
    stack->addWidget(
        shell::wrappingText(QStringLiteral("Output folder"), QStringLiteral("plexa.exportFolderLabel"), 12, 400, 0.8));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    folderPath_ = new shell::ElidedLabel(root_);
    folderPath_->setObjectName(QStringLiteral("plexa.exportFolder"));
    // A path is shown letter for letter, even when it holds characters that could be read as
    // markup.
    folderPath_->setTextFormat(Qt::PlainText);
    row->addWidget(folderPath_, 1);
    auto* change = new QPushButton(QString::fromUtf8("Change folder…"));
    change->setObjectName(QStringLiteral("plexa.exportChangeFolder"));
    // Push buttons in a dialog are auto-default otherwise, and Enter in the name box could then
    // open the folder picker.
    change->setAutoDefault(false);
    row->addWidget(change);
    stack->addLayout(row);

    stack->addSpacing(4);
    folderLine_ = shell::wrappingText(QString(), QStringLiteral("plexa.exportFolderName"), 0, 600);
    noteLine_ = shell::wrappingText(QString(), QStringLiteral("plexa.exportFolderNote"), 0, 400, 0.85);
    replacesLine_ = shell::wrappingText(QString(), QStringLiteral("plexa.exportFolderReplaces"));
    refusalLine_ = shell::wrappingText(QString(), QStringLiteral("plexa.exportFolderRefusal"), 0, 600);
    driveLine_ = shell::wrappingText(QString(), QStringLiteral("plexa.exportFolderDriveGone"), 0, 600);
    // This order is the order on screen: the warning about the missing drive stands above the
    // folder line.
    for (QLabel* line : {driveLine_, folderLine_, noteLine_, replacesLine_, refusalLine_}) {
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setVisible(false);
        stack->addWidget(line);
    }

    // Each change restarts the single shot. Keys typed at 0, 200 and 400 ms lead to one question,
    // at 700 ms.
    pause_.setSingleShot(true);
    pause_.setInterval(kPause);
    connect(&pause_, &QTimer::timeout, this, &ExportFolderQuestion::ask);
    connect(nameBox_, &QLineEdit::textChanged, this, &ExportFolderQuestion::changed);
    connect(change, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("ExportFolderQuestion.ChangeFolder"), changeFolderAsync()); });
}

QString ExportFolderQuestion::packageName() const {
    return nameBox_->text();
}

bool ExportFolderQuestion::mayExport() const {
    // `current_` has to be tested too, since `answer_` keeps the previous answer while a new one
    // is awaited.
    return current_ && answer_.refusal.isEmpty() && !answer_.folderName.isEmpty() && !packageName().trimmed().isEmpty();
}

void ExportFolderQuestion::hookExport(QPushButton* exportButton) {
    exportButton_ = exportButton;
    // Applied at once, so a button handed over enabled goes off when there is no answer yet.
    follow();
}

void ExportFolderQuestion::setOutputRoot(const QString& outputRoot) {
    root_ = outputRoot;
    folderPath_->setText(root_);
    changed();
    Q_EMIT folderChanged();
}

void ExportFolderQuestion::changed() {
    // What is shown no longer answers what the dialog holds: the next answer will.
    current_ = false;
    // Raising the number here, not when the timer fires, also outdates an answer still under way:
    // if question 3 is pending and a key makes it 4, the reply to 3 is dropped on arrival.
    ++asked_;
    follow();
    pause_.start();
}

void ExportFolderQuestion::ask() {
    // The number is the one changed() gave; raising it again is not needed.
    shell::detach(QStringLiteral("ExportFolderQuestion.Ask"), askAsync(asked_));
}

QCoro::Task<> ExportFolderQuestion::askNowAsync() {
    // A pending timer would ask the same contents a second time.
    pause_.stop();
    co_await askAsync(++asked_);
}

QCoro::Task<> ExportFolderQuestion::askAsync(int question) {
    const QString name = packageName();
    // A blank name is answered here without a call to the engine, but goes through show like any
    // other answer, so the number check and the button still apply.
    if (name.trimmed().isEmpty()) {
        Answer none;
        none.refusal = noNameLine();
        show(question, none);
        co_return;
    }
    // The dialog may close during the call and take this object with it. After the await only
    // locals are touched until `alive` has been checked.
    QPointer<ExportFolderQuestion> alive(this);
    Answer answer;
    try {
        const engine::Json reply = co_await client_.callAsync(
            QStringLiteral("plexa.export_folder"), engine::JsonArgs::of("outputRoot", root_, "packageName", name));
        answer = Answer::fromJson(reply);
    } catch (const engine::EngineException& refused) {
        // An engine error and any other failure both become the refusal text, so a failed call
        // keeps Export off and tells why.
        answer.refusal = refused.error().message;
    } catch (...) {
        answer.refusal = shell::CrashReporter::message(std::current_exception());
    }
    if (alive) show(question, answer);
}

void ExportFolderQuestion::show(int question, const Answer& answer) {
    // An answer to an earlier question than the newest is passed over.
    if (question != asked_) return;
    answer_ = answer;
    // A refusal is current as well; it is its text that keeps Export off. As the number matched,
    // `root_` is still the folder that was asked about.
    current_ = true;
    const bool refused = !answer.refusal.isEmpty();
    folderLine_->setText(refused ? QString() : folderLine(answer.folderName, root_));
    folderLine_->setVisible(!refused);
    noteLine_->setText(refused ? QString() : answer.note);
    noteLine_->setVisible(!refused && !answer.note.isEmpty());
    replacesLine_->setText(!refused && answer.replaces ? replacesLine(answer.folderName, answer.savedOver) : QString());
    replacesLine_->setVisible(!refused && answer.replaces);
    refusalLine_->setText(answer.refusal);
    refusalLine_->setVisible(refused);
    // The drive the folder was chosen on is remembered, so that the folder found on the computer's
    // own disk later is told before anything is written there.
    const QString folder = QDir::cleanPath(root_);
    if (answer.removable) shell::LastFolder::rememberRemovable(shell::FolderKind::Packages, folder);
    // All three must hold: the drive is not removable now, a folder was opened there, and that
    // same path was remembered from a removable drive. Cleaning the path first makes
    // "/media/stick/" and "/media/stick" equal.
    driveGone_ = !answer.removable && answer.opened &&
                 shell::LastFolder::removableFolder(shell::FolderKind::Packages) == folder;
    driveLine_->setText(driveGone_ ? driveGoneLine(root_) : QString());
    driveLine_->setVisible(driveGone_);
    // Comes after `answer_` and `current_` are set, because mayExport reads both; listeners to
    // answered() then find the button already right.
    follow();
    Q_EMIT answered();
}

void ExportFolderQuestion::follow() {
    // The QPointer is null before hookExport and again once the button is destroyed.
    if (exportButton_) exportButton_->setEnabled(mayExport());
}

QCoro::Task<> ExportFolderQuestion::changeFolderAsync() {
    QPointer<ExportFolderQuestion> alive(this);
    const std::optional<QString> folder =
        co_await shell::DialogService::pickFolderOf(shell::FolderKind::Packages, panel_->window(), pickerTitle_);
    // The picker can outlast the dialog, so `alive` is tested before any member is used. A
    // cancelled or blank choice leaves the folder and its answer as they were.
    if (!alive || !folder || folder->trimmed().isEmpty()) co_return;
    setOutputRoot(*folder);
}

}  // namespace plexa::views
