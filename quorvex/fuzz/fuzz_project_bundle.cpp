// Feeds arbitrary bytes to the project-file reader: every input must either give a project or be
// refused with a ValueError/TypeError, never crash. What reads also goes through the document
// reader and back to its stored form, and a sealed copy must open to the same document.
#include <cstdint>
#include <cstdlib>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "utils/faults.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    Json document;
    try {
        document = load_project_payload(ByteView(data, size));
    } catch (const ValueError&) {
        return 0;
    }
    if (!document.is_object()) std::abort();
    if (unseal_project(seal_project(document)) != document) std::abort();
    try {
        Project project = Project::from_dict(document);
        Json form = project.to_dict();
        if (project.to_json_text() != dump_json_compact(form)) std::abort();
        Project again = Project::from_dict(form);
        if (again.to_dict() != form) std::abort();
    } catch (const ValueError&) {
    } catch (const TypeError&) {
    }
    return 0;
}
