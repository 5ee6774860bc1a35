#pragma once
// cleanup_report: the report of the "Duplicates and unused sounds" window made of one set's
// clean-up reply: its title, what was checked, sections of lines (sounds stored twice, what
// nothing plays, sounds also in another set) and the plain text put on the clipboard, with a
// copy that tries again when the clipboard is busy. Pure data and text: it never calls the engine.
#include "utils/json_value.hpp"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace plexa::views {

class CleanupReport {
public:
    using Json = quorvex::Json;

    struct Section {
        QString title;
        QString explain;
        int count = 0;
        std::vector<QStringList> groups;
        bool grouped = false;
        QString header() const { return title + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'); }
        bool operator==(const Section&) const = default;
    };

    using ClipboardWriter = std::function<QCoro::Task<>(QString text)>;
    using ErrorReporter = std::function<void(std::exception_ptr failure)>;
    using Pause = std::function<QCoro::Task<>(std::chrono::milliseconds pause)>;

    static constexpr int kCopyAttempts = 5;
    static constexpr std::chrono::milliseconds kCopyPause{150};

    CleanupReport(const Json& reply, QString setName);

    const QString& setName() const { return m_setName; }
    QString title() const;
    QString summary() const;
    const std::vector<Section>& sections() const { return m_sections; }
    QString asText() const;

    // Puts the text on the clipboard, trying again after each failure; true when it got there.
    static QCoro::Task<bool> copyAsync(ClipboardWriter writer, QString text, ErrorReporter reporter, Pause pause = nullptr);

private:
    Json m_counts = Json::object();  // the reply's "counts"
    QString m_setName;
    std::vector<Section> m_sections;
};

}  // namespace plexa::views
