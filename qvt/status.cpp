/*
 * Turns a status number, as the library's methods store and return it, into a fixed English phrase
 * for messages. It is one switch over the qvt_status constants, without state of its own.
 */
#include "qvt/status.h"

// Takes any int and never gives null. The result is a string literal: it stays valid for the whole
// run and is not to be freed. A new status needs a case here, or it reads "unknown status".
const char* status_text(int code) {
  namespace s = qvt_status;
  switch (code) {
    case s::remove_missing: return "no channel with that number to remove";
    case s::duplicate_channel: return "a channel with that number exists already";
    case s::dropped: return "samples before the channel's first sample were dropped";
    case s::not_opened: return "channel described, data file not opened yet";
    case s::ok: return "success";
    case s::closed: return "closed";
    case s::no_channel: return "no channel with that number";
    case s::header_open: return "the header file cannot be opened for reading";
    case s::header_magic: return "the first 8 bytes of the header cannot be read";
    // qvt::close sets abandoned or abandoned_other when how is not 0. Neither has a case under its
    // own name; this text and the next mention an abandoned data set as well.
    case s::compressed: return "compressed header not read, or data set abandoned";
    case s::unknown_magic: return "not a QVT header, or data set abandoned";
    case s::compressed_update: return "compressed header cannot be opened for update";
    case s::file_open: return "the data file cannot be opened or created";
    case s::reopen: return "the data file was opened already";
    case s::no_binary_code: return "the channel has no binary sample encoding";
    case s::stream_failed: return "the data file failed while seeking, reading or writing";
    case s::defaults: return "defaults set";
    case s::create_failed: return "the data set cannot be created";
    case s::header_write: return "the header file cannot be written";
    case s::header_syntax: return "the header text cannot be read";
    case s::header_name: return "the header names another data set";
    case s::zero_sampling: return "the sampling interval is zero";
    case s::channel_syntax: return "a channel section cannot be read";
    case s::channel_code: return "unknown sample encoding name";
    case s::read_only: return "the data file is open read-only";
    // 64 * 1024 * 1024 = 67108864. The figure is plain text here, so a change of the limit has to
    // be repeated by hand.
    case s::header_too_large:
      return "no end line in the first 64 MiB (67108864 bytes) of the header; a "
             "longer header is not read";
    default: return "unknown status";
  }
}
