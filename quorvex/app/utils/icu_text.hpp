// icu_text: conversion between UTF-8 text and ICU strings, for the helpers that hand text to ICU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unicode/unistr.h>

namespace quorvex {

inline icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace quorvex
