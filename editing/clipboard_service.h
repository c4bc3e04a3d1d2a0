#pragma once
// The clipboard as the editing commands see it: text plus the private record (clipboard_record.h),
// on the system clipboard or on the selection clipboard (what is selected, pasted with the middle
// button). The toolkit installs the platform's service; until then, and in tests, a clipboard in
// memory serves.
//
// UI thread only.

#include <string>
#include <string_view>

enum class clipboard_kind { system, selection };

class clipboard_service {
public:
    virtual ~clipboard_service() = default;
    // Offers `text` (UTF-8) and, when not empty, the record bytes beside it. The selection
    // clipboard carries text only.
    virtual void write(clipboard_kind kind, std::string_view text, std::string_view record) = 0;
    // What the clipboard holds now: `text` as valid UTF-8 (a bad sequence becomes U+FFFD) and
    // `record` as the raw bytes offered under the record's format (empty when none).
    virtual void read(clipboard_kind kind, std::string& text, std::string& record) = 0;
};

// Keeps what was written, as bytes, for both clipboards; tests also put foreign bytes on it.
class memory_clipboard final : public clipboard_service {
public:
    void write(clipboard_kind kind, std::string_view text, std::string_view record) override;
    void read(clipboard_kind kind, std::string& text, std::string& record) override;

    // The stored bytes, as another program would have left them.
    std::string text[2];
    std::string record[2];
};

// The installed service; a process-wide memory_clipboard when none is installed.
clipboard_service& current_clipboard_service();
// Installs `service` (not owned; it outlives its installation); null restores the memory one.
void set_clipboard_service(clipboard_service* service);
// The process-wide memory clipboard (emptied by tests between cases).
memory_clipboard& default_memory_clipboard();
// Bytes from the clipboard as text: cut at the first NUL, each bad UTF-8 sequence as U+FFFD.
std::string clipboard_text_from_bytes(std::string_view bytes);
