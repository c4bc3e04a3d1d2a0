#pragma once
// The private record that travels beside copied text on the clipboard, telling a paste into
// another view whether the text is whole lines, which syntax it came from and the indentation in
// front of it. Little-endian:
//
//   u32 version (3) | u8 whole-line flag | u32 n | n bytes syntax path | u32 m | m bytes
//   indentation
//
// Any program can put bytes under the record's format, so reading trusts nothing: a record of
// another version, one whose lengths run past its end or one that ends before its last field is
// ignored as a whole; an indentation holding anything but spaces and tabs reads as empty. Bytes
// after the last field are ignored.

#include <string>
#include <string_view>

// The name the record is registered under on the clipboard.
inline constexpr std::string_view clipboard_record_format = "lumarin-text-extra";
inline constexpr unsigned clipboard_record_version = 3;

struct clipboard_record {
    // The text is whole lines copied from empty selection regions.
    bool whole_lines = false;
    // The copying view's "syntax" setting, UTF-8; empty when unset.
    std::string syntax;
    // Spaces and tabs in front of the copied text on its first line.
    std::string indentation;

    friend bool operator==(const clipboard_record&, const clipboard_record&) = default;
};

std::string write_clipboard_record(const clipboard_record& record);
// False, leaving `out` as a default record, when the bytes are not a record this version reads.
bool read_clipboard_record(std::string_view bytes, clipboard_record& out);
