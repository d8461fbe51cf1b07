// The header of a two-channel data set with base path out\stn_a_run1,
// written out by hand from the header layout (without and with its magic
// line): the writer must produce it byte for byte, the reader must read
// every value back from it.
#pragma once

#include <string>

inline const std::string worked_example_body =
    "\n[info]\n"
    " version{100}\n"
    " date{15.03.2021 08:30:00.000000}\n"
    " sampling{1s}\n"
    " length{86400}\n"
    " channels{2}\n"
    " site{stn_a}\n"
    " latitude{4930.5012 N}\n"
    " longitude{02401.7700 E}\n"
    " height{315.4}\n"
    " comment*{test run {a}} with two\nlines}\n"
    " file{stn_a_run1}\n"
    "[channel]\n"
    " offset{0}\n"
    " length{86400}\n"
    " channel{1}\n"
    " name{Bx}\n"
    " unit{nT}\n"
    " sensitivity{1}\n"
    " scale{1}\n"
    " base{0}\n"
    " rotation{0}\n"
    " delay{0s}\n"
    " code{f4}\n"
    " comment*{}\n"
    " file{stn_a_run1.1}\n"
    "[channel]\n"
    " offset{3600}\n"
    " length{82800}\n"
    " channel{2}\n"
    " name{Ex}\n"
    " unit{mV/km}\n"
    " sensitivity{0.123457}\n"
    " scale{2.5e-05}\n"
    " base{-12.5}\n"
    " rotation{90}\n"
    " delay{1.5s}\n"
    " code{u3}\n"
    " comment*{}\n"
    " file{stn_a_run1.2}\n"
    "[]\n";

inline const std::string worked_example = "#qvtTXT0" + worked_example_body;
