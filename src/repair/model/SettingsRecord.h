#pragma once
// The settings record: one fixed-layout block of the input method's options
// that every process of the suite maps by name. Its layout is a file format
// shared with programs we do not build, so it is pinned down here byte by byte
// and must be identical in the 32-bit and the 64-bit builds.
#include <cstddef>
#include <cstdint>

namespace qb::repair {

inline constexpr size_t kSettingsRecordSize = 23292;  // 0x5AFC

// The record's regions. Only byte arrays: no padding, no alignment
// differences between builds, and the ints stay little-endian as stored.
struct SettingsRecordLayout {
    uint8_t bytes[154];         // byte settings and hotkey on flags
    uint8_t padding[2];
    uint8_t ints[56];           // 32-bit signed settings
    uint8_t texts[580];         // UTF-16 text settings, zero-terminated
    uint8_t hotkeyTexts[2500];  // 25 key combinations of 100 bytes each
    uint8_t reserved[20000];    // zero
};

static_assert(offsetof(SettingsRecordLayout, bytes) == 0);
static_assert(offsetof(SettingsRecordLayout, padding) == 154);
static_assert(offsetof(SettingsRecordLayout, ints) == 156);
static_assert(offsetof(SettingsRecordLayout, texts) == 212);
static_assert(offsetof(SettingsRecordLayout, hotkeyTexts) == 792);
static_assert(offsetof(SettingsRecordLayout, reserved) == 3292);
static_assert(sizeof(SettingsRecordLayout) == kSettingsRecordSize);

// Private copies of the record (defaults, spare, the fallback when no shared
// memory can be had). Aligned like a mapped view so int fields are aligned.
struct alignas(8) SettingsRecordBuffer {
    uint8_t data[kSettingsRecordSize];
};
static_assert(sizeof(SettingsRecordBuffer) % 8 == 0 && sizeof(SettingsRecordBuffer) >= kSettingsRecordSize);

} // namespace qb::repair
