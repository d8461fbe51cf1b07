// How reading an input file ended.
#pragma once

enum class read_status {
  ok,
  open_failed,  // missing, unreadable, or the system refused
  not_regular,  // a directory, FIFO, device or socket
  read_failed,  // opened, but not read to its end
};
