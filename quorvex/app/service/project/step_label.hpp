// step_label: the words of one undo or redo step. A Set List it names is kept by the list's
// identity, so the words give the number the list has when they are told, not the one it had.
#pragma once

#include <string>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

class StepLabel {
public:
    StepLabel() = default;
    StepLabel(std::string text);  // NOLINT: a step's words without a Set List in them
    StepLabel(const char* text) : StepLabel(std::string(text)) {}  // NOLINT

    // Appends words.
    StepLabel& add(std::string text);
    // Appends "Set List " and the list's number, the list kept by its identity.
    StepLabel& add_list(TargetSetList& list);

    bool empty() const noexcept { return parts_.empty(); }
    // The words as they were made.
    std::string text() const;
    // The words with each Set List's number as `now` has it; a list `now` does not hold keeps the
    // number it had.
    std::string text_in(const Project& now) const;

private:
    struct Part {
        std::string text;     // words, or the number the list had
        std::string list_id;  // the list the number is of; empty for words
    };
    std::vector<Part> parts_;
};

// `before`, "Set List " and the number of `project`'s target Set List `list` (a Set List number),
// kept by its identity, then `after`; plain words when `project` holds no such list.
StepLabel naming_list(Project& project, std::string before, std::string_view list, std::string after);

}  // namespace quorvex
