/*
 * Builds the display name of a target keyboard from its key: an exact search of the device table
 * gives the label, and a separate lower-cased prefix test decides whether the system note follows.
 */
#include "core/platform/target_label.hpp"

#include "models/project_schema.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::string_view FALLBACK_LABEL = "Korg Nautilus";

// Exact look-up: no trimming, no case folding (target_device_info folds; this must not).
std::string_view table_label(std::string_view key) {
    for (const TargetDevice& device : TARGET_DEVICES)
        if (device.key == key && !device.label.empty()) return device.label;
    return FALLBACK_LABEL;
}

}  // namespace

std::string target_label(std::optional<std::string_view> target_device) {
    // An absent key becomes empty text, which lacks the prefix tested below, so the note is added.
    std::string_view key = target_device.value_or(std::string_view());
    std::string label(table_label(key));
    if (lower_unicode(key).starts_with("duderu")) return label;
    return label + std::string(NAUTILUS_SYSTEM_NOTE);
}

}  // namespace quorvex
