#pragma once
// picture_samples: the sample content of the picture switch's pages that need more than a bare
// window: an export in progress, a pop-out list, a load guide with a choice made, and the Logs &
// Audit page over a real engine; and the imported sets and listings the main window's pictures
// show. Each makes its widget and calls `ready` once it may be rendered.
#include "Engine/engine_session.hpp"
#include "Engine/row_models.hpp"

#include <QWidget>

#include <functional>
#include <vector>

namespace plexa::views::picture_samples {

using Ready = std::function<void(QWidget*)>;

// An export in its third stage, 1:23 in.
QWidget* exportProgressPicture(const Ready& ready);
// A Programs pop-out list of one bank, 40 lines.
QWidget* listWindowPicture(const Ready& ready);
// A two-step guide with a choice that is not for the set chosen.
QWidget* loadGuidePicture(const Ready& ready);
// The page alone at 1100 × 720 over a fresh engine's events, after a check of the chain.
QWidget* auditPicture(const Ready& ready);

// Three imported sets (the second one's folder missing, the third incomplete), and the first
// one's files.
std::vector<engine::PackageRow> samplePackages();
std::vector<engine::FileRow> sampleFiles();
// The first set as a browse source, and its listings.
engine::BrowseSource sampleSource();
engine::EngineSession::Browse<engine::ProgramRow> sampleProgramListing();
engine::EngineSession::Browse<engine::CombiRow> sampleCombiListing();

// The which-keyboard question after importing a DUDERU set.
QWidget* keyboardQuestionPicture(const Ready& ready);
// The About window with the build's version.
QWidget* aboutPicture(const Ready& ready);

// The export's name question, proposing the Set List's name.
QWidget* exportNamePicture(const Ready& ready);
// The export's result for a package that passed validation, with a load guide to follow.
QWidget* exportResultPicture(const Ready& ready);

}  // namespace plexa::views::picture_samples
