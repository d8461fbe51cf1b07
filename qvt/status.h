// Status codes of the QVT library.
//
// Every chan and every data set (iqvt, qvt) keeps one status code and its
// operations return it: above 0 an error that stops the object (it refuses
// further work and answers with that code), 0 success, below 0 a warning
// or a state, after which work goes on. One code space serves all three
// classes; qvt::write and qvt::rewrite copy a channel's code into the data
// set. Nothing in the library prints: callers word their own messages,
// status_text() gives each code in words for them.
#pragma once

namespace qvt_status {

inline constexpr int remove_missing = -24;   // qvt::remove: no such channel
inline constexpr int duplicate_channel = -23; // qvt::add: number in use
inline constexpr int dropped = -13;          // samples before offset dropped
inline constexpr int not_opened = -8;        // described, file not opened
inline constexpr int ok = 0;
inline constexpr int closed = 1;             // no channels, no open files
inline constexpr int no_channel = 2;         // write/rewrite: no such channel
inline constexpr int header_open = 3;        // header cannot be opened
inline constexpr int header_magic = 4;       // first 8 bytes cannot be read
inline constexpr int compressed = 5;         // "#qvtBZ20" header, read-only
                                             // open
inline constexpr int unknown_magic = 6;      // neither magic
// A data set abandoned by qvt::close has always reported the codes of the
// two refused magics, and callers tell them by value: the abandoned
// meanings have names of their own but share those codes.
inline constexpr int abandoned = compressed;          // by close(1)
inline constexpr int abandoned_other = unknown_magic; // by close(k), k not
                                                      // 0 or 1
inline constexpr int compressed_update = 7;  // "#qvtBZ20" header, qvt::open
inline constexpr int file_open = 9;          // data file cannot be opened
inline constexpr int reopen = 10;            // open while status is not not_opened
inline constexpr int no_binary_code = 11;    // code is not u2, u3, u4 or f4
inline constexpr int stream_failed = 14;     // seek, read or write failed
inline constexpr int defaults = 15;          // defaults set, nothing done yet
inline constexpr int create_failed = 16;     // header cannot be created,
                                             // template in error, or the
                                             // previous data set did not close
inline constexpr int header_write = 17;      // header cannot be written
inline constexpr int header_syntax = 18;     // header text cannot be read
inline constexpr int header_name = 19;       // header names another data set
inline constexpr int zero_sampling = 20;     // sampling interval is zero
inline constexpr int channel_syntax = 21;    // channel section cannot be read
inline constexpr int channel_code = 22;      // unknown encoding name
inline constexpr int read_only = 25;         // errase on a read-only channel
inline constexpr int header_too_large = 26;  // no end line within
                                             // iqvt::header_limit bytes

}  // namespace qvt_status

// The code in words, for messages ("no channel with that number").
// Unknown codes give "unknown status".
const char* status_text(int code);
