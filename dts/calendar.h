// Calendar day numbers of the proleptic Gregorian calendar.
//
// A day number counts days from 1 March of year 0 (day 0). Starting the
// count in March puts the leap day at the end of the counting year, which
// keeps the conversions free of special cases:
//
//   DT::absDay(1, 3, 0)     ==       0
//   DT::absDay(29, 2, 0)    ==      -1
//   DT::absDay(1, 1, 1970)  ==  719468
//   DT::absDay(5, 6, 2019)  ==  737520
//   DT::relDay(31, 12, 2020) ==    366
//
// Years are taken literally (19 is the year 19); year 0 is the year before
// year 1 and a leap year. All functions are pure, never allocate and never
// fail. The calendar runs on backwards as well: negative day numbers and
// years are dates before 1 March of year 0 (day -366 is 1 March of year -1),
// so every int day number has its date and every date whose day number fits
// an int converts both ways exactly.
#pragma once

#include <cstdint>

namespace DT {

// Day number of day d, month m, year y. The day enters linearly: day 0 is
// the last day of the month before, day 31 of February counts on into
// March. A month outside 1..12 counts on in whole years: month 13 is
// January of y + 1, month 0 December of y - 1.
int absDay(int d, int m, int y);
// The same, from a {day, month, year} triple.
int absDay(const int* dmy);
// absDay in 64 bits: exact for every int d, m and y, where the int result
// would no longer hold the day number (years beyond about 5.8 million).
std::int64_t absDay64(int d, int m, int y);
// Fills dmy with {day, month, year} of day number n; inverse of absDay.
void dmyDate(int* dmy, int n);
// Day of the year, 1 for 1 January; linear in the day like absDay, so
// day 0 of January gives 0 and month 13 of y gives the days after y's end.
int relDay(int d, int m, int y);
// Day and month of day-of-year n of year y; n is taken modulo the year's
// length, so 0 is 31 December and length + 1 is 1 January.
void dmDate(int n, int y, int& d, int& m);
// Number of days of month m in year y; a month outside 1..12 counts on in
// whole years as in absDay (month 14 of 2019 is February 2020: 29).
int lMonth(int m, int y);
// True for a leap year: divisible by 4, and by 400 where by 100.
bool leapYear(std::int64_t y);

}  // namespace DT
