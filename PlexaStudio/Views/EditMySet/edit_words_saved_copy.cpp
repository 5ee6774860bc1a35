// edit_words_saved_copy: saving a changed copy of the set, what the save says, and the steps to load it.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

namespace plexa::views {

namespace {

using Json = EditWords::Json;

// Says that the samples are already loaded, so it belongs only after a step that loads a .KSC.
// Both lists of steps below keep that order.
QString loadClosing() {
    return QStringLiteral(" from this folder (\"Load \u2026KSC too\" off: the samples are already loaded).");
}

// The number 1 is part of the text, so this has to open a list and the steps after it count from
// 2.
QString saveFirst() {
    return QStringLiteral("  1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.");
}

}  // namespace

QString EditWords::saveCopyText() {
    // The ending _EDITED and the read-me's name are fixed text here, not read from a reply, so a
    // change in how copies are named has to be made here as well.
    return QStringLiteral("Writes the edited .PCG (its name ends in _EDITED) and a read-me with the change report, "
                          "\"READ ME - EDITED SET.txt\": into a new folder beside the set, or straight into the folder "
                          "you choose. Your set's own files stay as they are.");
}

QString EditWords::saveBesideChoice() { return QStringLiteral("Into a new folder beside the set"); }

QString EditWords::saveChosenChoice() { return QStringLiteral("Straight into a folder I choose\u2026"); }

QString EditWords::saveAgainChoice(const QString& folder) {
    return QStringLiteral("Straight into ") + folder + QStringLiteral(" again, where the last copy went");
}

QString EditWords::savedStatus(const Json& reply) {
    return QStringLiteral("Saved ") + fileName(text(reply, "pcgPath")) + QStringLiteral(" in ") + text(reply, "folder") +
           QStringLiteral(".");
}

QString EditWords::savedSampleFiles(const Json& reply) {
    const Json& files = editMemberOrNull(reply, "sampleFiles");
    // Anything but an array counts as no files. savedLines counts the same way and asks for this
    // line only when the count is above zero.
    const int count = files.is_array() ? int(files.size()) : 0;
    return QStringLiteral("  ") + fileName(text(reply, "sampleFolder")) + QStringLiteral(" (") +
           editPlural(count, "changed sample file") + QLatin1Char(')');
}

QStringList EditWords::savedLines(const Json& reply) {
    QStringList out;
    // The reply carries whole paths. The name is taken once here, so the list of files and the
    // loading steps say the same.
    const QString pcgName = fileName(text(reply, "pcgPath"));
    const QString listsName = fileName(text(reply, "companionPath"));
    const Json& files = editMemberOrNull(reply, "sampleFiles");
    const int fileCount = files.is_array() ? int(files.size()) : 0;
    out << QStringLiteral("Saved in ") + text(reply, "folder") + QStringLiteral(":");
    out << QStringLiteral("  ") + pcgName;
    // An empty name means the copy has no separate Set Lists file. The same test in the loading
    // steps drops their last step.
    if (!listsName.isEmpty()) out << QStringLiteral("  ") + listsName;
    out << QStringLiteral("  ") + fileName(text(reply, "readmePath"));
    if (fileCount > 0) out << savedSampleFiles(reply);
    // With no kept banks the sentence still has to read well, so "no Program or Combination bank"
    // stands in for the joined list.
    if (boolOf(reply, "onlyChangedBanks")) {
        const QStringList kept = strings(editMemberOrNull(reply, "keptBanks"));
        out << QStringLiteral("It holds only the banks you changed: ") +
                   (kept.isEmpty() ? QStringLiteral("no Program or Combination bank") : editJoined(kept, ", ")) +
                   QStringLiteral(", with your Set Lists, Drum Kits and Wave Sequences.");
    }
    const QString note = text(reply, "note");
    if (!note.isEmpty()) out << note;
    const QString checked = text(editMemberOrNull(reply, "checked"), "line");
    if (!checked.isEmpty()) out << checked;
    // The empty string makes a blank line between the paragraphs. The same is done before the
    // loading steps and before the optional notes at the end.
    out << QString() << QStringLiteral("What you changed:");
    QStringList labels;
    // Both lookups may fail: without "report" or "changes" this is null, the loop is skipped, and
    // labels stays empty.
    const Json& changed = editMemberOrNull(editMemberOrNull(reply, "report"), "changes");
    if (changed.is_array())
        for (const Json& entry : changed) {
            const QString label = text(entry, "label");
            if (!label.isEmpty()) labels << QStringLiteral("  ") + label;
        }
    // Decided by the labels gathered, so the heading above never stands without a line under it.
    if (labels.isEmpty()) labels << QStringLiteral("  nothing: this is an exact copy of your set");
    out << labels << QString() << QStringLiteral("How to load it:");
    // Changed sample files call for the longer way, where they are first merged into a copy of the
    // set's folder. Without them the set's own .KSC can be loaded where it is, and only the .PCG
    // comes from the new folder.
    if (fileCount > 0) {
        out << sampleLoadSteps(pcgName, listsName, fileName(text(reply, "sampleFolder")), fileCount, text(reply, "kscName"));
        // Where the folder of step 2 is, as the read-me says it: the copy may lie far from the set.
        if (const QString folder = text(reply, "ownFolderLine"); !folder.isEmpty()) out << QString() << folder;
    } else
        out << loadSteps(pcgName, listsName, text(reply, "ownKscStep"));
    // Saved straight onto a USB stick: when it may be pulled out.
    if (const QString drive = text(reply, "driveNote"); !drive.isEmpty()) out << QString() << drive;
    return out;
}

// Gives three steps, or four with a Set Lists file. The .KSC comes before the .PCG because the
// closing words of step 3 rely on the samples being loaded. An empty ownKscStep falls back to the
// general wording of step 2.
QStringList EditWords::loadSteps(const QString& pcgName, const QString& listsName, const QString& ownKscStep) {
    QStringList out{saveFirst(),
                    QStringLiteral("  2. ") + (ownKscStep.isEmpty()
                                                   ? QStringLiteral("Load your set's own .KSC as usual, from the set's own folder.")
                                                   : ownKscStep),
                    QStringLiteral("  3. Then load ") + pcgName + loadClosing()};
    if (!listsName.isEmpty()) out << QStringLiteral("  4. Then load ") + listsName + QStringLiteral(" (your Set Lists) from this folder.");
    return out;
}

QStringList EditWords::sampleLoadSteps(const QString& pcgName, const QString& listsName, const QString& sampleFolder,
                                       int fileCount, const QString& scriptName) {
    // Four steps, or five with a Set Lists file. The copying in step 2 must come before the load
    // in step 3, which reads the .KSC from that merged copy. Without a scriptName, step 3 just
    // says "the .KSC".
    QStringList out{saveFirst()};
    out << QStringLiteral("  2. Copy your set's own folder. Into that copy, copy everything inside the folder \"") + sampleFolder +
               QStringLiteral("\" (") + editPlural(fileCount, "file") +
               QStringLiteral("), keeping its folders, and let it replace the files it asks about. Your set's own folder stays as it is.");
    out << QStringLiteral("  3. Load ") + (scriptName.isEmpty() ? QStringLiteral("the .KSC") : scriptName) +
               QStringLiteral(" from that copy.");
    out << QStringLiteral("  4. Then load ") + pcgName + loadClosing();
    // This is step 5 here but step 4 in loadSteps, so adding a step to either list means
    // renumbering the literal numbers after it.
    if (!listsName.isEmpty()) out << QStringLiteral("  5. Then load ") + listsName + QStringLiteral(" (your Set Lists) from this folder.");
    return out;
}

}  // namespace plexa::views
