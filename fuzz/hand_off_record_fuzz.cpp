// Fuzzes what a running instance reads from another process: the bytes arrive in pieces (the first
// input byte gives the piece size), are framed (a u32 length and the record, at most 1 MiB), and
// a complete record is read as a command line. A framed record is exactly the bytes its length
// names; an accepted command line serialises back to exactly the record's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "single_instance.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "hand_off_record_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] % 64;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string received, record;
    hand_off_frame_state state = hand_off_frame_state::incomplete;
    for (size_t at = 0; at < input.size() && state == hand_off_frame_state::incomplete;
         at += piece) {
        received += input.substr(at, piece);
        state = hand_off_frame(received, record);
    }
    if (state != hand_off_frame_state::complete)
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(input.data());
    uint32_t length =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    check(length <= max_hand_off_size, "a record over the limit was framed");
    check(record == input.substr(4, length), "the framed record is not the bytes sent");
    command_line parsed;
    if (command_line_deserialize(record.data(), record.size(), parsed))
        check(command_line_serialize(parsed) == record,
              "an accepted record does not serialise to its bytes");
    return 0;
}
