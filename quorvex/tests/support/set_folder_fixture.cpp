#include "support/set_folder_fixture.hpp"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

#include "parsers/chunk_reader.hpp"
#include "support/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/file_io.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

namespace {

std::string stem_of(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

bool capabilities(cap_user_data_t data, bool set) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    long rc = set ? ::syscall(SYS_capset, &header, data) : ::syscall(SYS_capget, &header, data);
    return rc == 0;
}

constexpr unsigned kDacBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

SetFolder build_set_folder(const fs::path& parent, const SetFolderFixture& fixture) {
    SetFolder set;
    set.root = parent / fixture.name;
    fs::create_directories(set.root);
    set.pcg = set.root / (fixture.name + ".PCG");
    write_file(set.pcg, fixture.pcg_bytes);

    std::string samples_folder = fixture.samples_folder.empty() ? fixture.name : fixture.samples_folder;
    fs::path kmp_folder = set.root / samples_folder;
    fs::create_directories(kmp_folder);
    std::vector<std::string> lines{"#KORG Script Version 1.0"};
    for (const auto& multisample : fixture.multisamples) {
        std::vector<std::string> ksf_names;
        for (const auto& sample : multisample.samples) ksf_names.push_back(sample.first);
        KmpFixture kmp = multisample.kmp_given ? multisample.kmp : kmp_for_samples(ksf_names, 1, stem_of(multisample.kmp_name));
        fs::path kmp_path = kmp_folder / multisample.kmp_name;
        write_file(kmp_path, kmp_bytes(kmp));
        set.kmp_files.push_back(kmp_path);
        lines.push_back(multisample.kmp_name);
        fs::path sample_folder = kmp_folder / (multisample.folder.empty() ? stem_of(multisample.kmp_name) : multisample.folder);
        fs::create_directories(sample_folder);
        for (const auto& [name, ksf] : multisample.samples) {
            write_file(sample_folder / name, ksf_bytes(ksf));
            set.ksf_files.push_back(sample_folder / name);
        }
    }
    set.ksc = set.root / (fixture.name + ".KSC");
    write_file(set.ksc, ksc_text(fixture.ksc_lines.value_or(lines)));
    if (fixture.userbank_ksc_lines) {
        set.userbank_ksc = set.root / (fixture.name + "_UserBank.KSC");
        write_file(set.userbank_ksc, ksc_text(*fixture.userbank_ksc_lines));
    }
    if (fixture.os_clutter) set.clutter = add_os_clutter(set.root);
    return set;
}

std::vector<fs::path> add_os_clutter(const fs::path& root) {
    std::vector<fs::path> folders{root};
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) continue;
        if (it->is_directory()) folders.push_back(it->path());
        else if (it->is_regular_file()) files.push_back(it->path());
    }
    std::vector<fs::path> made;
    auto add = [&](const fs::path& path, const std::string& bytes) {
        write_file(path, bytes);
        made.push_back(path);
    };
    for (const auto& folder : folders) {
        add(folder / ".DS_Store", std::string("\0\0\0\1Bud1", 8));
        add(folder / "Thumbs.db", "thumbs");
        add(folder / "desktop.ini", "[.ShellClassInfo]\r\n");
    }
    fs::path macosx = root / "__MACOSX";
    made.push_back(macosx);
    for (const auto& file : files) {
        // The companion carries the file's own extension, so a "*.KSF" search meets it.
        add(file.parent_path() / ("._" + file.filename().string()), std::string("\0\5\26\7", 4));
        fs::path relative = fs::relative(file, root);
        add(macosx / relative.parent_path() / ("._" + file.filename().string()), std::string("\0\5\26\7", 4));
        add(macosx / relative, "a resource fork copy");
    }
    fs::create_directories(root / ".Trashes" / "501");
    made.push_back(root / ".Trashes");
    add(root / ".Trashes" / "501" / "OLD.KSF", "deleted sample");
    return made;
}

std::string copying_tool_name(const std::string& name) {
    std::string out = name;
    std::replace(out.begin(), out.end(), '\'', '_');
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

void copy_renamed(const fs::path& from, const fs::path& to,
                  const std::function<std::string(const std::string&)>& rename) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        fs::path target = to / rename(entry.path().filename().string());
        if (entry.is_directory()) copy_renamed(entry.path(), target, rename);
        else fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

FileRecord file_record_for(const fs::path& root, const fs::path& file, const std::string& id) {
    FileRecord record;
    record.id = "file-" + file.filename().string();
    record.donor_record_id = id;
    record.path = file.string();
    record.relative_path = file.lexically_relative(root).generic_string();
    record.name = file.filename().string();
    std::string extension = stem_of(record.name) == record.name ? "" : record.name.substr(stem_of(record.name).size());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    record.extension = extension;
    std::error_code ignored;
    record.size = static_cast<std::int64_t>(fs::file_size(file, ignored));
    return record;
}

DonorRecord donor_record_for(const fs::path& root, const std::string& id) {
    DonorRecord donor;
    donor.id = id;
    donor.name = root.filename().string();
    donor.root_path = root.string();
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().filename().string();
        bool metadata = name.rfind("._", 0) == 0 || name == ".DS_Store" || name == "__MACOSX" || name == ".Trashes" ||
                        name == "Thumbs.db" || name == "desktop.ini";
        if (metadata) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::error_code error;
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        FileRecord record = file_record_for(root, file, id);
        if (record.extension == ".pcg") donor.pcg_files.push_back(record);
        else if (record.extension == ".ksc") donor.ksc_files.push_back(record);
        else if (record.extension == ".kmp") donor.kmp_files.push_back(record);
        else if (record.extension == ".ksf") donor.ksf_files.push_back(record);
        else donor.other_files.push_back(record);
    }
    return donor;
}

PermissionsEnforced::PermissionsEnforced() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false)) throw std::runtime_error("capget failed");
    data[0].effective &= ~kDacBits;
    if (!capabilities(data, true)) throw std::runtime_error("capset failed");
    dropped_ = true;
}

PermissionsEnforced::~PermissionsEnforced() {
    if (!dropped_) return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false)) return;
    data[0].effective |= (data[0].permitted & kDacBits);
    capabilities(data, true);
}

SetFolder piano_set_folder(const fs::path& parent, const std::string& name, std::string pcg_bytes) {
    SetFolderFixture fixture;
    fixture.name = name;
    fixture.pcg_bytes = std::move(pcg_bytes);
    MultisampleFixture piano;
    piano.samples = {{"PIANO_C2.KSF", {}}, {"PIANO_C3.KSF", {}}};
    fixture.multisamples.push_back(piano);
    return build_set_folder(parent, fixture);
}

SetFolder userbank_donor_set(const fs::path& parent, const std::string& name, std::string_view uuid,
                             const std::vector<int>& numbers, int audio_step, std::string pcg_bytes) {
    SetFolderFixture fixture;
    fixture.name = name;
    fixture.pcg_bytes = std::move(pcg_bytes);
    std::vector<std::string> ksc{"#KORG Script Version 1.0", "#uuid:" + std::string(uuid)};
    std::vector<std::string> userbank{"#KORG Script Version 1.0"};
    std::vector<std::string> samples;
    for (int n : numbers) {
        std::string digits = std::to_string(n);
        if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
        MultisampleFixture multisample;
        multisample.kmp_name = "MS" + digits + ".KMP";
        KsfFixture sample = plain_ksf(0, "S" + digits);
        sample.audio = test_audio(64 + static_cast<std::size_t>(n), audio_step);
        sample.sample_number = static_cast<std::uint32_t>(n);
        multisample.samples.emplace_back("S" + digits + ".KSF", sample);
        multisample.kmp = kmp_for_samples({"S" + digits + ".KSF"}, static_cast<std::uint32_t>(n),
                                          name + " Pad " + std::to_string(n));
        multisample.kmp_given = true;
        fixture.multisamples.push_back(multisample);
        ksc.push_back(multisample.kmp_name);
        userbank.push_back(userbank_declaration(uuid, n, name + " Pad " + std::to_string(n)));
        samples.push_back(userbank_sample_declaration(uuid, n, "S" + digits));
    }
    userbank.insert(userbank.end(), samples.begin(), samples.end());
    userbank.push_back(userbank_activation(uuid, static_cast<int>(numbers.size()), static_cast<int>(numbers.size()), name));
    fixture.ksc_lines = ksc;
    fixture.userbank_ksc_lines = userbank;
    return build_set_folder(parent, fixture);
}

SetFolder banked_donor_set(const fs::path& parent, const std::string& name, std::string_view uuid,
                           const std::vector<BankedMultisample>& multisamples, std::string pcg_bytes) {
    SetFolderFixture fixture;
    fixture.name = name;
    fixture.pcg_bytes = std::move(pcg_bytes);
    std::vector<std::string> ksc{"#KORG Script Version 1.0", "#uuid:" + std::string(uuid)};
    std::vector<std::string> userbank{"#KORG Script Version 1.0"};
    std::vector<std::string> samples;
    for (const BankedMultisample& banked : multisamples) {
        MultisampleFixture multisample;
        multisample.kmp_name = banked.kmp_name;
        for (std::size_t i = 0; i < banked.samples.size(); ++i) {
            const int number = 8 * banked.number + static_cast<int>(i);
            KsfFixture sample = plain_ksf(0, stem_of(banked.samples[i]));
            sample.audio = test_audio(banked.frames + static_cast<std::size_t>(banked.number) + i, banked.audio_step);
            sample.sample_number = static_cast<std::uint32_t>(number);
            multisample.samples.emplace_back(banked.samples[i], sample);
            samples.push_back(userbank_sample_declaration(uuid, number, stem_of(banked.samples[i])));
        }
        multisample.kmp = kmp_for_samples(banked.samples, static_cast<std::uint32_t>(banked.number), banked.label);
        multisample.kmp_given = true;
        fixture.multisamples.push_back(multisample);
        ksc.push_back(banked.kmp_name);
        userbank.push_back(userbank_declaration(uuid, banked.number, banked.label));
    }
    userbank.insert(userbank.end(), samples.begin(), samples.end());
    userbank.push_back(userbank_activation(uuid, static_cast<int>(multisamples.size()), static_cast<int>(samples.size()),
                                           name));
    fixture.ksc_lines = ksc;
    fixture.userbank_ksc_lines = userbank;
    return build_set_folder(parent, fixture);
}

MultisampleFixture numbered_multisample(std::string kmp_name, std::vector<std::pair<std::string, std::uint32_t>> samples,
                                        std::uint32_t number, std::string name) {
    MultisampleFixture m;
    m.kmp_name = std::move(kmp_name);
    std::vector<std::string> names;
    for (const auto& [ksf, sno] : samples) {
        KsfFixture f = plain_ksf(1000 + sno, ksf.substr(0, ksf.find('.')));
        f.sample_number = sno;
        m.samples.emplace_back(ksf, f);
        names.push_back(ksf);
    }
    m.kmp = kmp_for_samples(names, number, std::move(name));
    m.kmp_given = true;
    return m;
}

int first_program_bank(const Bytes& pcg) {
    for (const PcgBankMap& bank : parse_pcg_inventory_bytes(ByteView(pcg), "x").bank_maps)
        if (bank.object_type == "Program") return static_cast<int>(bank.device_bank_id);
    return -1;
}

FileRecord described_file(const std::filesystem::path& file, const std::filesystem::path& root, std::string donor_id,
                          std::optional<std::string> sha256) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw_os_error(errno, file.string());
    return FileRecord::from_open_file(file.string(), root, std::move(donor_id), fd.get(), std::move(sha256));
}

}  // namespace quorvex::testkit
