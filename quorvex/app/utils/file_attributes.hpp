// file_attributes: operating-system metadata names and the folder listings that leave them out.
//
// Set folders come from USB sticks and from copies made on macOS and Windows, so they carry
// ".DS_Store", "._" companions, "__MACOSX" folders and the like. This module is the engine's one
// definition of such metadata and holds the listings through which the engine looks into set
// folders: one folder, a case-insensitive wildcard search in a folder or a tree, and a top-down
// walk. Every listing is lazy (a caller that wants the first match stops the work there) and never
// hands out a metadata entry. Nothing here writes.
#pragma once

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvex {

namespace fs = std::filesystem;

// A single-pass sequence produced on demand. `next()` gives the next value or nothing at the end;
// range-for works too.
template <typename T>
class LazySequence {
public:
    using Producer = std::function<std::optional<T>()>;
    explicit LazySequence(Producer producer) : producer_(std::move(producer)) {}

    std::optional<T> next() {
        if (done_) return std::nullopt;
        std::optional<T> value = producer_();
        if (!value) done_ = true;
        return value;
    }

    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(LazySequence* owner) : owner_(owner) { advance(); }
        const T& operator*() const { return *current_; }
        const T* operator->() const { return &*current_; }
        iterator& operator++() { advance(); return *this; }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return !current_; }

    private:
        void advance() { current_ = owner_->next(); }
        LazySequence* owner_ = nullptr;
        std::optional<T> current_;
    };

    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

    // Consumes the rest into a vector.
    std::vector<T> to_vector() {
        std::vector<T> out;
        while (auto value = next()) out.push_back(std::move(*value));
        return out;
    }

private:
    Producer producer_;
    bool done_ = false;
};

using PathSequence = LazySequence<fs::path>;

// The metadata names as written; tests compare them lower-cased.
extern const std::vector<std::string> OS_METADATA_NAMES;

// True when the name begins with "._" or is one of the metadata names in any case.
bool is_file_attributes_name(std::string_view name);
// True when any component of the path (its root aside) is a metadata name. Text only.
bool is_file_attributes(const fs::path& path);
// "*.KSF" -> "*.[kK][sS][fF]": letters outside bracket classes match either case.
std::string any_case(std::string_view pattern);
// Shell-style match of one whole name ("*", "?", "[a-z]", "[!x]"), case-sensitive.
bool fnmatch_case(std::string_view name, std::string_view pattern);
// True when `base`'s components lead `path`'s, compared exactly as written.
bool path_lies_under(const fs::path& path, const fs::path& base);

// The names in the folder open as `folder` that match `pattern` in any case, in listing order,
// metadata left out. Each entry is judged as it stands itself, so a link there is never taken (nor
// followed); a folder that cannot be listed gives nothing.
std::vector<std::string> matching_names_in(int folder, std::string_view pattern);

// These listings and korg_walk refuse a folder path holding a NUL (refuse_nul_in_path).

// Matches in the folder and every folder below it (links to folders are not entered), each
// folder's own matches before those of its sub-folders.
PathSequence korg_rglob(const fs::path& folder, std::string_view pattern);
// The matches of korg_rglob, in no fixed order, the folders of each depth listed on a few threads.
std::vector<fs::path> korg_rglob_all(const fs::path& folder, std::string_view pattern);
// The folder's entries without metadata. A folder that cannot be listed raises the file-system
// fault when the sequence is first consumed.
PathSequence korg_iterdir(const fs::path& folder);

// A folder the walk could not list, with the operating-system error.
struct WalkError {
    fs::path path;
    std::error_code code;
    std::string message() const;  // "[Errno 13] Permission denied: '/x'"; a mount or a link in words
};

// One folder of a walk. A caller may remove names from `dirnames` before asking for the next
// folder, and the walk then keeps out of them.
struct WalkStep {
    std::string dirpath;
    std::vector<std::string> dirnames;
    std::vector<std::string> filenames;
};

struct WalkOptions {
    // Called once for each folder that cannot be listed; the walk goes on with the next folder.
    std::function<void(const WalkError&)> onerror;
};

// A top-down walk: a folder before everything below it, metadata folders pruned before descent,
// links to folders listed in dirnames but never entered.
class KorgWalk {
public:
    KorgWalk(fs::path top, WalkOptions options);

    // The next folder, or null at the end. The step stays valid until the next call.
    WalkStep* next();

    class iterator {
    public:
        using value_type = WalkStep;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(KorgWalk* owner) : owner_(owner), current_(owner->next()) {}
        WalkStep& operator*() const { return *current_; }
        WalkStep* operator->() const { return current_; }
        iterator& operator++() { current_ = owner_->next(); return *this; }
        void operator++(int) { current_ = owner_->next(); }
        bool operator==(std::default_sentinel_t) const { return current_ == nullptr; }

    private:
        KorgWalk* owner_ = nullptr;
        WalkStep* current_ = nullptr;
    };
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    void descend_from_current();

    WalkOptions options_;
    std::vector<std::string> pending_;  // folders still to visit, the next one at the back
    std::optional<WalkStep> current_;
};

KorgWalk korg_walk(const fs::path& folder, WalkOptions options = {});

// One folder's entries as the system lists them ("." and ".." left out), without a path made for
// each: a folder of thousands of samples is listed cheaply. Closed on every path out.
class FolderReader {
public:
    struct Entry {
        std::string_view name;  // valid until the next call
        unsigned char type;     // the listing's own type (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...)
    };
    explicit FolderReader(const fs::path& folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The next entry; none at the end or on a fault, which error() then tells.
    std::optional<Entry> next();
    // Why the folder could not be opened or read to its end; empty when it could.
    const std::error_code& error() const noexcept { return error_; }

private:
    void* dir_ = nullptr;
    std::error_code error_;
};

}  // namespace quorvex
