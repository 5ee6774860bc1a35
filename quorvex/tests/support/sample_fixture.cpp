#include "support/sample_fixture.hpp"

namespace quorvex::testkit {

std::string be32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string be16(std::uint16_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string korg_chunk(std::string_view tag, std::string_view body, std::optional<std::uint32_t> declared_size) {
    std::string out(tag);
    out += be32(declared_size.value_or(static_cast<std::uint32_t>(body.size())));
    out += body;
    if (body.size() % 2 == 1) out += '\0';
    return out;
}

std::string fixed_text(std::string_view text, std::size_t width, char pad) {
    std::string out(text.substr(0, std::min(width, text.size())));
    out.resize(width, pad);
    return out;
}

std::vector<std::int16_t> test_audio(std::size_t frames, int step) {
    std::vector<std::int16_t> out(frames);
    int value = -32768;
    for (auto& frame : out) {
        frame = static_cast<std::int16_t>(value);
        value += step;
        if (value > 32767) value -= 65536;
    }
    return out;
}

std::string pcm_be(const std::vector<std::int16_t>& audio) {
    std::string out;
    out.reserve(audio.size() * 2);
    for (std::int16_t frame : audio) out += be16(static_cast<std::uint16_t>(frame));
    return out;
}

std::string ksf_bytes(const KsfFixture& f) {
    bool alias = f.layout == KsfFixtureLayout::Alias;
    std::vector<std::int16_t> audio = alias ? std::vector<std::int16_t>() : f.audio;
    std::uint32_t frames = f.frames.value_or(static_cast<std::uint32_t>(audio.size()));
    std::uint32_t end = f.end.value_or(frames > 0 ? frames - 1 : 0);

    std::string smp1 = fixed_text(f.short_name, 16, f.pad);
    if (f.ff_form) smp1 += std::string(12, '\xFF');
    else smp1 += be32(f.start) + be32(f.x) + be32(f.loop_start);
    smp1 += be32(end);

    std::string smd1 = be32(f.rate);
    smd1 += static_cast<char>(f.attr);
    smd1 += static_cast<char>(f.loop_tune);
    smd1 += static_cast<char>(f.channels);
    smd1 += static_cast<char>(f.bits);
    smd1 += be32(frames);
    smd1 += pcm_be(audio);

    std::string out = korg_chunk("SMP1", smp1) + korg_chunk("SNO1", be32(f.sample_number));
    if (f.layout != KsfFixtureLayout::NoName) out += korg_chunk("NAME", fixed_text(f.name, 24, f.pad));
    if (alias) out += korg_chunk("SMF1", fixed_text(f.alias_target, 12, f.pad));
    out += korg_chunk("SMD1", smd1, f.smd1_size);
    return out + f.trailing;
}

KsfFixture plain_ksf(std::size_t frames, std::string name) {
    KsfFixture fixture;
    fixture.name = name;
    fixture.short_name = name.substr(0, 16);
    fixture.audio = test_audio(frames);
    return fixture;
}

std::string kmp_zone_bytes(const KmpZoneFixture& zone) {
    std::string out;
    out += static_cast<char>((zone.root & 0x7F) | (zone.no_transpose ? 0x80 : 0));
    out += static_cast<char>(zone.top);
    out += static_cast<char>(zone.tune);
    out += static_cast<char>(zone.level);
    out += static_cast<char>(zone.byte4);
    out += static_cast<char>(zone.byte5);
    out += fixed_text(zone.ksf, 12, zone.pad);
    return out;
}

std::string kmp_bytes(const KmpFixture& f) {
    std::size_t n = f.zones.size();
    std::string msp1 = fixed_text(f.short_name, 16, f.pad);
    msp1 += static_cast<char>(f.zone_count.value_or(static_cast<std::uint8_t>(n)));
    msp1 += static_cast<char>(f.attr);
    std::string rlp1;
    for (const auto& zone : f.zones) rlp1 += kmp_zone_bytes(zone);
    std::string rlp2 = f.rlp2_fill.empty() ? std::string(4 * n, '\0') : f.rlp2_fill;
    std::string rlp3 = f.rlp3_fill.empty() ? std::string(6 * n, '\0') : f.rlp3_fill;

    std::string out = korg_chunk("MSP1", msp1) + korg_chunk("MNO1", be32(f.number));
    if (f.name) out += korg_chunk("NAME", fixed_text(*f.name, 24, f.pad));
    out += korg_chunk("RLP1", rlp1);
    if (f.name) out += korg_chunk("RLP3", rlp3);
    out += korg_chunk("RLP2", rlp2);
    return out + f.extra_chunks;
}

KmpFixture kmp_for_samples(const std::vector<std::string>& ksf_names, std::uint32_t number, std::string name) {
    KmpFixture fixture;
    fixture.name = name;
    fixture.short_name = name.substr(0, 16);
    fixture.number = number;
    std::size_t count = ksf_names.size();
    for (std::size_t i = 0; i < count; ++i) {
        KmpZoneFixture zone;
        zone.top = static_cast<std::uint8_t>(i + 1 == count ? 127 : 127 * (i + 1) / count);
        zone.root = static_cast<std::uint8_t>(zone.top > 6 ? zone.top - 6 : zone.top);
        zone.ksf = ksf_names[i];
        fixture.zones.push_back(zone);
    }
    return fixture;
}

std::string le16(std::uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value & 0xFFFF)) + le16(static_cast<std::uint16_t>(value >> 16));
}

std::string riff_chunk(std::string_view tag, std::string_view body, std::optional<std::uint32_t> declared_size) {
    std::string out(tag);
    out += le32(declared_size.value_or(static_cast<std::uint32_t>(body.size())));
    out += body;
    if (body.size() % 2 == 1) out += '\0';
    return out;
}

std::string wav_bytes(const WavFixture& fixture) {
    const std::size_t fmt_size = fixture.fmt_size.value_or(fixture.sub_format ? 40 : 16);
    const std::uint16_t width = static_cast<std::uint16_t>(fixture.bits / 8);
    std::string fmt = le16(fixture.format) + le16(fixture.channels) + le32(fixture.rate) +
                      le32(fixture.rate * width * fixture.channels) +
                      le16(static_cast<std::uint16_t>(width * fixture.channels)) + le16(fixture.bits);
    if (fmt_size > 16) {
        fmt += le16(static_cast<std::uint16_t>(fmt_size - 18));  // extension size
        fmt += le16(fixture.bits) + le32(0);                     // valid bits, channel mask
        fmt += le16(fixture.sub_format.value_or(0));
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    fmt.resize(fmt_size, '\0');
    const std::string fmt_chunk = riff_chunk("fmt ", fmt);
    const std::string data_chunk = riff_chunk("data", fixture.data, fixture.data_size);
    std::string body = "WAVE" + fixture.before;
    body += fixture.data_first ? data_chunk + fmt_chunk : fmt_chunk + data_chunk;
    body += fixture.after;
    return "RIFF" + le32(fixture.riff_size.value_or(static_cast<std::uint32_t>(body.size()))) + body;
}

std::string pcm16_le(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (std::int16_t s : samples) out += le16(static_cast<std::uint16_t>(s));
    return out;
}

std::vector<std::pair<std::string, std::string>> hostile_wavs() {
    WavFixture zero_channels;
    zero_channels.channels = 0;
    zero_channels.data = pcm16_le({1, 2});
    WavFixture plain;
    plain.data = pcm16_le({1, 2, 3, 4});
    std::string huge_fmt = wav_bytes(plain);
    huge_fmt.replace(16, 4, le32(0xFFFFFFFF));
    WavFixture huge_data;
    huge_data.data_size = 0xFFFFFFFF;
    WavFixture past_end = plain;
    past_end.data_size = 0xFFFFFFF0;
    return {
        {"zero_channels", wav_bytes(zero_channels)},
        {"fmt_size_ffffffff", huge_fmt},
        {"data_size_ffffffff", wav_bytes(huge_data)},
        {"cut_in_fmt", wav_bytes(plain).substr(0, 30)},
        {"data_runs_past_end", wav_bytes(past_end)},
    };
}

std::string ksc_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

std::string userbank_declaration(std::string_view uuid, int ms, std::string_view name) {
    std::string number = std::to_string(ms);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return "#>>uuid:" + std::string(uuid) + ".MS" + number + ".0.0." + std::string(name);
}

std::string userbank_sample_declaration(std::string_view uuid, int ds, std::string_view name) {
    std::string number = std::to_string(ds);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return "#>>uuid:" + std::string(uuid) + ".DS" + number + ".0.0." + std::string(name);
}

std::string userbank_activation(std::string_view uuid, int ms, int ds, std::string_view name) {
    return "#>uuid:" + std::string(uuid) + "." + std::to_string(ms) + "." + std::to_string(ds) + "." +
           std::string(name);
}

}  // namespace quorvex::testkit
