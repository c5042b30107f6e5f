#pragma once
// Bytes, sizes and times of the printer's serial protocol, in one place.

#include <chrono>
#include <cstddef>

namespace fiscal::protocol {

using namespace std::chrono_literals;

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char FS = 0x1C;
inline constexpr char DEL = 0x7F;

// The sequence byte always lies in this range.
inline constexpr int kSequenceByteMin = 32;
inline constexpr int kSequenceByteMax = 70;
// An out-of-range sequence byte is replaced by a draw below this bound.
inline constexpr int kSequenceByteDrawBound = 80;

// The checksum text has at least this many hexadecimal digits.
inline constexpr int kChecksumMinDigits = 4;

inline constexpr std::chrono::milliseconds kSendPause = 900ms;
inline constexpr std::chrono::milliseconds kPollInterval = 200ms;
inline constexpr std::chrono::milliseconds kReadTimeout = 100ms;
inline constexpr std::chrono::milliseconds kWriteTimeout = 100ms;
// A read window that opens on an empty queue ends as soon as this many bytes are there.
inline constexpr int kReadChunk = 100;
// What the printer sent and the console has not yet taken is held up to this many bytes; beyond
// them bytes are dropped at the port and counted (a printer that floods the line cannot grow the
// console's memory). A tick takes everything held, so a line at 9600 baud (about 192 bytes a
// tick) never comes near it.
inline constexpr int kInputQueueBytes = 64 * 1024;
inline constexpr int kBaudRate = 9600;

// Device names longer than this are refused like a missing device.
inline constexpr int kMaxDeviceNameLength = 80;

// The reply text must show "ETX" at this 1-based position or later to count as ended.
inline constexpr int kReplyEndMinPosition = 10;

} // namespace fiscal::protocol
