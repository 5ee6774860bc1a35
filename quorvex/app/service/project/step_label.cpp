/*
 * Keeps a step's label as a row of parts, so that a Set List's number can be looked up afresh
 * whenever the label is told. A number part carries its list's identity beside the text, which
 * text ignores and text_in matches against the given project.
 */
#include "service/project/step_label.hpp"

#include "utils/text_format.hpp"

namespace quorvex {

StepLabel::StepLabel(std::string text) {
    // Empty text adds no part, so a label made from "" still answers true to empty().
    if (!text.empty()) parts_.push_back(Part{std::move(text), {}});
}

StepLabel& StepLabel::add(std::string text) {
    if (!text.empty()) parts_.push_back(Part{std::move(text), {}});
    return *this;
}

StepLabel& StepLabel::add_list(TargetSetList& list) {
    parts_.push_back(Part{"Set List ", {}});
    parts_.push_back(Part{zero_padded(list.index), list.identify()});
    return *this;
}

std::string StepLabel::text() const {
    std::string out;
    for (const Part& part : parts_) out += part.text;
    return out;
}

std::string StepLabel::text_in(const Project& now) const {
    std::string out;
    for (const Part& part : parts_) {
        std::string words = part.text;
        // A list numbered 4 when the step was made and 9 in this project is told as 9.
        if (!part.list_id.empty())
            for (const TargetSetList& list : now.target_set_lists)
                if (list.id == part.list_id) {
                    words = zero_padded(list.index);
                    break;
                }
        out += words;
    }
    return out;
}

StepLabel naming_list(Project& project, std::string before, std::string_view list, std::string after) {
    StepLabel label(std::move(before));
    if (TargetSetList* named = project.get_target_set_list(list))
        label.add_list(*named);
    else
        label.add("Set List " + std::string(list));
    return std::move(label.add(std::move(after)));
}

}  // namespace quorvex
